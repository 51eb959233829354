#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace vxcam {

// The bridge's measurements of one frame, taken from the 56-byte trailer that follows the
// compressed picture: 41 unsigned words in a fixed order. Fields without a role (f3..f9,
// f11..f19, f29..f34) are parsed and kept; nothing in the driver reads them.
struct FrameStatistics {
    static constexpr size_t kTrailerSize = 56;
    static constexpr size_t kWindows = 9;

    uint32_t noCompression = 0;  // the frame carries raw 8-bit luminance, not a JPEG scan
    uint32_t bank = 0;           // quantisation-table bank the frame was compressed with
    uint32_t overflow = 0;       // the compressed frame did not fit; it is dropped
    uint32_t f3 = 0;
    uint32_t f4 = 0;
    uint32_t f5 = 0;
    uint32_t f6 = 0;
    uint32_t f7 = 0;
    uint32_t f8 = 0;
    uint32_t f9 = 0;
    uint32_t qualityStep = 0;  // suggested quantisation-level increase, 0..7
    uint32_t f11 = 0;
    uint32_t f12 = 0;
    uint32_t f13 = 0;
    uint32_t f14 = 0;
    uint32_t f15 = 0;
    uint32_t f16 = 0;
    uint32_t f17 = 0;
    uint32_t f18 = 0;
    uint32_t f19 = 0;
    // Luminance sums of a 3 x 3 grid of windows, row by row: top-left, top-middle,
    // top-right, middle-left, centre, middle-right, bottom-left, bottom-middle, bottom-right.
    // The trailer carries 16 + 2 bits of each, so they are at most 2^18 - 1.
    uint32_t aeSum[kWindows] = {};
    uint32_t f29 = 0;
    uint32_t f30 = 0;
    uint32_t f31 = 0;
    uint32_t f32 = 0;
    uint32_t f33 = 0;
    uint32_t f34 = 0;
    uint32_t whiteSum[3] = {};    // R, G, B sums of the pixels in the bridge's white region
    uint32_t pictureSum[3] = {};  // R, G, B sums over the picture

    // Refills every field from `trailer`, which must be exactly the 56 trailer bytes; any
    // other length is refused (false) and leaves the record as it was.
    bool Parse(std::span<const uint8_t> trailer);

    bool operator==(const FrameStatistics&) const = default;
};

static_assert(sizeof(FrameStatistics) == 164);
static_assert(std::is_standard_layout_v<FrameStatistics>);

}  // namespace vxcam
