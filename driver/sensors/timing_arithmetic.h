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

// For the classes that count in lines: the clock and line counts are unsigned 32-bit as the
// registers and the bridge hold them, and so are their products.

// Frames a second of `lines` lines of `lineClocks` pixel clocks each; 0.0 for an empty frame.
inline double Rate(uint32_t pixelClockHz, uint32_t lineClocks, uint32_t lines) {
    return Rate(pixelClockHz, lineClocks * lines);
}

// Seconds taken by `lines` lines of `lineClocks` pixel clocks each; 0.0 without a clock.
inline double Seconds(uint32_t lines, uint32_t lineClocks, uint32_t pixelClockHz) {
    return Seconds(lines * lineClocks, pixelClockHz);
}

inline constexpr uint32_t kLastBridgeDivider = 31;

// The bridge divider for a sensor clocked at half the divided master clock: dividers from
// `first` (at least 1) on are taken while `perClock` times their half clock still reaches
// `fps`; the search stops at the first that does not and keeps the one before it (`first`
// when it is the first).
inline uint32_t BridgeDivider(uint32_t masterHz, uint32_t first, double perClock, double fps) {
    uint32_t chosen = first;
    for (uint32_t i = first; i <= kLastBridgeDivider; ++i) {
        const uint32_t halfClock = (masterHz / i) / 2;
        if (halfClock * perClock < fps) {
            break;
        }
        chosen = i;
    }
    return chosen;
}

}  // namespace vxcam::timing
