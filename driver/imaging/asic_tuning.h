#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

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

    // From the registry words as the parameter tables keep them.
    static AsicTuning FromWords(const uint32_t (&words)[kCount]) {
        AsicTuning tuning;
        std::copy(std::begin(words), std::end(words), tuning.values.begin());
        return tuning;
    }
};

}  // namespace vxcam
