#include "effects/resample_inset.h"

#include <algorithm>

namespace vxcam::effects {

void ResampleInset(const uint8_t* picture, int32_t pictureWidth, const InsetRect& rect,
                   int32_t outWidth, int32_t outHeight, uint8_t* out) {
    if (outWidth <= 0 || outHeight <= 0) {
        return;
    }
    const int32_t spanX = rect.x1 - rect.x0 + 1;
    const int32_t spanY = rect.y1 - rect.y0 + 1;
    // Source steps per output pixel in 1/1024 pixel. An output wider than 1024 times the
    // span would make the inner division 0; the step is then 0 as well.
    const int32_t perX = outWidth * 1024 / spanX;
    const int32_t perY = outHeight * 1024 / spanY;
    const int32_t stepX = perX > 0 ? (1 << 20) / perX : 0;
    const int32_t stepY = perY > 0 ? (1 << 20) / perY : 0;
    // The cell's upper-left pixel stays one short of the last row and column so that its
    // neighbour is still inside; a one-pixel span has no neighbour and uses itself.
    const int32_t lastCellX = std::max(spanX - 2, 0);
    const int32_t lastCellY = std::max(spanY - 2, 0);
    const int32_t nextX = spanX > 1 ? 3 : 0;
    const size_t stride = size_t(pictureWidth) * 3;

    for (int32_t r = 0; r < outHeight; ++r) {
        const int32_t ty = r * stepY;
        const int32_t m = std::min(ty >> 10, lastCellY);
        const int32_t fy = ty - 1024 * m;
        const uint8_t* row0 = picture + size_t(rect.y0 + m) * stride + size_t(rect.x0) * 3;
        const uint8_t* row1 = spanY > 1 ? row0 + stride : row0;
        uint8_t* o = out + size_t(r) * outWidth * 3;
        for (int32_t s = 0, tx = 0; s < outWidth; ++s, tx += stepX, o += 3) {
            const int32_t n = std::min(tx >> 10, lastCellX);
            const int32_t fx = tx - 1024 * n;
            const uint8_t* a = row0 + size_t(n) * 3;
            const uint8_t* b = row1 + size_t(n) * 3;
            if (fx <= 1024 && fy <= 1024) {
                // Inside the cell: non-negative weights summing to 2^20, so 32 bits hold the
                // sum and the result needs no clamp.
                const int32_t w11 = fx * fy;
                const int32_t w10 = (1024 - fx) * fy;
                const int32_t w01 = fx * (1024 - fy);
                const int32_t w00 = (1024 - fx) * (1024 - fy);
                for (int32_t c = 0; c < 3; ++c) {
                    o[c] = uint8_t((a[c] * w00 + a[nextX + c] * w01 + b[c] * w10 +
                                    b[nextX + c] * w11) >> 20);
                }
                continue;
            }
            // Past the rectangle's last row or column: extrapolated, in 64 bits, clamped.
            for (int32_t c = 0; c < 3; ++c) {
                const int64_t p00 = a[c];
                const int64_t p01 = a[nextX + c];
                const int64_t p10 = b[c];
                const int64_t p11 = b[nextX + c];
                const int64_t value = ((p11 * fx + p10 * (1024 - fx)) * fy +
                                       (p01 * fx + p00 * (1024 - fx)) * (1024 - fy)) >>
                                      20;
                o[c] = uint8_t(std::clamp<int64_t>(value, 0, 255));
            }
        }
    }
}

}  // namespace vxcam::effects
