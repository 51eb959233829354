#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Small arithmetic helpers shared by the per-frame control engines (exposure, white balance,
// saturation fall-off). Control arithmetic is IEEE double; conversions to integers truncate
// toward zero and never see NaN or infinity.
namespace vxcam::control {

// A fixed-point tuning word: value x 0.0001, the word read unsigned.
inline double fixedPoint(uint32_t word) { return static_cast<double>(word) * 0.0001; }

// An inverse tuning word: 10000 / value. A zero word has no inverse; it gives NaN, which
// every range check refuses.
inline double inverse(uint32_t word) {
    return word == 0 ? std::numeric_limits<double>::quiet_NaN() : 10000.0 / static_cast<double>(word);
}

// A signed tuning word: values above the i32 range saturate instead of wrapping.
inline int32_t signedWord(uint32_t word) {
    constexpr uint32_t kMax = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(word > kMax ? kMax : word);
}

// x limited to lo..hi; hi wins when lo > hi, and NaN stays NaN (callers never pass one).
inline double limit(double x, double lo, double hi) {
    const double atLeast = x < lo ? lo : x;
    return atLeast > hi ? hi : atLeast;
}

inline bool inClosed(double x, double lo, double hi) { return lo <= x && x <= hi; }

// Truncation toward zero, saturated to the i32 range; NaN gives 0.
inline int32_t truncToInt(double x) {
    if (std::isnan(x)) {
        return 0;
    }
    constexpr double kLow = static_cast<double>(std::numeric_limits<int32_t>::min());
    constexpr double kHigh = static_cast<double>(std::numeric_limits<int32_t>::max());
    if (x <= kLow) {
        return std::numeric_limits<int32_t>::min();
    }
    if (x >= kHigh) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(x);
}

// Counter increment that stops at the top of the range.
inline int32_t saturatingAdd(int32_t count, int32_t step) {
    return count > std::numeric_limits<int32_t>::max() - step ? std::numeric_limits<int32_t>::max()
                                                              : count + step;
}

}  // namespace vxcam::control
