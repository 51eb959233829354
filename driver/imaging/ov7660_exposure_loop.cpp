// The exposure loop of the OV7660: the bridge divider sets the pixel clock, the exposure is
// written line-exact (SetExposureExact), the gain in two steps. No manual branch.
#include "imaging/bridge_clocked_exposure_loop.h"
#include "imaging/class_exposure_loops.h"
#include "sensors/ov7660_sensor.h"

namespace vxcam {

namespace {

class OV7660Loop final : public BridgeClockedExposureLoop<SensorOV7660> {
public:
    constexpr OV7660Loop()
        : BridgeClockedExposureLoop({.greyOptions = serial_options::kColourGains,
                                     .manualOptions = serial_options::kColourGains}) {}

private:
    void WriteExposure(Frame& f, uint32_t exposure, int32_t unitsPerHalfPeriod) const override {
        Of(f).SetExposureExact(exposure, unitsPerHalfPeriod, kExposureOptions);
    }
};

const OV7660Loop kOV7660{};

}  // namespace

const ExposureLoop* OV7660ExposureLoop() { return &kOV7660; }

}  // namespace vxcam
