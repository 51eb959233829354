// The exposure loop of the ICM105C: the bridge divider sets the pixel clock, the exposure
// lengthens the frame when it needs to (SetExposureAndFrame), the gain goes in two steps. Its
// global gain reaches the chip only with the colour gains, so a period start that moved the
// exposure also applies them. No manual branch.
#include "imaging/bridge_clocked_exposure_loop.h"
#include "imaging/class_exposure_loops.h"
#include "sensors/icm105c_sensor.h"

namespace vxcam {

namespace {

class ICM105CLoop final : public BridgeClockedExposureLoop<SensorICM105C> {
public:
    constexpr ICM105CLoop()
        : BridgeClockedExposureLoop({.applyAfterAutomatic = true,
                                     .greyOnlyWhenActive = false,
                                     .greyOptions = serial_options::kColourGains,
                                     .manualOptions = serial_options::kColourGains}) {}

private:
    void WriteExposure(Frame& f, uint32_t exposure, int32_t /*unitsPerHalfPeriod*/)
        const override {
        Of(f).SetExposureAndFrame(exposure);
    }
};

const ICM105CLoop kICM105C{};

}  // namespace

const ExposureLoop* ICM105CExposureLoop() { return &kICM105C; }

}  // namespace vxcam
