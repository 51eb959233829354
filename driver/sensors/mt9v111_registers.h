/*
 * Describes the MT9V111 registers as text parsed at compile time into a field table and an initial
 * write sequence. The named constants pick fields out of that table for SensorMT9V111 and the
 * MicronSensor layout, which reads mirror, flip, exposure, blanking and the four colour gains
 * through them.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "sensors/sensor_table_text.h"

// MT9V111: 16-bit registers, field table and initial register values.
namespace vxcam::mt9v111 {

inline constexpr size_t kFieldCount = 24;
inline constexpr size_t kRegisterCount = 63;

// 0x01, 0x07 and 0x08 are listed as whole 16-bit fields, matching the whole-register writes kInit
// makes to them.
inline constexpr auto kFields = sensor_text::parseFieldTable<kFieldCount>(
    "0x01: 15..0; 0x02: 9..0; 0x03: 8..0; 0x04: 9..0; 0x05: 9..0; 0x06: 11..0; "
    "0x07: 15..0; 0x08: 15..0; 0x09: 11..0; 0x0C: 9..0; 0x0D: 0; 0x12: 9..0; 0x13: 8..0; "
    "0x1E: 0; 0x20: 5, 7, 14, 15; 0x2B: 10..0; 0x2C: 10..0; 0x2D: 10..0; 0x2E: 10..0; "
    "0x35: 10..0; 0x36: 15..0 r");

// Register 0x01 selects the register page: 1 for the first three writes, then 4.
inline constexpr sensor_text::InitSequence kInit = sensor_text::parseInitSequence(kFields,
    "0x01[15:0]=1; 0x08[15:0]=0x480; 0x06[11:0]=0; 0x01[15:0]=4; 0x08[15:0]=8; "
    "0x02[9:0]=0x16; 0x03[8:0]=0x1E7; 0x04[9:0]=0x287; 0x07[15:0]=0x3002; 0x0C[9:0]=0; "
    "0x12[9:0]=0xB0; 0x13[8:0]=0x7C; 0x1E bit 0=0; 0x20 bit 5=0; 0x20 bit 7=0");

// Fields the class's operations name.
using sensor_text::bitOf;
using sensor_text::fieldOf;
inline constexpr uint32_t kPage = fieldOf(kFields, 0x01, 15, 0);
inline constexpr uint32_t kColumnStart = fieldOf(kFields, 0x02, 9, 0);
inline constexpr uint32_t kWindowWidth = fieldOf(kFields, 0x04, 9, 0);
inline constexpr uint32_t kHBlank = fieldOf(kFields, 0x05, 9, 0);
inline constexpr uint32_t kVBlank = fieldOf(kFields, 0x06, 11, 0);
// Row start is the full 16 bits of 0x08, which LoadDefectPixels reads from the cache as the
// defect-list origin.
inline constexpr uint32_t kRowStart = fieldOf(kFields, 0x08, 15, 0);
inline constexpr uint32_t kExposure = fieldOf(kFields, 0x09, 11, 0);
inline constexpr uint32_t kReset = bitOf(kFields, 0x0D, 0);
// Mirror and flip sit at 0x20 bits 14 and 15, the same bits as on the MI0360.
inline constexpr uint32_t kMirror = bitOf(kFields, 0x20, 14);
inline constexpr uint32_t kFlip = bitOf(kFields, 0x20, 15);
inline constexpr uint32_t kGreen1Gain = fieldOf(kFields, 0x2B, 10, 0);
inline constexpr uint32_t kBlueGain = fieldOf(kFields, 0x2C, 10, 0);
inline constexpr uint32_t kRedGain = fieldOf(kFields, 0x2D, 10, 0);
inline constexpr uint32_t kGreen2Gain = fieldOf(kFields, 0x2E, 10, 0);

}  // namespace vxcam::mt9v111
