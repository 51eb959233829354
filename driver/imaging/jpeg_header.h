#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vxcam {

// The JPEG header the driver puts in front of every compressed frame. The bridge sends only
// the entropy-coded scan; the header supplies SOI, a baseline SOF (4:2:2: Y 2x1, Cb and Cr
// 1x1), both quantisation tables, the four standard Huffman tables and the SOS, and ends
// exactly where the scan begins.
class JpegHeader {
public:
    static constexpr size_t kSize = 589;
    static constexpr size_t kHeightOffset = 7;   // big-endian, template 480
    static constexpr size_t kWidthOffset = 9;    // big-endian, template 640
    static constexpr size_t kLumaOffset = 26;    // 64 bytes, zigzag order
    static constexpr size_t kChromaOffset = 91;  // 64 bytes, zigzag order
    static constexpr size_t kSosOffset = 575;
    static constexpr size_t kSpectralEndOffset = 587;  // Se of the SOS, 0 in the template

    // The constant template with the example tables of T.81 annex K.
    static const std::array<uint8_t, kSize>& Template();

    // Writes the header into buffer[0, kSize) with the frame size and the two tables (64
    // entries each in zigzag order, as the bridge's registers hold them). False, writing
    // nothing, when the buffer is shorter than kSize or a size does not fit 16 bits.
    static bool WriteHeader(std::span<uint8_t> buffer, std::span<const uint8_t, 64> luma,
                            std::span<const uint8_t, 64> chroma, uint32_t width,
                            uint32_t height);
};

}  // namespace vxcam
