/*
 * Describes the HV7131R's 8-bit registers as text that sensor_text parses at compile time. The
 * field table kFields comes first. An init sequence reads 0x00..0x3F back and then writes four
 * runs. Last come the field indices that the sensor class hands to its base. The init text and
 * every fieldOf/bitOf lookup resolve against kFields, so any change to the table text must keep
 * kFieldCount in step and keep each address and bit range named below.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "sensors/sensor_table_text.h"

// HV7131R: 8-bit registers, field table and initial register values.
namespace vxcam::hv7131r {

// Counts the table's entries: two at 0x00, five at 0x01, seven at 0x02 and four at 0x03 make 18,
// and the remaining 27 bring the total to 45.
inline constexpr size_t kFieldCount = 45;
// 64 registers for 0x00..0x3F plus four for 0x40..0x43 gives 68.
inline constexpr size_t kRegisterCount = 68;

// Each entry is an address followed by its fields, highest bits first; a single number is a
// one-bit field, and the two 0x00 nibbles marked r are never written by kInit.
inline constexpr auto kFields = sensor_text::parseFieldTable<kFieldCount>(
    "0x00: 7..4 r, 3..0 r; 0x01: 6..4, 3, 2, 1, 0; 0x02: 6, 5, 4, 3, 2, 1, 0; "
    "0x03: 3, 2, 1, 0; 0x10: 0; 0x11: 7..0; 0x12: 1..0; 0x13: 7..0; 0x14: 0; 0x15: 7..0; "
    "0x16: 1..0; 0x17: 7..0; 0x20: 7..0; 0x21: 7..0; 0x22: 7..0; 0x23: 7..0; 0x25: 7..0; "
    "0x26: 7..0; 0x27: 7..0; 0x30: 7..0; 0x31: 5..0; 0x32: 5..0; 0x33: 5..0; "
    "0x34: 6..4, 3..0; 0x35: 7..4, 3..0; 0x40: 7..0; 0x41: 7..0; 0x42: 7..0; 0x43: 7..0");

// Refresh 0x00..0x3F from the chip, then four runs.
inline constexpr sensor_text::InitSequence kInit = sensor_text::parseInitSequence(kFields,
    "read 0x00..0x3F; "
    "{0x01[6:4]=0, 0x01 bit 3=1, 0x01 bit 2=0, 0x01 bit 1=0, 0x01 bit 0=0, 0x02 bit 6=0, "
    "0x02 bit 5=0, 0x02 bit 4=0, 0x02 bit 3=0, 0x02 bit 2=0, 0x02 bit 1=0, 0x02 bit 0=1, "
    "0x03 bit 3=0, 0x03 bit 2=0, 0x03 bit 1=0, 0x03 bit 0=0}; "
    "{0x10 bit 0=0, 0x11=0, 0x12[1:0]=0, 0x13=0, 0x14 bit 0=1, 0x15=0xE2, 0x16[1:0]=2, "
    "0x17=0x82}; {0x34[6:4]=1, 0x34[3:0]=7, 0x35[7:4]=7, 0x35[3:0]=0xF}; "
    "{0x40=0xFF, 0x41=0x7F, 0x42=0x7F, 0x43=0x7F}");

// Fields the class's operations name.
using sensor_text::bitOf;
using sensor_text::fieldOf;
// A lookup must match a table entry's address and bit range exactly; kInit sets this field to 0.
inline constexpr uint32_t kClockDivider = fieldOf(kFields, 0x01, 6, 4);
inline constexpr uint32_t kFrameExtension = bitOf(kFields, 0x01, 3);
inline constexpr uint32_t kMirror = bitOf(kFields, 0x01, 1);
inline constexpr uint32_t kFlip = bitOf(kFields, 0x01, 0);
inline constexpr uint32_t kStandby = bitOf(kFields, 0x02, 3);
// Row start is split across 0x10 bit 0 and the whole of 0x11.
inline constexpr uint32_t kRowStartHigh = bitOf(kFields, 0x10, 0);
inline constexpr uint32_t kRowStartLow = fieldOf(kFields, 0x11, 7, 0);
// Column start is split across 0x12 bits 1..0 and 0x13.
inline constexpr uint32_t kColumnStartHigh = fieldOf(kFields, 0x12, 1, 0);
inline constexpr uint32_t kColumnStartLow = fieldOf(kFields, 0x13, 7, 0);
inline constexpr uint32_t kHBlankHigh = fieldOf(kFields, 0x20, 7, 0);
inline constexpr uint32_t kHBlankLow = fieldOf(kFields, 0x21, 7, 0);
inline constexpr uint32_t kVBlankHigh = fieldOf(kFields, 0x22, 7, 0);
inline constexpr uint32_t kVBlankLow = fieldOf(kFields, 0x23, 7, 0);
// Exposure spans three whole registers, 0x25..0x27, highest byte first.
inline constexpr uint32_t kExposureHigh = fieldOf(kFields, 0x25, 7, 0);
inline constexpr uint32_t kExposureMiddle = fieldOf(kFields, 0x26, 7, 0);
inline constexpr uint32_t kExposureLow = fieldOf(kFields, 0x27, 7, 0);
inline constexpr uint32_t kGain = fieldOf(kFields, 0x30, 7, 0);
// The colour gains are 6-bit fields, 0..63, while the global gain at 0x30 uses all 8 bits.
inline constexpr uint32_t kRedGain = fieldOf(kFields, 0x31, 5, 0);
inline constexpr uint32_t kGreenGain = fieldOf(kFields, 0x32, 5, 0);
inline constexpr uint32_t kBlueGain = fieldOf(kFields, 0x33, 5, 0);

}  // namespace vxcam::hv7131r
