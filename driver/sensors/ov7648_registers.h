#pragma once

#include <cstddef>
#include <cstdint>

#include "sensors/sensor_table_text.h"

// OV7648: 8-bit registers, field table and initial register values.
namespace vxcam::ov7648 {

inline constexpr size_t kFieldCount = 206;
inline constexpr size_t kRegisterCount = 129;

inline constexpr auto kFields = sensor_text::parseFieldTable<kFieldCount>(
    "0x00: 7..6 r, 5..0; 0x01: 7..0; 0x02: 7..0; 0x03: 7..4, 3..0 r; "
    "0x04: 7..6 r, 5, 4..0; 0x05: 7..4, 3..0; 0x06: 7..0; 0x0A: 7..0 r; 0x0B: 7..0 r; "
    "0x10: 7..0; 0x11: 7, 6, 5..0; 0x12: 7, 6, 5 r, 4, 3, 2, 1 r, 0; "
    "0x13: 7 r, 6, 5 r, 4, 3 r, 2, 1, 0; 0x14: 7, 6 r, 5, 4 r, 3, 2, 1..0 r; "
    "0x15: 7, 6, 5..4, 3, 2, 1 r, 0; 0x16: 7..0; 0x17: 7..0; 0x18: 7..0; 0x19: 7..0; "
    "0x1A: 7..0; 0x1B: 7..0; 0x1C: 7..0 r; 0x1D: 7..0 r; 0x1E: 7..0; "
    "0x1F: 7..5, 4, 3 r, 2, 1 r, 0; 0x20: 7 r, 6, 5 r, 4, 3 r, 2, 1, 0; 0x21: 7..0; "
    "0x22: 7..0; 0x23: 7..1, 0; 0x24: 7..0; 0x25: 7..0; 0x26: 7..6, 5..4, 3 r, 2, 1, 0; "
    "0x27: 7..5, 4, 3, 2, 1, 0 r; 0x28: 7, 6, 5, 4..0 r; 0x29: 7..2 r, 1..0 r; "
    "0x2A: 7, 6..5, 4, 3 r, 2, 1, 0; 0x2B: 7..0; 0x2C: 7..4, 3..0; "
    "0x2D: 7..5, 4, 3 r, 2, 1..0 r; 0x2E: 7..0; 0x2F: 7..4, 3, 2..0; "
    "0x30: 7, 6, 5..4, 3, 2..0; 0x31: 7, 6..4, 3, 2..0; 0x60: 7, 6, 5, 4, 3..0 r; "
    "0x61: 7, 6..5, 4 r, 3, 2, 1..0; 0x62: 7..0; 0x63: 7..0; 0x64: 7..1 r, 0; "
    "0x65: 7, 6, 5, 4, 3, 2..1, 0 r; 0x67: 7..6, 5, 4, 3..2, 1..0; "
    "0x68: 7..5 r, 4, 3..2, 1, 0; 0x69: 7..6, 5..4, 3, 2..0; 0x6C: 7..0; 0x6D: 7..0; "
    "0x6E: 7..0; 0x6F: 7..6 r, 5, 4, 3..0; 0x70: 7 r, 6, 5, 4..3 r, 2, 1, 0 r; "
    "0x71: 7, 6, 5, 4, 3..2, 1..0; 0x72: 7..0; 0x73: 7..0; 0x74: 7 r, 6..5, 4..0 r; "
    "0x75: 7, 6..4 r, 3, 2, 1..0 r; 0x76: 7..6 r, 5, 4..3 r, 2, 1..0; 0x77: 7..4, 3..0; "
    "0x78: 7..0; 0x79: 7..0; 0x7A: 7..0; 0x7C: 7..0; 0x7D: 7..3 r, 2, 1..0 r; "
    "0x7E: 7..0 r; 0x7F: 7..0 r; 0x80: 7..0 r");

// Refresh 0x00..0x7F from the chip, then seven runs. The window run (0x17..0x1B) and the last
// run are the chip's required values; the other values are this project's defaults
// (moderate colour and tone settings, VGA timing, automatic controls off so that the
// driver's exposure loop owns exposure and gain). Registers a run spans but does not list
// keep what the chip reported.
inline constexpr sensor_text::InitSequence kInit = sensor_text::parseInitSequence(kFields,
    "read 0x00..0x7F; "
    "{0x03=0xA0, 0x04=0x00, 0x05=0x00, 0x06=0x60}; "
    "{0x11=0x00, 0x12=0x14}; "
    "{0x13=0x01, 0x14=0x04, 0x15=0x01}; "
    "{0x17=0x1A, 0x18=0x02, 0x19=0xBA, 0x1A=0xF4, 0x1B=0x04}; "
    "{0x1F=0x00, 0x20=0x00, 0x21=0x80, 0x22=0x80, 0x23=0x00, 0x24=0x10, 0x25=0x8A, "
    "0x26=0xA2, 0x27=0xE2, 0x28=0x20, 0x2A=0x00, 0x2B=0x00, 0x2C=0x88, 0x2D=0x80, "
    "0x2E=0x80, 0x2F=0x44, 0x30=0x08, 0x31=0x00}; "
    "{0x60=0x00, 0x61=0x00, 0x62=0x88, 0x63=0x11, 0x65=0x00, 0x67=0x04, 0x6C=0x11, "
    "0x6D=0x33, 0x6E=0x22, 0x6F=0x00, 0x71=0x00, 0x72=0x10, 0x73=0x50, 0x74=0x20, "
    "0x75=0x0C, 0x76=0x00, 0x77=0xB8, 0x78=0x00, 0x79=0x00, 0x7A=0x00, 0x7C=0x00, "
    "0x7D=0x00}; "
    "{0x21=0x86, 0x22=0x00, 0x2E=0x00}");

// Fields the class's operations name.
using sensor_text::bitOf;
using sensor_text::fieldOf;
inline constexpr uint32_t kGain = fieldOf(kFields, 0x00, 5, 0);
inline constexpr uint32_t kBlueGain = fieldOf(kFields, 0x01, 7, 0);
inline constexpr uint32_t kRedGain = fieldOf(kFields, 0x02, 7, 0);
inline constexpr uint32_t kExposure = fieldOf(kFields, 0x10, 7, 0);
inline constexpr uint32_t kPrescaler = fieldOf(kFields, 0x11, 5, 0);
inline constexpr uint32_t kReset = bitOf(kFields, 0x12, 7);
inline constexpr uint32_t kMirror = bitOf(kFields, 0x12, 6);
inline constexpr uint32_t kHalfSize = bitOf(kFields, 0x14, 5);
inline constexpr uint32_t kExtraLines = fieldOf(kFields, 0x16, 7, 0);
inline constexpr uint32_t kExtraLinesHigh = fieldOf(kFields, 0x1E, 7, 0);
inline constexpr uint32_t kColumnStart = fieldOf(kFields, 0x17, 7, 0);
inline constexpr uint32_t kRowStart = fieldOf(kFields, 0x19, 7, 0);
inline constexpr uint32_t kLineExtraHigh = fieldOf(kFields, 0x2A, 6, 5);  // clocks past 764
inline constexpr uint32_t kLineExtraLow = fieldOf(kFields, 0x2B, 7, 0);
inline constexpr uint32_t kFlip = bitOf(kFields, 0x75, 7);
inline constexpr uint32_t kStandby = bitOf(kFields, 0x76, 5);

}  // namespace vxcam::ov7648
