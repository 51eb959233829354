#pragma once

#include <array>
#include <cstdint>

namespace vxcam {

// The bridge's per-sensor tuning table: the registry values "ASIC0000" .. "ASIC0042" as
// read. Fixed-point entries hold the value times 10,000.
struct AsicTuning {
    static constexpr uint32_t kCount = 43;

    // Positions with a meaning of their own elsewhere in the driver.
    static constexpr uint32_t kBandwidthIndex = 0;
    static constexpr uint32_t kSerialClock = 1;
    static constexpr uint32_t kClockMode = 32;
    static constexpr uint32_t kFlag34 = 34;

    std::array<uint32_t, kCount> values{};
};

}  // namespace vxcam
