#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "scene_renderer.h"

namespace vxcam::sim {

// The 56-byte header the bridge sends after each frame's marker. The header that follows a
// frame carries that frame's statistics:
//   t[0]  bit 0 raw (uncompressed) luminance, bit 1 quantisation bank, bit 3 overflow
//   t[1]  bits 7..5 suggested quality step
//   t[2..5] the simulator's frame sequence number (t[2], t[3] low 16 bits little-endian,
//         t[4], t[5] bits 16..23 and 24..31)
//   t[15..34], t[55] bits 7..6: nine 18-bit luminance sums, 16 high bits big-endian at
//         t[15 + 2i], low 2 bits in t[33] (windows 0..3), t[34] (4..7), t[55] (8)
//   t[43..54], t[55] bits 0..5: 17-bit white and picture sums R, G, B
// Luminance sum i = mean luma of window i x (window pixels) / 288, the picture the bridge
// measures being the whole W x H window; colour sums are channel means x 512, never 0 when
// there are pixels (white sums are 0 when no pixel is white).
// A header never holds two 0xFF bytes in a row nor ends in 0xFF, so no marker can start in it
// (a saturated sum may lose one count to that).
class StatisticsHeader {
public:
    static constexpr size_t kSize = 56;
    using Bytes = std::array<uint8_t, kSize>;

    struct Fields {
        uint32_t sequence = 0;
        uint32_t bank = 0;
        bool overflow = false;
        bool raw = false;
        uint32_t qualityStep = 0;  // 0..7
    };

    // `measured` null: a header without statistics (the one that opens a stream).
    static Bytes build(const Fields& fields, const FrameMeasurements* measured, uint64_t windowPixels);

    // A sequence number whose four bytes hold no two 0xFF in a row.
    static bool sequenceUsable(uint32_t sequence);
    static uint32_t sequenceOf(std::span<const uint8_t> header);
};

}  // namespace vxcam::sim
