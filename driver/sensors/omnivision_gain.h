#pragma once

#include <cmath>
#include <cstdint>

namespace vxcam::omnivision {

// Global gain register of the OV7648 and OV7630 (0x00 bits 5..0): bits 5..4 select a
// range of x1, x2 or x4, bits 3..0 add steps of 1/16 within it. `x` is already limited
// to 1..7.75. The OV7648 leaves a range only above its threshold, the OV7630 at it.
inline uint16_t GainCode(double x, bool rangeAtThreshold) {
    uint16_t range = 0;
    const bool x4 = rangeAtThreshold ? x >= 3.875 : x > 3.875;
    const bool x2 = rangeAtThreshold ? x >= 1.9375 : x > 1.9375;
    if (x4) {
        range = 0x30;
        x *= 0.25;
    } else if (x2) {
        range = 0x10;
        x *= 0.5;
    }
    const double steps = std::trunc(((x < 1.0 ? 1.0 : x) - 1.0) * 16 + 0.5);
    return uint16_t(range | (uint16_t(steps) & 0x0F));
}

// The gain a register value stands for.
inline double GainOfCode(uint16_t reg) {
    const double range = (reg & 0x30) == 0x30 ? 4.0 : ((reg & 0x30) == 0x10 ? 2.0 : 1.0);
    return range * ((reg & 0x0F) * 0.0625 + 1.0);
}

}  // namespace vxcam::omnivision
