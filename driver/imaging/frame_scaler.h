#pragma once

#include <array>
#include <cstdint>

namespace vxcam {

// Geometry of the pixel output inside the fixed I420 plane buffer (Y stride planeStride and
// planeRows rows, then U and V at half size): the decoded picture at the plane origin, the
// output region at (x0, y0) taking every 2^shift-th sample, and the enlargement 128 / scale.
struct OutputGeometry {
    uint32_t planeStride = 0;
    uint32_t planeRows = 0;
    uint32_t x0 = 0;
    uint32_t y0 = 0;
    uint32_t width = 0;   // decoded
    uint32_t height = 0;  // decoded
    uint32_t outputWidth = 0;
    uint32_t outputHeight = 0;
    uint32_t shift = 0;    // 0..2
    uint32_t scale = 128;  // 64..128, in 1/128

    bool operator==(const OutputGeometry&) const = default;
};

// Bilinear enlargement of the decoded picture in the plane buffer itself. Output sample X of
// the region starting at (x0, y0) comes from source positions x0 + (X / 128) * scale + index_k
// and the one after, k = X mod 128, with the weights of a 128-sample tile:
// c = (k - 1) * scale, q = c / 128, r = c % 128 (truncating), if r <= 0 then q -= 1, r += 128;
// index_k = q + 1, w1 = r, w0 = 128 - r. A sample is sum(wx * wy * source) / 16384, truncated.
// Chroma uses the same tables at half size. Source positions are clamped to the decoded
// picture (its edge is repeated), so nothing outside it is ever read.
//
// The work runs from the last row and column backwards: every source sample lies at or before
// the sample being written, and the two horizontally scaled source rows in use are kept in line
// buffers, so nothing is overwritten before it is read.
class FrameScaler {
public:
    static constexpr uint32_t kMaxStride = 1296;
    static constexpr uint32_t kMaxRows = 976;

    // Checks and takes a geometry; false keeps the old one. Besides the ranges of shift and
    // scale and the stride bound on x0, y0, width and height, the output region must lie in
    // the planes and, without enlargement, inside the decoded picture.
    bool SetGeometry(const OutputGeometry& geometry);
    const OutputGeometry& Geometry() const { return geometry_; }
    static bool Valid(const OutputGeometry& geometry);

    // Nothing when scale is 128.
    void ScaleInPlace(uint8_t* planes);

private:
    struct Tap {
        uint16_t first;   // source index, clamped
        uint16_t second;  // the next one, clamped
        uint16_t weight;  // of the second, 0..128
    };
    struct Axis {
        std::array<Tap, kMaxStride> taps;
        uint32_t count = 0;
    };

    static void BuildAxis(Axis& axis, uint32_t start, uint32_t count, uint32_t scale,
                          uint32_t sourceSize);
    void ScalePlane(uint8_t* plane, uint32_t stride, uint32_t x0, uint32_t y0, const Axis& xs,
                    const Axis& ys);

    OutputGeometry geometry_{};
    Axis lumaX_{};
    Axis lumaY_{};
    Axis chromaX_{};
    Axis chromaY_{};
    std::array<std::array<uint16_t, kMaxStride>, 2> lines_{};
};

}  // namespace vxcam
