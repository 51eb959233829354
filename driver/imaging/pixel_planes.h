#pragma once

#include <cstddef>
#include <cstdint>

// Plane functions of the pixel output (libyuv's shape: plane, stride, width, height). The
// source planes are addressed from the first sample used; output row r takes luma row
// r * step and chroma row (r / 2) * step, output pixel x luma sample x * step and chroma sample
// (x / 2) * step. A negative height writes the rows bottom to top. Each returns 0, or -1 for
// bad arguments.
namespace vxcam::pixel {

// Which row functions are used: the C references, or SIMD where the processor has it.
enum class RowPath { C, Simd };
void SetRowPath(RowPath path);
RowPath CurrentRowPath();

// Packed B, G, R, 3 bytes per pixel.
int I420ToBgr24(const uint8_t* srcY, ptrdiff_t strideY, const uint8_t* srcU, const uint8_t* srcV,
                ptrdiff_t strideUV, uint8_t* dst, ptrdiff_t dstStride, int width, int height,
                int step, bool mirror);

// Tight I420: Y (width x height), then U and V, each (width / 2) x (height / 2), contiguous at
// dst; the chroma of output pixel pair x/2 is the source pair of its (mirrored) pixels.
int I420Copy(const uint8_t* srcY, ptrdiff_t strideY, const uint8_t* srcU, const uint8_t* srcV,
             ptrdiff_t strideUV, uint8_t* dst, int width, int height, int step, bool mirror);

}  // namespace vxcam::pixel
