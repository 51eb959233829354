#include "effects/resample_inset.h"

#include <algorithm>
#include <cstddef>

namespace vxcam::effects {
namespace {

constexpr int32_t kOne = 1024;

inline uint8_t clampByte(int64_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// blended = p0 (1024 - fy) + p1 fy for `count` bytes; fy in 0..1024, so every value fits.
void blendRows(const uint8_t* __restrict p0, const uint8_t* __restrict p1, int32_t fy,
               int32_t* __restrict blended, int32_t count) {
    const int32_t gy = kOne - fy;
    for (int32_t i = 0; i < count; ++i) {
        blended[i] = p0[i] * gy + p1[i] * fy;
    }
}

}  // namespace

// The bilinear value ((P11 fx + P10 (1024 - fx)) fy + (P01 fx + P00 (1024 - fx)) (1024 - fy))
// >> 20 is the same integer as (V1 fx + V0 (1024 - fx)) >> 20 with V = P0 (1024 - fy) + P1 fy
// per column: rows are blended once per output row and the columns then cost two products
// per byte. Inside a cell everything fits 32 bits and needs no clamp; extrapolated rows and
// columns (fractions past 1024) are worked in 64 bits and clamped.
void ResampleInset(const uint8_t* picture, int32_t pictureWidth, const InsetRect& rect,
                   int32_t outWidth, int32_t outHeight, uint8_t* out, ResampleScratch& scratch) {
    if (outWidth <= 0 || outHeight <= 0) {
        return;
    }
    const int32_t spanX = rect.x1 - rect.x0 + 1;
    const int32_t spanY = rect.y1 - rect.y0 + 1;
    // Source steps per output pixel in 1/1024 pixel. An output wider than 1024 times the
    // span would make the inner division 0; the step is then 0 as well.
    const int32_t perX = outWidth * kOne / spanX;
    const int32_t perY = outHeight * kOne / spanY;
    const int32_t stepX = perX > 0 ? (1 << 20) / perX : 0;
    const int32_t stepY = perY > 0 ? (1 << 20) / perY : 0;
    // The cell's upper-left pixel stays one short of the last row and column so that its
    // neighbour is still inside; a one-pixel span has no neighbour and uses itself.
    const int32_t lastCellX = std::max(spanX - 2, 0);
    const int32_t lastCellY = std::max(spanY - 2, 0);
    const int32_t nextX = spanX > 1 ? 3 : 0;
    const size_t stride = size_t(pictureWidth) * 3;
    // Source bytes a blended row needs: the cells' columns and their right neighbours.
    const int32_t usedBytes = (std::min(lastCellX + 1, spanX - 1) + 1) * 3;

    bool extrapolatedColumns = false;
    for (int32_t s = 0, tx = 0; s < outWidth; ++s, tx += stepX) {
        const int32_t n = std::min(tx >> 10, lastCellX);
        scratch.sourceColumn[s] = 3 * n;
        scratch.fraction[s] = tx - kOne * n;
        extrapolatedColumns |= scratch.fraction[s] > kOne;
    }
    const int32_t* columns = scratch.sourceColumn;
    const int32_t* fractions = scratch.fraction;

    for (int32_t r = 0; r < outHeight; ++r) {
        const int32_t ty = r * stepY;
        const int32_t m = std::min(ty >> 10, lastCellY);
        const int32_t fy = ty - kOne * m;
        const uint8_t* row0 = picture + size_t(rect.y0 + m) * stride + size_t(rect.x0) * 3;
        const uint8_t* row1 = spanY > 1 ? row0 + stride : row0;
        uint8_t* o = out + size_t(r) * outWidth * 3;
        if (fy > kOne) {
            // An extrapolated row: the whole formula in 64 bits.
            for (int32_t s = 0; s < outWidth; ++s, o += 3) {
                const uint8_t* a = row0 + columns[s];
                const uint8_t* b = row1 + columns[s];
                const int64_t fx = fractions[s];
                for (int32_t c = 0; c < 3; ++c) {
                    const int64_t value = ((b[nextX + c] * fx + b[c] * (kOne - fx)) * fy +
                                           (a[nextX + c] * fx + a[c] * (kOne - fx)) * (kOne - fy)) >>
                                          20;
                    o[c] = clampByte(value);
                }
            }
            continue;
        }
        blendRows(row0, row1, fy, scratch.blended, usedBytes);
        const int32_t* v = scratch.blended;
        for (int32_t s = 0; s < outWidth; ++s, o += 3) {
            const int32_t* v0 = v + columns[s];
            const int32_t* v1 = v0 + nextX;
            const int32_t fx = fractions[s];
            if (!extrapolatedColumns || fx <= kOne) {
                const int32_t gx = kOne - fx;
                o[0] = uint8_t((v1[0] * fx + v0[0] * gx) >> 20);
                o[1] = uint8_t((v1[1] * fx + v0[1] * gx) >> 20);
                o[2] = uint8_t((v1[2] * fx + v0[2] * gx) >> 20);
            } else {
                for (int32_t c = 0; c < 3; ++c) {
                    o[c] = clampByte((int64_t(v1[c]) * fx + int64_t(v0[c]) * (kOne - fx)) >> 20);
                }
            }
        }
    }
}

}  // namespace vxcam::effects
