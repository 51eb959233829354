/*
 * Describes the MI0360 registers as text that is parsed at compile time into a field table and an
 * initial write sequence. The named constants at the end pick single fields out of that table for
 * SensorMI0360 and its MicronSensor layout. RunInitSequence plays kInit back, and the constants
 * drive power-up, the defect list, the prescaler, blanking, mirror, flip and the colour gains.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "sensors/sensor_table_text.h"

// MI0360 and MI0360B: 16-bit registers, field table and initial register values.
namespace vxcam::mi0360 {

// Passed both to parseFieldTable and to SensorStorage in SensorMI0360, so the table string and the
// storage are sized from this one value.
inline constexpr size_t kFieldCount = 81;
// The register count SensorMI0360 hands to SensorStorage.
inline constexpr size_t kRegisterCount = 101;

// Each entry is a register address, a colon, then its fields as hi..lo ranges or single bit
// numbers, with entries separated by semicolons.
inline constexpr auto kFields = sensor_text::parseFieldTable<kFieldCount>(
    "0x00: 15..0 r; 0x01: 8..0; 0x02: 9..0; 0x03: 8..0; 0x04: 9..0; 0x05: 9..0; "
    "0x06: 11..0; 0x07: 0, 1, 4, 5, 6, 11..8, 15; 0x09: 11..0; 0x0A: 4..0; 0x0B: 0; "
    "0x0C: 9..0; 0x0D: 0; 0x1E: 0, 1, 8, 9, 10; "
    "0x20: 0, 3, 4, 5, 7, 8, 9, 10, 11, 13..12, 14, 15; 0x27: 2, 5; 0x2B: 10..0; "
    "0x2C: 10..0; 0x2D: 10..0; 0x2E: 10..0; 0x2F: 15..0; 0x30: 0, 1, 2, 3; 0x31: 9..0; "
    "0x32: 9..0; 0x34: 9..0; 0x35: 10..0; 0x3D: 11..0; 0x40: 11..0; 0x41: 3..0, 7..4; "
    "0x42: 3..0, 7..4; 0x58: 5..0, 6; 0x59: 5..0, 6; 0x5B: 6..0; 0x5C: 6..0; 0x5D: 6..0; "
    "0x5E: 6..0; 0x5F: 6..0, 7, 14..8, 15; 0x60: 8..0; 0x61: 8..0; "
    "0x62: 0, 2..1, 3, 10..4, 11, 12, 13, 15; 0x63: 8..0; 0x64: 8..0");

// Parsed against kFields, so every field written here is one the table lists with the same bits;
// 0x07 bits 0, 1, 4, 5, 6, 11..8 and 15 each appear in both.
inline constexpr sensor_text::InitSequence kInit = sensor_text::parseInitSequence(kFields,
    "{0x01[8:0]=8, 0x02[9:0]=0x16, 0x03[8:0]=0x1E2, 0x04[9:0]=0x282, 0x07 bit 0=0, "
    "0x07 bit 1=1, 0x07 bit 4=0, 0x07 bit 5=0, 0x07 bit 6=0, 0x07[11:8]=0, 0x07 bit 15=0}; "
    "{0x0A[4:0]=0, 0x0B bit 0=0, 0x0C[9:0]=0, 0x0D bit 0=0, 0x1E bit 0=0, 0x1E bit 1=0, "
    "0x1E bit 8=0, 0x1E bit 9=0, 0x1E bit 10=0}; "
    "{0x20 bit 0=1, 0x20 bit 3=0, 0x20 bit 4=0, 0x20 bit 5=0, 0x20 bit 7=0, 0x20 bit 8=1, "
    "0x20 bit 9=0, 0x20 bit 10=0, 0x20 bit 11=0, 0x20[13:12]=1, 0x27 bit 2=1, "
    "0x27 bit 5=1}; "
    "{0x2F[15:0]=0xF7B0, 0x30 bit 0=1, 0x30 bit 1=0, 0x30 bit 2=1, 0x30 bit 3=0, "
    "0x31[9:0]=0, 0x32[9:0]=0, 0x34[9:0]=0x100}; 0x3D[11:0]=0x68F; "
    "{0x40[11:0]=0x1E0, 0x41[3:0]=1, 0x41[7:4]=0xD, 0x42[3:0]=2, 0x42[7:4]=8}; "
    "{0x58[5:0]=0x38, 0x58 bit 6=1, 0x59[5:0]=3, 0x59 bit 6=1, 0x5F[6:0]=0x1D, "
    "0x5F bit 7=0, 0x5F[14:8]=0x23, 0x5F bit 15=1}; "
    "{0x62 bit 0=1, 0x62[2:1]=0, 0x62 bit 3=0, 0x62[10:4]=0x41, 0x62 bit 11=0, "
    "0x62 bit 12=0, 0x62 bit 13=0, 0x62 bit 15=0}");

// Fields the class's operations name.
using sensor_text::bitOf;
using sensor_text::fieldOf;
// Row and column start give the origin LoadDefectPixels passes to the defect list.
inline constexpr uint32_t kRowStart = fieldOf(kFields, 0x01, 8, 0);
inline constexpr uint32_t kColumnStart = fieldOf(kFields, 0x02, 9, 0);
inline constexpr uint32_t kWindowWidth = fieldOf(kFields, 0x04, 9, 0);
inline constexpr uint32_t kHBlank = fieldOf(kFields, 0x05, 9, 0);
inline constexpr uint32_t kVBlank = fieldOf(kFields, 0x06, 11, 0);
// kChipEnable and kReset are the fields the power-up and power-down step lists toggle.
inline constexpr uint32_t kChipEnable = bitOf(kFields, 0x07, 1);
inline constexpr uint32_t kExposure = fieldOf(kFields, 0x09, 11, 0);
// GetPixelClock divides the sensor clock by this value + 2, and SetFrameRate writes its search
// index here.
inline constexpr uint32_t kPrescaler = fieldOf(kFields, 0x0A, 4, 0);
inline constexpr uint32_t kReset = bitOf(kFields, 0x0D, 0);
inline constexpr uint32_t kMirror = bitOf(kFields, 0x20, 14);
inline constexpr uint32_t kFlip = bitOf(kFields, 0x20, 15);
// SetColourGains writes the same green code to both green fields.
inline constexpr uint32_t kGreen1Gain = fieldOf(kFields, 0x2B, 10, 0);
inline constexpr uint32_t kBlueGain = fieldOf(kFields, 0x2C, 10, 0);
inline constexpr uint32_t kRedGain = fieldOf(kFields, 0x2D, 10, 0);
inline constexpr uint32_t kGreen2Gain = fieldOf(kFields, 0x2E, 10, 0);
// Line overhead: 121 clocks with bit 1 set, else 113 with bit 0 set, else 107.
inline constexpr uint32_t kLineOverheadBit0 = bitOf(kFields, 0x30, 0);
// lineOverhead tests bit 1 before bit 0, so bit 1 wins when both are set; with only bit 0 set the
// line gets 113 clocks.
inline constexpr uint32_t kLineOverheadBit1 = bitOf(kFields, 0x30, 1);

}  // namespace vxcam::mi0360
