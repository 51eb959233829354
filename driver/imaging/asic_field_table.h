#pragma once

#include <array>
#include <cstdint>

#include "imaging/register_field.h"

namespace vxcam {

inline constexpr uint32_t kAsicRegisterCount = 384;  // registers 0x000..0x17F
inline constexpr uint32_t kAsicFieldCount = 334;

// Indices of the bridge fields that have a role in the driver. Every caller names a bridge
// field by its index into the table below.
namespace asic_field {
inline constexpr uint32_t kChipId = 0;             // 0x00
inline constexpr uint32_t kVideoOn = 3;            // 0x01 bit 2
inline constexpr uint32_t kIdle = 4;               // 0x01 bit 3 (also LED pin 0 data)
inline constexpr uint32_t kStatus = 5;             // 0x01 bit 4
inline constexpr uint32_t kClockSelect48 = 7;      // 0x01 bit 6: 1 = 48 MHz, 0 = 24 MHz
inline constexpr uint32_t kGpioData1 = 9;          // 0x02 bits 0..2: pins 1..3
inline constexpr uint32_t kGpioEnable1 = 12;       // 0x02 bits 4..6
inline constexpr uint32_t kGainRed = 17;           // 0x05
inline constexpr uint32_t kGainBlue = 18;          // 0x06
inline constexpr uint32_t kGainGreen = 19;         // 0x07
inline constexpr uint32_t kSerialRead = 21;        // 0x08 bit 1
inline constexpr uint32_t kSerialDone = 22;        // 0x08 bit 2
inline constexpr uint32_t kSerialCount = 24;       // 0x08 bits 6..4
inline constexpr uint32_t kSerialSlave = 26;       // 0x09
inline constexpr uint32_t kSerialData = 27;        // 0x0A..0x0E: fields 27..31
inline constexpr uint32_t kSerialOption0 = 32;     // 0x0F bits 0..3: fields 32..35
inline constexpr uint32_t kSerialStart = 36;       // 0x0F bit 4
inline constexpr uint32_t kWindowHStart = 47;      // 0x12
inline constexpr uint32_t kWindowVStart = 48;      // 0x13
inline constexpr uint32_t kRegister14 = 49;        // 0x14
inline constexpr uint32_t kWindowWidth16 = 50;     // 0x15
inline constexpr uint32_t kWindowHeight16 = 51;    // 0x16
inline constexpr uint32_t kClockDivider = 52;      // 0x17 bits 4..0
inline constexpr uint32_t kSerialClock = 55;       // 0x17 bit 7
inline constexpr uint32_t kScaleMode = 60;         // 0x18 bits 5..4
inline constexpr uint32_t kQuantBank = 61;         // 0x18 bit 6
inline constexpr uint32_t kRegister18Bit7 = 62;    // 0x18 bit 7
inline constexpr uint32_t kGamma0 = 71;            // 0x20..0x30: fields 71..87
inline constexpr uint32_t kMatrix0 = 153;          // 0x84..0x95: low byte 153 + 2k, high 154 + 2k
inline constexpr uint32_t kMatrixOffset0 = 171;    // 0x96..0x98
inline constexpr uint32_t kSharpness = 174;        // 0x99
inline constexpr uint32_t kRegister9A = 175;       // 0x9A bits 4..0
inline constexpr uint32_t kStatLeft = 188;         // 0xC6
inline constexpr uint32_t kStatTop = 189;          // 0xC7
inline constexpr uint32_t kStatWidth8 = 190;       // 0xC8
inline constexpr uint32_t kStatHeight8 = 191;      // 0xC9
inline constexpr uint32_t kCentreWidth6 = 200;     // 0xD2
inline constexpr uint32_t kCentreHeight6 = 201;    // 0xD3
inline constexpr uint32_t kPowerState = 205;       // 0xF1 bit 0
inline constexpr uint32_t kLumaQuant0 = 206;       // 0x100..0x13F
inline constexpr uint32_t kChromaQuant0 = 270;     // 0x140..0x17F
}  // namespace asic_field

namespace detail {
struct AsicFieldTableBuild {
    std::array<RegisterField, kAsicFieldCount + 32> fields{};  // slack for a miscount
    uint32_t count = 0;
};

// The bridge's field table in index order. Registers 0x1C..0x1F, 0x31..0x3E, 0x80..0x83,
// 0xA0..0xBF, 0xD7..0xF0 and 0xF2..0xFF have no field.
inline constexpr AsicFieldTableBuild kAsicFieldTableBuild = [] {
    constexpr FieldAccess R = FieldAccess::ReadOnly;
    constexpr FieldAccess W = FieldAccess::WriteOnly;
    constexpr FieldAccess RW = FieldAccess::ReadWrite;
    AsicFieldTableBuild build;
    auto& t = build.fields;
    uint32_t& n = build.count;
    // One field of `width` bits at `shift` of register `address`.
    auto field = [&](uint32_t address, uint32_t shift, uint32_t width, FieldAccess access) {
        t[n++] = RegisterField{static_cast<uint16_t>(address), static_cast<uint8_t>(shift),
                               static_cast<uint8_t>(width), 0, access};
    };
    // `count` one-bit fields, bits first..first+count-1 of one register.
    auto bits = [&](uint32_t address, uint32_t first, uint32_t count, FieldAccess access) {
        for (uint32_t i = 0; i < count; ++i) field(address, first + i, 1, access);
    };
    // One field at bit 0 in each of `count` consecutive registers.
    auto run = [&](uint32_t first, uint32_t count, uint32_t width, FieldAccess access) {
        for (uint32_t i = 0; i < count; ++i) field(first + i, 0, width, access);
    };

    field(0x00, 0, 8, R);                                                   // 0
    bits(0x01, 0, 4, RW); bits(0x01, 4, 1, R); bits(0x01, 5, 3, RW);        // 1..8
    bits(0x02, 0, 3, RW); bits(0x02, 4, 3, RW);                             // 9..14
    field(0x03, 0, 6, RW); field(0x04, 0, 6, RW);                           // 15, 16
    run(0x05, 3, 7, RW);                                                    // 17..19
    bits(0x08, 0, 2, RW); bits(0x08, 2, 2, R);                              // 20..23
    field(0x08, 4, 3, RW); field(0x08, 7, 1, RW); field(0x09, 0, 7, RW);    // 24..26
    run(0x0A, 5, 8, RW);                                                    // 27..31
    bits(0x0F, 0, 5, W); field(0x0F, 7, 1, R);                              // 32..37
    field(0x10, 0, 3, RW); bits(0x10, 4, 3, RW);                            // 38..41
    field(0x11, 0, 1, RW); bits(0x11, 1, 3, R); field(0x11, 4, 3, R);       // 42..46
    run(0x12, 3, 8, RW);                                                    // 47..49
    field(0x15, 0, 6, RW); field(0x16, 0, 5, RW);                           // 50, 51
    field(0x17, 0, 5, RW); bits(0x17, 5, 3, RW);                            // 52..55
    bits(0x18, 0, 4, RW); field(0x18, 4, 2, RW); bits(0x18, 6, 2, RW);      // 56..62
    bits(0x19, 0, 6, RW);                                                   // 63..68
    field(0x1A, 0, 6, RW); field(0x1B, 0, 5, RW);                           // 69, 70
    run(0x20, 17, 8, RW);                                                   // 71..87
    field(0x3F, 0, 8, RW);                                                  // 88
    for (uint32_t k = 0; k < 32; ++k) {                                     // 89..152
        field(0x40 + 2 * k, 0, 8, RW);
        field(0x41 + 2 * k, 0, 2, RW);
    }
    for (uint32_t k = 0; k < 9; ++k) {                                      // 153..170
        field(0x84 + 2 * k, 0, 8, RW);
        field(0x85 + 2 * k, 0, 4, RW);
    }
    run(0x96, 3, 6, RW);                                                    // 171..173
    field(0x99, 0, 8, RW);                                                  // 174
    field(0x9A, 0, 5, RW); field(0x9A, 5, 1, RW);                           // 175, 176
    run(0x9B, 5, 8, RW);                                                    // 177..181
    run(0xC0, 4, 6, RW); field(0xC4, 0, 5, RW); field(0xC5, 0, 6, RW);      // 182..187
    field(0xC6, 0, 7, RW); field(0xC7, 0, 6, RW);                           // 188, 189
    field(0xC8, 0, 7, RW); field(0xC9, 0, 6, RW);                           // 190, 191
    run(0xCA, 8, 8, RW);                                                    // 192..199
    run(0xD2, 5, 7, RW);                                                    // 200..204
    field(0xF1, 0, 1, W);                                                   // 205
    run(0x100, 64, 8, RW);                                                  // 206..269
    run(0x140, 64, 8, RW);                                                  // 270..333
    return build;
}();
static_assert(kAsicFieldTableBuild.count == kAsicFieldCount);
}  // namespace detail

// The bridge's field table with every cached value 0.
inline constexpr std::array<RegisterField, kAsicFieldCount> kAsicFieldTable = [] {
    std::array<RegisterField, kAsicFieldCount> table{};
    for (uint32_t i = 0; i < kAsicFieldCount; ++i) {
        table[i] = detail::kAsicFieldTableBuild.fields[i];
    }
    return table;
}();

}  // namespace vxcam
