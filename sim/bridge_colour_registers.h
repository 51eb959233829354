#pragma once

#include <array>
#include <cstdint>

namespace vxcam::sim {

class BridgeRegisterFile;

// The bridge's colour-processing registers, decoded:
//   0x20..0x30  the gamma curve: 17 output levels for the inputs 0, 16, 32, ..., 240 and 255
//   0x84..0x95  the colour matrix, nine 12-bit two's-complement coefficients in 1/64, low byte
//               then high nibble, rows Y, Cb, Cr and columns R, G, B
//   0x96..0x98  the offsets of Y, Cb and Cr, 6-bit two's complement, in 8-bit levels
//   0x99        sharpness, the edge gain in 1/32
// (Y, Cb - 128, Cr - 128) = matrix x (R, G, B) / 64 + offsets, on gamma-coded R, G, B.
struct BridgeColourRegisters {
    static constexpr uint16_t kGammaFirst = 0x20;
    static constexpr uint16_t kMatrixFirst = 0x84;
    static constexpr uint16_t kOffsetFirst = 0x96;
    static constexpr uint16_t kSharpness = 0x99;

    std::array<uint8_t, 17> gamma{};
    std::array<int16_t, 9> matrix{};
    std::array<int8_t, 3> offset{};
    uint8_t sharpness = 0;

    static BridgeColourRegisters read(const BridgeRegisterFile& file);
    // What the bridge holds at power-on: a 0.45 gamma curve over 0..255, the plain RGB-to-YCbCr
    // matrix and no sharpening, so that an unprogrammed bridge still shows a natural picture.
    static BridgeColourRegisters powerOn();
    // Stores the decoded values back as register bytes (device side, no hooks).
    void store(BridgeRegisterFile& file) const;

    bool operator==(const BridgeColourRegisters&) const = default;
};

}  // namespace vxcam::sim
