#pragma once

#include <cstdint>

// Row functions of the pixel output, in the shape of libyuv's: one output row per call, a C
// reference for every case and SIMD versions for the common ones that give the same bytes.
//
// A source row is addressed with a sample step (1, 2 or 4, the output sub-sampling): output
// pixel x takes luma y[x * step] and chroma u[(x / 2) * step], v[(x / 2) * step]. The mirrored
// forms produce the same row reversed.
namespace vxcam::pixel {

// B, G, R per pixel from the bridge's YCbCr: bOff = ((U - 128) * 454) >> 8,
// gOff = (((U - 128) * -88) >> 8) + (((V - 128) * -183) >> 8), rOff = ((V - 128) * 359) >> 8
// (each shift floors), each channel clamp(Y + off, 0, 255).
void I420ToBgr24Row_C(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* bgr,
                      int width, int step);
void I420ToBgr24MirrorRow_C(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* bgr,
                            int width, int step);
// Samples src[x * step] for x < width, or in reverse order.
void CopyRow_C(const uint8_t* src, uint8_t* dst, int width, int step);
void MirrorRow_C(const uint8_t* src, uint8_t* dst, int width, int step);

#if defined(__x86_64__) || defined(__i386__)
// Step 1 only; any width.
void I420ToBgr24Row_SSE2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* bgr,
                         int width);
void I420ToBgr24MirrorRow_SSE2(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                               uint8_t* bgr, int width);
void MirrorRow_SSE2(const uint8_t* src, uint8_t* dst, int width);
#endif

}  // namespace vxcam::pixel
