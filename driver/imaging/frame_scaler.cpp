/*
 * Enlarges the decoded picture in place inside the plane buffer with precomputed bilinear taps.
 * SetGeometry validates a geometry and, only for a scale below 128, builds four tap tables: luma
 * and chroma for each axis. ScaleInPlace then runs ScalePlane over Y, U and V, with U and V
 * sharing the chroma tables. ScalePlane keeps two horizontally scaled source rows in lines_ and
 * writes output rows from the last one back.
 */
#include "imaging/frame_scaler.h"

#include <algorithm>
#include <cstddef>

namespace vxcam {

namespace {

// Index and weight of output sample k of a tile (k = 0..127).
struct TileWeight {
    int32_t index;
    int32_t weight;  // w1
};

// Example for scale 64 (a 2x enlargement): k=0 gives index 0 and weight 64, and k=1 gives index 0
// and weight 128. The r <= 0 case keeps r within 1..128, so an exact hit takes the second tap at
// full weight.
TileWeight tileWeight(int32_t k, int32_t scale) {
    const int32_t c = (k - 1) * scale;
    int32_t q = c / 128;
    int32_t r = c % 128;
    if (r <= 0) {
        q -= 1;
        r += 128;
    }
    return {q + 1, r};
}

}  // namespace

bool FrameScaler::Valid(const OutputGeometry& g) {
    // A scale of 64..128 limits the enlargement to at most 2x.
    if (g.shift > 2 || g.scale < 64 || g.scale > 128) {
        return false;
    }
    // An even stride keeps the chroma stride whole.
    if (g.planeStride > kMaxStride || g.planeRows > kMaxRows || g.planeStride % 2 != 0 ||
        g.planeStride < g.x0 || g.planeStride < g.y0 || g.planeStride < g.width ||
        g.planeStride < g.height || g.planeRows < g.height) {
        return false;
    }
    if (g.width == 0 || g.height == 0 || g.outputWidth == 0 || g.outputHeight == 0) {
        return false;
    }
    // The region the output samples from.
    const uint64_t spanX = static_cast<uint64_t>(g.outputWidth) << g.shift;
    const uint64_t spanY = static_cast<uint64_t>(g.outputHeight) << g.shift;
    if (g.x0 + spanX > g.planeStride || g.y0 + spanY > g.planeRows) {
        return false;
    }
    if (g.scale == 128 && (g.x0 + spanX > g.width || g.y0 + spanY > g.height)) {
        return false;  // without enlargement the region must be decoded picture
    }
    return true;
}

bool FrameScaler::SetGeometry(const OutputGeometry& geometry) {
    if (!Valid(geometry)) {
        return false;
    }
    geometry_ = geometry;
    // At scale 128 the tables are left stale; ScaleInPlace returns before using them.
    if (geometry.scale != 128) {
        const uint32_t spanX = geometry.outputWidth << geometry.shift;
        const uint32_t spanY = geometry.outputHeight << geometry.shift;
        BuildAxis(lumaX_, geometry.x0, spanX, geometry.scale, geometry.width);
        BuildAxis(lumaY_, geometry.y0, spanY, geometry.scale, geometry.height);
        // Chroma spans and sizes round up, so a span of 641 becomes 321.
        BuildAxis(chromaX_, geometry.x0 / 2, (spanX + 1) / 2, geometry.scale,
                  (geometry.width + 1) / 2);
        BuildAxis(chromaY_, geometry.y0 / 2, (spanY + 1) / 2, geometry.scale,
                  (geometry.height + 1) / 2);
    }
    return true;
}

void FrameScaler::BuildAxis(Axis& axis, uint32_t start, uint32_t count, uint32_t scale,
                            uint32_t sourceSize) {
    // sourceSize is at least 1, by the checks in Valid, so last is never negative.
    const auto last = static_cast<int32_t>(sourceSize) - 1;
    // The count is capped so the taps array is never overrun.
    axis.count = std::min<uint32_t>(count, kMaxStride);
    for (uint32_t x = 0; x < axis.count; ++x) {
        const TileWeight w = tileWeight(static_cast<int32_t>(x % 128), static_cast<int32_t>(scale));
        // Each 128 output samples advance scale source samples. With scale 64 and x=130 this gives
        // start + 64 + 1.
        const int32_t first = static_cast<int32_t>(start + (x / 128) * scale) + w.index;
        axis.taps[x] = {static_cast<uint16_t>(std::clamp(first, 0, last)),
                        static_cast<uint16_t>(std::clamp(first + 1, 0, last)),
                        static_cast<uint16_t>(w.weight)};
    }
}

void FrameScaler::ScalePlane(uint8_t* plane, uint32_t stride, uint32_t x0, uint32_t y0,
                             const Axis& xs, const Axis& ys) {
    // lines_[i] holds source row cached[i] scaled horizontally (weights sum to 128).
    int32_t cached[2] = {-1, -1};
    auto horizontal = [&](int32_t row, std::array<uint16_t, kMaxStride>& line) {
        const uint8_t* src = plane + static_cast<ptrdiff_t>(row) * stride;
        for (uint32_t x = 0; x < xs.count; ++x) {
            const Tap& t = xs.taps[x];
            // The sum is at most 128 x 255 = 32640, which fits in uint16_t.
            line[x] = static_cast<uint16_t>((128 - t.weight) * src[t.first] +
                                            t.weight * src[t.second]);
        }
    };
    // Makes `row` one of the two cached lines without evicting `keep`. Rows are visited in
    // decreasing order, so a line that is neither is never needed again.
    auto ensure = [&](int32_t row, int32_t keep) -> const std::array<uint16_t, kMaxStride>& {
        for (size_t slot = 0; slot < 2; ++slot) {
            if (cached[slot] == row) {
                return lines_[slot];
            }
        }
        // The slot used is the one that does not hold keep.
        const size_t slot = cached[0] == keep ? 1 : 0;
        horizontal(row, lines_[slot]);
        cached[slot] = row;
        return lines_[slot];
    };

    for (uint32_t y = ys.count; y-- > 0;) {
        const Tap& ty = ys.taps[y];
        // The second row is cached first, and the first is then loaded without evicting it, so
        // both references stay valid.
        const auto& upper = ensure(ty.second, ty.first);
        const auto& lower = ensure(ty.first, ty.second);
        uint8_t* out = plane + static_cast<ptrdiff_t>(y0 + y) * stride + x0;
        const uint32_t w1 = ty.weight;
        const uint32_t w0 = 128 - w1;
        for (uint32_t x = xs.count; x-- > 0;) {
            // The result is at most 128 x 32640 >> 14 = 255. The shift divides by 128 x 128.
            out[x] = static_cast<uint8_t>((w0 * lower[x] + w1 * upper[x]) >> 14);
        }
    }
}

void FrameScaler::ScaleInPlace(uint8_t* planes) {
    const OutputGeometry& g = geometry_;
    // An empty plane span in FramePipeline arrives here as null.
    if (g.scale == 128 || planes == nullptr) {
        return;
    }
    const uint32_t chromaStride = g.planeStride / 2;
    uint8_t* const y = planes;
    uint8_t* const u = y + static_cast<size_t>(g.planeStride) * g.planeRows;
    uint8_t* const v = u + static_cast<size_t>(chromaStride) * (g.planeRows / 2);
    ScalePlane(y, g.planeStride, g.x0, g.y0, lumaX_, lumaY_);
    // U and V use the same chroma tables and origin.
    ScalePlane(u, chromaStride, g.x0 / 2, g.y0 / 2, chromaX_, chromaY_);
    ScalePlane(v, chromaStride, g.x0 / 2, g.y0 / 2, chromaX_, chromaY_);
}

}  // namespace vxcam
