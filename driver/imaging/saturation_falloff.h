#pragma once

#include <optional>

#include "imaging/asic_model.h"
#include "imaging/exposure_state.h"

namespace vxcam {

// Low-light saturation fall-off, a per-frame step of the camera controller: colour
// saturation is lowered as the exposure-gain product grows past the bridge tuning's start
// point, and further when the exposure is at its limit and the picture still darker than
// the target. Parameters are the bridge model's fall-off settings.
class SaturationFalloff {
public:
    // The saturation factor for the current exposure state; none while the fall-off is off.
    static std::optional<double> Factor(const ExposureState& exposure,
                                        const AsicModel::Settings& bridge);
    // Hands the factor to the bridge model. False when the fall-off is off, or the factor is
    // unchanged or not accepted by the bridge.
    static bool Apply(const ExposureState& exposure, AsicModel& bridge);
};

}  // namespace vxcam
