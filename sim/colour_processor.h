#pragma once

#include <array>
#include <cstdint>

#include "bridge_colour_registers.h"
#include "picture422.h"

namespace vxcam::sim {

// The bridge's colour processing after the digital gains, as its registers set it: the
// gamma curve on each of R, G and B, the colour matrix with its offsets to YCbCr, and the
// edge gain on the luminance.
class ColourProcessor {
public:
    explicit ColourProcessor(const BridgeColourRegisters& registers);

    // The curve's output for a linear level 0..255, interpolated between its 17 points.
    double gammaCode(double level) const;
    // Y, Cb and Cr of gamma-coded R, G, B, limited to 0..255.
    uint8_t luma(double r, double g, double b) const;
    uint8_t blueDifference(double r, double g, double b) const;
    uint8_t redDifference(double r, double g, double b) const;
    // Adds the edge gain x (Y - mean of its four neighbours) to every luminance sample; a
    // sharpness of 0 leaves the picture as it is.
    void sharpen(Picture422& picture) const;

private:
    double row(int r, double red, double green, double blue) const;

    std::array<double, 17> points_{};
    std::array<double, 9> matrix_{};  // in units of 1
    std::array<double, 3> offset_{};  // Cb and Cr with their 128 bias
    double edgeGain_ = 0;
};

}  // namespace vxcam::sim
