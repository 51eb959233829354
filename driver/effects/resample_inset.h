#pragma once

#include <cstdint>

#include "effects/picture_limits.h"

namespace vxcam::effects {

// A rectangle of picture pixels, corners inclusive, in storage coordinates.
struct InsetRect {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
};

// Working rows of the resampler: one source row pair blended vertically, and each output
// column's source column and fraction. Outputs and rectangles are at most kMaxPictureWidth
// pixels wide.
struct ResampleScratch {
    int32_t blended[kMaxPictureWidth * 3];
    int32_t sourceColumn[kMaxPictureWidth];  // byte offset of the cell's left pixel
    int32_t fraction[kMaxPictureWidth];
};

// Enlarges (or shrinks) `rect` of a 24-bit `picture` `pictureWidth` pixels wide into
// `outWidth` x `outHeight` pixels at `out` (rows of outWidth x 3 bytes, no padding), by
// bilinear interpolation in steps of 1/1024 pixel. The source cell is clamped to the
// rectangle while the fraction is not, so the last output rows and columns extrapolate past
// its last row and column; results are clamped to 0..255. Writes nothing when outHeight or
// outWidth is not positive. The rectangle must lie inside the picture.
void ResampleInset(const uint8_t* picture, int32_t pictureWidth, const InsetRect& rect,
                   int32_t outWidth, int32_t outHeight, uint8_t* out, ResampleScratch& scratch);

}  // namespace vxcam::effects
