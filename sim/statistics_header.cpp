/*
 * Packs one frame's flags, sequence number and measured sums into the 56-byte header, reads the
 * sequence back, and tests whether a sequence number can be sent. build() writes every field into
 * a zeroed array and only then removes 0xFF pairs, so that pass covers the sums' spread-out low
 * bits too.
 */
#include "statistics_header.h"

#include <algorithm>
#include <cmath>

namespace vxcam::sim {
namespace {

uint32_t saturate(double value, uint32_t largest) {
    // Negative values and NaN both fail this test and give 0.
    if (!(value > 0.0)) {
        return 0;
    }
    return uint32_t(std::min(std::llround(value), static_cast<long long>(largest)));
}

}  // namespace

bool StatisticsHeader::sequenceUsable(uint32_t sequence) {
    for (int i = 0; i < 3; ++i) {
        if (((sequence >> (8 * i)) & 0xFFFF) == 0xFFFF) {
            return false;
        }
    }
    return true;
}

uint32_t StatisticsHeader::sequenceOf(std::span<const uint8_t> header) {
    // A short header reads as sequence 0.
    if (header.size() < kSize) {
        return 0;
    }
    return uint32_t{header[2]} | uint32_t{header[3]} << 8 | uint32_t{header[4]} << 16 |
           uint32_t{header[5]} << 24;
}

StatisticsHeader::Bytes StatisticsHeader::build(const Fields& fields, const FrameMeasurements* measured,
                                                uint64_t windowPixels) {
    Bytes t{};
    t[0] = uint8_t((fields.raw ? 0x01 : 0) | ((fields.bank & 1) << 1) | (fields.overflow ? 0x08 : 0));
    t[1] = uint8_t(std::min<uint32_t>(fields.qualityStep, 7) << 5);
    for (int i = 0; i < 4; ++i) {
        t[2 + i] = uint8_t(fields.sequence >> (8 * i));
    }
    if (measured != nullptr) {
        for (size_t i = 0; i < 9; ++i) {
            // A 320 x 240 window (76800 pixels) with mean luma 144 gives 144 x 76800 / 288 =
            // 38400, so t[15] = 37, t[16] = 128 and low bits 0.
            const uint32_t s = saturate(measured->windowMeanY[i] * double(windowPixels) / 288.0, (1u << 18) - 1);
            t[15 + 2 * i] = uint8_t(s >> 10);
            t[16 + 2 * i] = uint8_t(s >> 2);
            const uint32_t low = s & 3;
            if (i < 8) {
                // Two bits per window: windows 0..3 fill t[33] from bit 0 upward, windows 4..7
                // fill t[34].
                t[33 + i / 4] |= uint8_t(low << (2 * (i % 4)));
            } else {
                t[55] |= uint8_t(low << 6);
            }
        }
        auto colour = [&](size_t first, uint32_t lowBit, double mean, bool present) {
            // A channel mean of 0.5 gives 256; presence lifts a rounded 0 to 1, so a sum of 0
            // means no pixels.
            uint32_t s = saturate(mean * 512.0, (1u << 17) - 1);
            if (present) {
                s = std::max<uint32_t>(s, 1);
            }
            t[first] = uint8_t(s >> 9);
            t[first + 1] = uint8_t(s >> 1);
            t[55] |= uint8_t((s & 1) << lowBit);
        };
        for (uint32_t c = 0; c < 3; ++c) {
            // White sums put their low bits in t[55] bits 0..2, picture sums in bits 3..5.
            colour(43 + 2 * c, c, measured->whiteMean[c], measured->whitePixels != 0);
            colour(49 + 2 * c, 3 + c, measured->pictureMean[c], measured->pixels != 0);
        }
    }
    // Going forward, the rewritten byte is the next pair's first byte, so FF FF FF becomes FF FE
    // FF.
    for (size_t i = 0; i + 1 < kSize; ++i) {
        if (t[i] == 0xFF && t[i + 1] == 0xFF) {
            t[i + 1] = 0xFE;
        }
    }
    // A trailing 0xFF could pair with the first byte that follows the header.
    if (t[kSize - 1] == 0xFF) {
        t[kSize - 1] = 0xFE;
    }
    return t;
}

}  // namespace vxcam::sim
