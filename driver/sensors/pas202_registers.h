/*
 * Register layout of the PAS202 as compile-time tables: a field table parsed from text, an init
 * sequence built against that table, and constants naming the fields the sensor class uses. The
 * init sequence reads every register back from the chip, then writes two groups of fields with a
 * single write to 0x11 between them.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "sensors/sensor_table_text.h"

// PAS202: 8-bit registers, field table and initial register values.
namespace vxcam::pas202 {

// kFieldCount is the number of bit ranges in the text below (40), and kRegisterCount is the
// registers 0x00..0x18 (25).
inline constexpr size_t kFieldCount = 40;
inline constexpr size_t kRegisterCount = 25;

inline constexpr auto kFields = sensor_text::parseFieldTable<kFieldCount>(
    "0x00: 7..0 r; 0x01: 7..4 r, 3..0 r; 0x02: 7..6, 5..0; 0x03: 7..0; 0x04: 7..0; "
    "0x05: 7..6, 5..0; 0x06: 7..4, 3..0; 0x07: 7..4, 3..0; 0x08: 7..4, 3..0; "
    "0x09: 7..4, 3..0; 0x0A: 5..0; 0x0B: 7..1, 0; 0x0C: 7..0; 0x0D: 7..0; 0x0E: 7..1, 0; "
    "0x0F: 7..0; 0x10: 7..5, 4..0; 0x11: 7..1, 0; 0x12: 7..3, 2..0; 0x13: 7..0; "
    "0x14: 7..0; 0x15: 7, 6..0; 0x16: 7..0; 0x17: 7..6, 2..0; 0x18: 7..6, 5..0");

// Refresh 0x00..0x18 from the chip; 0x11 bit 0 latches what was written.
inline constexpr sensor_text::InitSequence kInit = sensor_text::parseInitSequence(kFields,
    "read 0x00..0x18; "
    "{0x0A[5:0]=0, 0x0B bit 0=1, 0x0C=8}; 0x11 bit 0=1; "
    "{0x12[2:0]=0, 0x13=0x43, 0x14=0, 0x15[6:0]=0x60, 0x16=0x50, 0x17[2:0]=0, "
    "0x18[5:0]=0}");

// Fields the class's operations name.
using sensor_text::bitOf;
using sensor_text::fieldOf;
inline constexpr uint32_t kDivider = fieldOf(kFields, 0x02, 5, 0);
inline constexpr uint32_t kLineBlank = fieldOf(kFields, 0x03, 7, 0);
inline constexpr uint32_t kFrameHigh = fieldOf(kFields, 0x04, 7, 0);
// 0x04 holds the upper 8 bits and 0x05 bits 5..0 the lower 6 bits of one 14-bit frame value.
inline constexpr uint32_t kFrameLow = fieldOf(kFields, 0x05, 5, 0);
inline constexpr uint32_t kBlueGain = fieldOf(kFields, 0x07, 3, 0);
inline constexpr uint32_t kGreenGain = fieldOf(kFields, 0x08, 3, 0);
inline constexpr uint32_t kRedGain = fieldOf(kFields, 0x09, 3, 0);
// The shutter value is split: its low bit is in 0x0E bit 0 and its next 8 bits are in 0x0F.
inline constexpr uint32_t kShutterLow = bitOf(kFields, 0x0E, 0);
inline constexpr uint32_t kShutterHigh = fieldOf(kFields, 0x0F, 7, 0);
inline constexpr uint32_t kGain = fieldOf(kFields, 0x10, 4, 0);
inline constexpr uint32_t kLatch = bitOf(kFields, 0x11, 0);

}  // namespace vxcam::pas202
