/*
 * Converts the colour registers to floating point once, in the constructor, and then applies them
 * without changing any state. gammaCode follows a 17-point piecewise-linear curve. luma,
 * blueDifference and redDifference each take one row of the 3 x 3 matrix plus its offset and round
 * the result to a byte. sharpen rewrites a picture's Y plane in place.
 */
#include "colour_processor.h"

#include <algorithm>
#include <cmath>

#include "scene_renderer.h"

namespace vxcam::sim {
namespace {

uint8_t toByte(double value) { return uint8_t(std::clamp(std::lround(value), 0L, 255L)); }

}  // namespace

ColourProcessor::ColourProcessor(const BridgeColourRegisters& registers) {
    for (size_t k = 0; k < points_.size(); ++k) {
        points_[k] = registers.gamma[k];
    }
    for (size_t k = 0; k < matrix_.size(); ++k) {
        // A register of 64 becomes a coefficient of 1.0 and 32 becomes 0.5.
        matrix_[k] = registers.matrix[k] / 64.0;
    }
    offset_ = {double(registers.offset[0]), 128.0 + registers.offset[1], 128.0 + registers.offset[2]};
    // 1/64 of the register: the default sharpness of 1.5 (register 48) adds three quarters
    // of the local contrast, the largest (255) four times it.
    edgeGain_ = registers.sharpness / 64.0;
}

double ColourProcessor::gammaCode(double level) const {
    const double x = std::clamp(level, 0.0, 255.0);
    if (x >= 240.0) {  // the last segment runs from 240 to 255
        return points_[15] + (points_[16] - points_[15]) * (x - 240.0) / 15.0;
    }
    // Below 240 each segment spans 16 levels: level 100 gives k = 6 and lies a quarter of the way
    // from point 6 to point 7.
    const int k = int(x) >> 4;
    return points_[k] + (points_[k + 1] - points_[k]) * (x - 16.0 * k) / 16.0;
}

double ColourProcessor::row(int r, double red, double green, double blue) const {
    return matrix_[3 * r] * red + matrix_[3 * r + 1] * green + matrix_[3 * r + 2] * blue + offset_[r];
}

uint8_t ColourProcessor::luma(double r, double g, double b) const { return toByte(row(0, r, g, b)); }
uint8_t ColourProcessor::blueDifference(double r, double g, double b) const { return toByte(row(1, r, g, b)); }
uint8_t ColourProcessor::redDifference(double r, double g, double b) const { return toByte(row(2, r, g, b)); }

void ColourProcessor::sharpen(Picture422& picture) const {
    const uint32_t w = picture.width;
    const uint32_t h = picture.height;
    if (edgeGain_ == 0 || w < 3 || h < 3 || w > SceneRenderer::kMaxWidth) {
        return;
    }
    // The rows above and at the one being changed, as they were before.
    std::array<uint8_t, SceneRenderer::kMaxWidth> above{};
    std::array<uint8_t, SceneRenderer::kMaxWidth> here{};
    uint8_t* y = picture.y.data();
    std::copy_n(y, w, here.begin());
    // Fixed point: detail x gain / 1024 equals edgeGain x (Y - mean). Sharpness 64 gives a gain of
    // 256, so a centre of 100 with four neighbours of 90 gives a detail of 40 and a new value of
    // 110. The division truncates toward zero.
    const int gain = int(std::lround(edgeGain_ * 256));
    for (uint32_t r = 0; r < h; ++r) {
        uint8_t* line = y + size_t{r} * w;
        // Past an edge the centre row stands in for the missing neighbour, so that neighbour adds
        // nothing to the detail.
        const uint8_t* below = r + 1 < h ? line + w : here.data();
        const uint8_t* up = r > 0 ? above.data() : here.data();
        for (uint32_t x = 0; x < w; ++x) {
            const int left = here[x > 0 ? x - 1 : x];
            const int right = here[x + 1 < w ? x + 1 : x];
            const int centre = here[x];
            const int detail = 4 * centre - left - right - up[x] - below[x];  // 4 x (Y - mean)
            line[x] = uint8_t(std::clamp(centre + (detail * gain) / 1024, 0, 255));
        }
        // The rows are overwritten in place, so the unchanged copy of this row becomes the next
        // row's above, and the next row is saved before it changes.
        above = here;
        if (r + 1 < h) {
            std::copy_n(line + w, w, here.begin());
        }
    }
}

}  // namespace vxcam::sim
