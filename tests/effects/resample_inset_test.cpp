// The inset resampler against the bilinear formula written out per byte, over rectangles and
// output sizes that enlarge, shrink, keep the size, extrapolate and degenerate.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "effects/resample_inset.h"

namespace vxcam::effects {
namespace {

std::vector<uint8_t> reference(const std::vector<uint8_t>& picture, int32_t width,
                               const InsetRect& rect, int32_t cw, int32_t ch) {
    std::vector<uint8_t> out(size_t(cw) * ch * 3);
    // The step is in 1/1024 of a source pixel: 1<<20 divided by the output-to-span ratio, itself
    // in 1/1024 units. For the magnifier case, the span is 121 and cw is 220, so the ratio is
    // 225280/121 = 1861 and sx = 1048576/1861 = 563. When cw*1024 is smaller than the span, the
    // ratio would be 0, and max turns it into 1.
    const int32_t sx = (1 << 20) / std::max(cw * 1024 / (rect.x1 - rect.x0 + 1), 1);
    const int32_t sy = (1 << 20) / std::max(ch * 1024 / (rect.y1 - rect.y0 + 1), 1);
    auto at = [&](int32_t row, int32_t column, int32_t c) -> int64_t {
        return picture[(size_t(row) * width + column) * 3 + c];
    };
    for (int32_t r = 0; r < ch; ++r) {
        const int32_t ty = r * sy;
        // The upper neighbour index m is clamped to [0, span-2] so that m+1 stays inside the
        // rectangle. For a one-row rectangle the bound is -1 and max gives 0, and below is then
        // clamped back to y0, so both rows are the same row. With sy = 256 and r = 3, ty = 768, m
        // = 0 and fy = 768, and the four equal taps give p back exactly.
        const int32_t m = std::max(std::min(ty >> 10, rect.y1 - rect.y0 - 1), 0);
        // Past the last pair, ty can exceed 1024*m + 1024, so fy goes above 1024 and 1024-fy turns
        // negative. That is the extrapolating case, which the final clamp to 0..255 absorbs.
        const int64_t fy = ty - 1024 * m;
        const int32_t below = std::min(rect.y0 + m + 1, rect.y1);
        for (int32_t s = 0; s < cw; ++s) {
            const int32_t tx = s * sx;
            const int32_t n = std::max(std::min(tx >> 10, rect.x1 - rect.x0 - 1), 0);
            const int64_t fx = tx - 1024 * n;
            const int32_t right = std::min(rect.x0 + n + 1, rect.x1);
            for (int32_t c = 0; c < 3; ++c) {
                const int64_t p00 = at(rect.y0 + m, rect.x0 + n, c), p01 = at(rect.y0 + m, right, c);
                const int64_t p10 = at(below, rect.x0 + n, c), p11 = at(below, right, c);
                // The four weights sum to 1024*1024, so the shift by 20 returns to byte scale.
                // int64 holds the products and the negative extrapolated weights.
                const int64_t v =
                    ((p11 * fx + p10 * (1024 - fx)) * fy + (p01 * fx + p00 * (1024 - fx)) * (1024 - fy)) >>
                    20;
                out[(size_t(r) * cw + s) * 3 + c] = uint8_t(std::clamp<int64_t>(v, 0, 255));
            }
        }
    }
    return out;
}

TEST(ResampleInset, GivesTheBilinearFormulasBytes) {
    constexpr int32_t w = 640, h = 480;
    std::vector<uint8_t> picture(size_t(w) * h * 3);
    // A fixed-seed linear congruential fill gives every run the same noisy picture, taking bits
    // 16..23 of each state.
    uint32_t x = 5;
    for (uint8_t& b : picture) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    struct Case {
        const char* what;
        InsetRect rect;
        int32_t cw, ch;
    };
    const Case cases[] = {
        {"magnifier at 640", {238, 102, 358, 222}, 220, 220},
        {"grid tile", {0, 0, 639, 479}, 207, 154},
        {"breathing zoom", {8, 6, 631, 473}, 640, 480},
        {"same size", {0, 0, 639, 479}, 640, 480},
        {"one column, one row", {10, 10, 10, 10}, 5, 4},
        {"two by two enlarged", {100, 100, 101, 101}, 37, 23},
        {"odd steps", {3, 7, 300, 19}, 611, 97},
    };
    // One scratch serves every case in turn, so leftovers from an earlier size must not change a
    // later result.
    auto scratch = std::make_unique<ResampleScratch>();
    for (const Case& c : cases) {
        // The 0xEE fill makes any byte the resampler leaves unwritten show up in the comparison.
        std::vector<uint8_t> out(size_t(c.cw) * c.ch * 3, 0xEE);
        ResampleInset(picture.data(), w, c.rect, c.cw, c.ch, out.data(), *scratch);
        EXPECT_EQ(out, reference(picture, w, c.rect, c.cw, c.ch)) << c.what;
    }
    // Nothing is written for an empty output.
    std::vector<uint8_t> untouched(12, 0xEE);
    // A zero width and then a zero height must both leave all twelve bytes at 0xEE.
    ResampleInset(picture.data(), w, {0, 0, 9, 9}, 0, 4, untouched.data(), *scratch);
    ResampleInset(picture.data(), w, {0, 0, 9, 9}, 4, 0, untouched.data(), *scratch);
    EXPECT_EQ(untouched, std::vector<uint8_t>(12, 0xEE));
}

}  // namespace
}  // namespace vxcam::effects
