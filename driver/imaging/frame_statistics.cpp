#include "imaging/frame_statistics.h"

namespace vxcam {

namespace {

uint32_t bit(uint8_t byte, uint32_t n) { return (static_cast<uint32_t>(byte) >> n) & 1U; }

uint32_t bits(uint8_t byte, uint32_t low, uint32_t width) {
    return (static_cast<uint32_t>(byte) >> low) & ((1U << width) - 1U);
}

// (hi << 8 | lo) << shift | extra.
uint32_t wide(uint8_t hi, uint8_t lo, uint32_t shift, uint32_t extra) {
    return ((static_cast<uint32_t>(hi) << 8 | lo) << shift) | extra;
}

}  // namespace

bool FrameStatistics::Parse(std::span<const uint8_t> trailer) {
    if (trailer.size() != kTrailerSize) {
        return false;
    }
    const std::span<const uint8_t, kTrailerSize> t = trailer.first<kTrailerSize>();

    noCompression = bit(t[0], 0);
    bank = bit(t[0], 1);
    overflow = bit(t[0], 3);
    f3 = bit(t[0], 4);
    f4 = bit(t[0], 5);
    f5 = bits(t[0], 6, 2);
    f6 = bits(t[1], 0, 2);
    f7 = bit(t[1], 2);
    f8 = bit(t[1], 3);
    f9 = bit(t[1], 4);
    qualityStep = bits(t[1], 5, 3);
    f11 = static_cast<uint32_t>(t[2]) | static_cast<uint32_t>(t[3]) << 8;  // little-endian
    f12 = t[4];
    f13 = t[5];

    // Three 13-bit and three 11-bit values share the low bits in t[12..14].
    uint32_t* const thirteen[3] = {&f14, &f15, &f16};
    uint32_t* const eleven[3] = {&f17, &f18, &f19};
    for (size_t i = 0; i < 3; ++i) {
        *thirteen[i] = static_cast<uint32_t>(t[6 + i]) << 5 | bits(t[12 + i], 0, 5);
        *eleven[i] = static_cast<uint32_t>(t[9 + i]) << 3 | bits(t[12 + i], 5, 3);
    }

    // Two low bits per window: t[33] for windows 0..3, t[34] for 4..7, t[55] bits 7..6 for 8.
    for (size_t i = 0; i < kWindows; ++i) {
        const uint32_t low = i < 8 ? bits(t[33 + i / 4], static_cast<uint32_t>(2 * (i % 4)), 2)
                                   : bits(t[55], 6, 2);
        aeSum[i] = wide(t[15 + 2 * i], t[16 + 2 * i], 2, low);
    }

    // Five 12-bit values: high bytes t[35..39], low nibbles t[40] low, t[40] high, t[41] low,
    // t[41] high, t[42] low.
    uint32_t* const twelve[5] = {&f29, &f30, &f31, &f32, &f33};
    for (size_t i = 0; i < 5; ++i) {
        const uint32_t nibble = bits(t[40 + i / 2], static_cast<uint32_t>(4 * (i % 2)), 4);
        *twelve[i] = static_cast<uint32_t>(t[35 + i]) << 4 | nibble;
    }
    f34 = bits(t[42], 4, 3);

    // 17-bit colour sums, lowest bits in t[55] bits 0..5.
    for (size_t c = 0; c < 3; ++c) {
        whiteSum[c] = wide(t[43 + 2 * c], t[44 + 2 * c], 1, bit(t[55], static_cast<uint32_t>(c)));
        pictureSum[c] =
            wide(t[49 + 2 * c], t[50 + 2 * c], 1, bit(t[55], static_cast<uint32_t>(3 + c)));
    }
    return true;
}

}  // namespace vxcam
