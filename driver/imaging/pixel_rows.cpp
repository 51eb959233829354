/*
 * Provides the C reference row functions: a fixed-point YCbCr to BGR conversion, plain or
 * mirrored, and a strided copy or reversal of one plane row. The SSE2 rows hand their leftover
 * pixels to these functions, so the output bytes are the same on either path.
 */
#include "imaging/pixel_rows.h"

#include <cstring>

namespace vxcam::pixel {

namespace {

inline uint8_t clamp255(int value) {
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

struct ChromaOffsets {
    int b;
    int g;
    int r;
};

inline ChromaOffsets offsets(uint8_t u, uint8_t v) {
    const int cb = u - 128;
    const int cr = v - 128;
    // Right shifts of negative ints floor. For example, u 255 with v 128 gives offsets b 225, g
    // -44, r 0.
    return {(cb * 454) >> 8, ((cb * -88) >> 8) + ((cr * -183) >> 8), (cr * 359) >> 8};
}

inline void storePixel(uint8_t* bgr, uint8_t y, const ChromaOffsets& off) {
    bgr[0] = clamp255(y + off.b);
    bgr[1] = clamp255(y + off.g);
    bgr[2] = clamp255(y + off.r);
}

}  // namespace

void I420ToBgr24Row_C(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* bgr,
                      int width, int step) {
    for (int x = 0; x < width; ++x) {
        // Pixels 2k and 2k + 1 share chroma sample k * step.
        const int c = (x >> 1) * step;
        storePixel(bgr + 3 * x, y[x * step], offsets(u[c], v[c]));
    }
}

void I420ToBgr24MirrorRow_C(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* bgr,
                            int width, int step) {
    for (int x = 0; x < width; ++x) {
        // With an odd width, output pixel 0 is the even source pixel width - 1, which keeps its
        // own chroma pair.
        const int source = width - 1 - x;
        const int c = (source >> 1) * step;
        storePixel(bgr + 3 * x, y[source * step], offsets(u[c], v[c]));
    }
}

void CopyRow_C(const uint8_t* src, uint8_t* dst, int width, int step) {
    if (step == 1) {
        // At step 1 the samples are contiguous, so one memcpy replaces the loop.
        std::memcpy(dst, src, static_cast<size_t>(width));
        return;
    }
    for (int x = 0; x < width; ++x) {
        dst[x] = src[x * step];
    }
}

void MirrorRow_C(const uint8_t* src, uint8_t* dst, int width, int step) {
    for (int x = 0; x < width; ++x) {
        dst[x] = src[(width - 1 - x) * step];
    }
}

}  // namespace vxcam::pixel
