#pragma once

#include <cstdint>

// Frame-timing arithmetic shared by the sensor classes that count exposure in lines
// (OmniVision, ICM105C). Clock and line counts are unsigned 32-bit as the registers and the
// bridge hold them; their products are taken in 32 bits as well.
namespace vxcam::line_timing {

// Seconds taken by `clocks` pixel clocks; 0 without a clock.
inline double SecondsOf(uint32_t clocks, uint32_t pixelClockHz) {
    return pixelClockHz == 0 ? 0.0 : double(clocks) / double(pixelClockHz);
}

// Seconds taken by `lines` lines of `lineClocks` pixel clocks each; 0 without a clock.
inline double Seconds(uint32_t lines, uint32_t lineClocks, uint32_t pixelClockHz) {
    return SecondsOf(lines * lineClocks, pixelClockHz);
}

// Frames a second of `lines` lines of `lineClocks` pixel clocks each; 0 for an empty frame.
inline double Rate(uint32_t pixelClockHz, uint32_t lineClocks, uint32_t lines) {
    const uint32_t clocks = lineClocks * lines;
    return clocks == 0 ? 0.0 : double(pixelClockHz) / double(clocks);
}

// A non-negative count truncated toward zero into 32 bits. Counts past the range (from a
// tiny frame rate) saturate rather than wrap; NaN and negative values give 0.
inline uint32_t Truncate(double x) {
    if (!(x > 0.0)) {
        return 0;
    }
    return x >= 4294967295.0 ? UINT32_MAX : uint32_t(x);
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

}  // namespace vxcam::line_timing
