#pragma once

#include <cstdint>

// The conversions that let an I420 picture pass through the 24-bit effects. An I420 picture
// is a luma plane of planeWidth x planeHeight bytes, top row first, then the U plane and the
// V plane of planeHeight/2 rows of planeWidth/2 bytes each; one chroma sample serves a 2 x 2
// block. The 24-bit picture is width x height pixels (blue, green, red), bottom row first,
// rows of width x 3 bytes. width <= planeWidth and height <= planeHeight.
namespace vxcam::effects {

// Integer YCbCr to BGR (clamped), each chroma sample used for its two pixels of the row.
void I420ToBgr(const uint8_t* i420, int32_t planeWidth, int32_t width, int32_t planeHeight,
               int32_t height, uint8_t* bgr);

// BGR to integer YCbCr. Chroma is sampled at the even columns of the lower row of each row
// pair (of the last row when the height is odd).
void BgrToI420(const uint8_t* bgr, int32_t planeWidth, int32_t width, int32_t planeHeight,
               int32_t height, uint8_t* i420);

}  // namespace vxcam::effects
