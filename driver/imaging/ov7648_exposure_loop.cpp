// The exposure loop of the OV7648: exposure in lines, the pixel clock slowed by the chip's
// prescaler, no manual branch, and transition frames marked around an exposure change.
#include "imaging/class_exposure_loops.h"
#include "imaging/periodic_exposure_loop.h"
#include "imaging/prescaled_exposure_loop.h"
#include "sensors/ov7648_sensor.h"

namespace vxcam {

namespace {

using Loop = PeriodicExposureLoop;

constexpr int32_t kExposureOptions = 2;
constexpr int32_t kGainOptions = 4;

// After an exposure change: the picture at counter 1 against the luminance before and the one
// predicted; those at counters 2 and 3 against counter 1 and the counter after them.
constexpr Loop::TransitionRule kTransitions[] = {
    {2, Loop::History(0), Loop::Predicted()},
    {3, Loop::History(1), Loop::History(3)},
    {4, Loop::History(1), Loop::History(4)},
};

class OV7648Loop final : public PrescaledExposureLoop<SensorOV7648> {
public:
    constexpr OV7648Loop()
        : PrescaledExposureLoop({.unit = Unit::Lines,
                                 .dividerAt = DividerAt::Sensor,
                                 .dividerField = ov7648::kPrescaler,
                                 .dividerSteps = SensorOV7648::kPrescalerSettings,
                                 .tracksExposureChange = true,
                                 .clearsSkipOutput = true,
                                 .exposureOptions = kExposureOptions,
                                 .gainOptions = kGainOptions,
                                 .transitions = kTransitions,
                                 .colour = {.greyOptions = serial_options::kColourGains,
                                            .manualOptions = serial_options::kColourGains}}) {}
};

const OV7648Loop kOV7648{};

}  // namespace

const ExposureLoop* OV7648ExposureLoop() { return &kOV7648; }

}  // namespace vxcam
