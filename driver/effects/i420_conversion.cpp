#include "effects/i420_conversion.h"

#include <cstddef>

namespace vxcam::effects {
namespace {

inline uint8_t clampByte(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

void I420ToBgr(const uint8_t* i420, int32_t planeWidth, int32_t width, int32_t planeHeight,
               int32_t height, uint8_t* bgr) {
    const size_t lumaSize = size_t(planeWidth) * planeHeight;
    const size_t chromaStride = size_t(planeWidth / 2);
    const uint8_t* uPlane = i420 + lumaSize;
    const uint8_t* vPlane = uPlane + chromaStride * (planeHeight / 2);
    for (int32_t i = 0; i < height; ++i) {
        const uint8_t* luma = i420 + size_t(i) * planeWidth;
        const uint8_t* u = uPlane + size_t(i / 2) * chromaStride;
        const uint8_t* v = vPlane + size_t(i / 2) * chromaStride;
        uint8_t* out = bgr + size_t(height - 1 - i) * width * 3;
        for (int32_t j = 0; j < width; ++j) {
            const int32_t uc = int32_t(u[j / 2]) - 128;
            const int32_t vc = int32_t(v[j / 2]) - 128;
            const int32_t y = luma[j];
            out[3 * j + 0] = clampByte(y + ((uc * 454) >> 8));
            out[3 * j + 1] = clampByte(y - ((vc * 183 + uc * 88) >> 8));
            out[3 * j + 2] = clampByte(y + ((vc * 359) >> 8));
        }
    }
}

void BgrToI420(const uint8_t* bgr, int32_t planeWidth, int32_t width, int32_t planeHeight,
               int32_t height, uint8_t* i420) {
    const size_t lumaSize = size_t(planeWidth) * planeHeight;
    const size_t chromaStride = size_t(planeWidth / 2);
    uint8_t* uPlane = i420 + lumaSize;
    uint8_t* vPlane = uPlane + chromaStride * (planeHeight / 2);
    for (int32_t i = 0; i < height; ++i) {
        const uint8_t* in = bgr + size_t(height - 1 - i) * width * 3;
        uint8_t* luma = i420 + size_t(i) * planeWidth;
        for (int32_t j = 0; j < width; ++j) {
            const int32_t b = in[3 * j];
            const int32_t g = in[3 * j + 1];
            const int32_t r = in[3 * j + 2];
            luma[j] = uint8_t((29 * b + 150 * g + 77 * r) >> 8);
        }
        // Both rows of a pair write the same chroma row, so only the one written last counts.
        if ((i & 1) == 0 && i + 1 < height) {
            continue;
        }
        // A lone last row of an odd height has no chroma row of its own in the planes.
        if (i / 2 >= planeHeight / 2) {
            continue;
        }
        uint8_t* u = uPlane + size_t(i / 2) * chromaStride;
        uint8_t* v = vPlane + size_t(i / 2) * chromaStride;
        for (int32_t j = 0; j + 1 <= width && j / 2 < planeWidth / 2; j += 2) {
            const int32_t b = in[3 * j];
            const int32_t g = in[3 * j + 1];
            const int32_t r = in[3 * j + 2];
            u[j / 2] = uint8_t(((128 * b - 43 * r - 85 * g) >> 8) + 128);
            v[j / 2] = uint8_t(((128 * r - 21 * b - 107 * g) >> 8) + 128);
        }
    }
}

}  // namespace vxcam::effects
