#pragma once

#include <cstdint>
#include <limits>

// Arithmetic the sensor classes' clock and frame-timing code shares.
namespace vxcam::timing {

// A clock count from a double (pixel clock over frame rate, say): truncated toward zero and
// held to 0 .. 2^32 - 1, so that a very low rate cannot overflow the conversion.
inline uint32_t TruncClocks(double x) {
    if (!(x > 0.0)) {
        return 0;
    }
    if (x >= double(std::numeric_limits<uint32_t>::max())) {
        return std::numeric_limits<uint32_t>::max();
    }
    return uint32_t(x);
}

// Clocks a second over clocks a frame; 0.0 when there is no frame to divide by.
inline double Rate(uint32_t clocksPerSecond, uint32_t clocksPerFrame) {
    return clocksPerFrame == 0 ? 0.0 : double(clocksPerSecond) / double(clocksPerFrame);
}

// How long `clocks` cycles of a `hz` clock last; 0.0 without a clock.
inline double Seconds(uint32_t clocks, uint32_t hz) {
    return hz == 0 ? 0.0 : double(clocks) / double(hz);
}

}  // namespace vxcam::timing
