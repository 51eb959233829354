#include "imaging/saturation_falloff.h"

#include <algorithm>
#include <cstdint>

#include "imaging/control_math.h"

namespace vxcam {

using control::truncToInt;

std::optional<double> SaturationFalloff::Factor(const ExposureState& exposure,
                                                const AsicModel::Settings& bridge) {
    if (!bridge.falloffEnable) {
        return std::nullopt;
    }
    const ExposureState::Members& v = exposure.Values();
    const double rate = static_cast<double>(v.flickerRate);
    // Integer parts in 64 bits: the tuning values may be anywhere in the i32 range.
    const int64_t e = truncToInt(rate * v.egTarget);
    const int64_t c = int64_t{truncToInt(v.target)} - bridge.falloffRef;
    const int64_t luma = truncToInt(v.meanY);

    double f = 10000.0;
    // The start point is compared unsigned: a negative start never begins the fall-off.
    if (static_cast<uint32_t>(e) > static_cast<uint32_t>(bridge.falloffStart)) {
        f -= static_cast<double>(e - bridge.falloffStart) * static_cast<double>(bridge.falloffSlope);
    }
    const bool atLimit = e >= truncToInt(rate * exposure.MaxEG());
    if (atLimit && luma < c) {
        f -= static_cast<double>(c - luma) * static_cast<double>(bridge.falloffSlope2);
    }
    return std::max(f * 0.0001, bridge.falloffFloor);
}

bool SaturationFalloff::Apply(const ExposureState& exposure, AsicModel& bridge) {
    const std::optional<double> factor = Factor(exposure, bridge.GetSettings());
    return factor.has_value() && bridge.SetSaturationFactor(*factor);
}

}  // namespace vxcam
