/*
 * HV7131GP tables kept as text and parsed when the constants are built. kFields lists each
 * register with its bit fields, kInit lists grouped initial values named by register and bits, and
 * the constants below give the field numbers that the Hynix layout names.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "sensors/sensor_table_text.h"

// HV7131GP: 8-bit registers, field table and initial register values.
namespace vxcam::hv7131gp {

// Must equal the number of field entries in the kFields text, 44 as written.
inline constexpr size_t kFieldCount = 44;
inline constexpr size_t kRegisterCount = 159;

inline constexpr auto kFields = sensor_text::parseFieldTable<kFieldCount>(
    "0x00: 7..4 r, 3..0 r; 0x01: 3, 2; 0x02: 4, 3, 2..0; 0x03: 4, 1; 0x08: 0; 0x09: 7..0; "
    "0x0A: 1..0; 0x0B: 7..0; 0x0C: 0; 0x0D: 7..0; 0x0E: 1..0; 0x0F: 7..0; 0x10: 7..0; "
    "0x11: 7..0; 0x12: 7..0; 0x13: 7..0; 0x14: 5..0; 0x15: 5..0; 0x16: 5..0; 0x17: 7..0; "
    "0x1C: 3..0; 0x20: 3..0; 0x21: 7..0; 0x22: 7..0; 0x23: 7..0; 0x27: 7..0; "
    "0x30: 3, 2, 1; 0x31: 6; 0x32: 3, 2, 1, 0; 0x60: 1..0; 0x63: 7..0; 0x64: 7..0; "
    "0x65: 7..0; 0x70: 0");

// The init text names fields by register and bits, so every field it names needs an entry in
// kFields.
inline constexpr sensor_text::InitSequence kInit = sensor_text::parseInitSequence(kFields,
    "{0x31 bit 6=1, 0x30 bit 3=0, 0x30 bit 2=0, 0x30 bit 1=0, 0x60[1:0]=0, 0x70 bit 0=0}; "
    "{0x02[2:0]=0, 0x01 bit 3=0, 0x01 bit 2=0, 0x02 bit 4=0, 0x02 bit 3=1}; "
    "{0x08 bit 0=0, 0x09=0, 0x0A[1:0]=0, 0x0B=0, 0x0C bit 0=1, 0x0D=0xE2, 0x0E[1:0]=2, "
    "0x0F=0x82}; {0x1C[3:0]=7, 0x20[3:0]=0xF}; "
    "{0x27=0xFF, 0x21=0x7F, 0x22=0x7F, 0x23=0x7F}");

// Fields the class's operations name.
using sensor_text::bitOf;
using sensor_text::fieldOf;
// 3-bit field, matching the sensor divider settings 0..7.
inline constexpr uint32_t kClockDivider = fieldOf(kFields, 0x02, 2, 0);
inline constexpr uint32_t kMirror = bitOf(kFields, 0x01, 3);
inline constexpr uint32_t kFlip = bitOf(kFields, 0x01, 2);
inline constexpr uint32_t kStandby = bitOf(kFields, 0x02, 4);
// Row start high is one bit and column start high two; LoadDefectPixels joins each with its low
// byte.
inline constexpr uint32_t kRowStartHigh = bitOf(kFields, 0x08, 0);
inline constexpr uint32_t kRowStartLow = fieldOf(kFields, 0x09, 7, 0);
inline constexpr uint32_t kColumnStartHigh = fieldOf(kFields, 0x0A, 1, 0);
inline constexpr uint32_t kColumnStartLow = fieldOf(kFields, 0x0B, 7, 0);
inline constexpr uint32_t kHBlankHigh = fieldOf(kFields, 0x10, 7, 0);
inline constexpr uint32_t kHBlankLow = fieldOf(kFields, 0x11, 7, 0);
inline constexpr uint32_t kVBlankHigh = fieldOf(kFields, 0x12, 7, 0);
inline constexpr uint32_t kVBlankLow = fieldOf(kFields, 0x13, 7, 0);
// 6-bit colour gain fields, the source of the 2.46875 colour ceiling.
inline constexpr uint32_t kRedGain = fieldOf(kFields, 0x14, 5, 0);
inline constexpr uint32_t kGreenGain = fieldOf(kFields, 0x15, 5, 0);
inline constexpr uint32_t kBlueGain = fieldOf(kFields, 0x16, 5, 0);
// 8-bit global gain; the three exposure fields below make up the 24-bit exposure.
inline constexpr uint32_t kGain = fieldOf(kFields, 0x17, 7, 0);
inline constexpr uint32_t kExposureHigh = fieldOf(kFields, 0x63, 7, 0);
inline constexpr uint32_t kExposureMiddle = fieldOf(kFields, 0x64, 7, 0);
inline constexpr uint32_t kExposureLow = fieldOf(kFields, 0x65, 7, 0);

}  // namespace vxcam::hv7131gp
