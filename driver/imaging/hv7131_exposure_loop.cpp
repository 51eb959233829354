// The exposure loop of the HV7131R and HV7131GP: exposure in pixel clocks, the pixel clock
// slowed by the sensor's power-of-two divider, a manual branch, and transition frames marked
// around an exposure change.
#include "imaging/class_exposure_loops.h"
#include "imaging/periodic_exposure_loop.h"
#include "sensors/hv7131gp_sensor.h"
#include "sensors/hv7131r_sensor.h"

namespace vxcam {

namespace {

using Loop = PeriodicExposureLoop;

// After an exposure change, the picture at counter 2 against the luminance before and the
// one predicted; the picture at counter 3 against the luminance before and at counter 4.
constexpr Loop::TransitionRule kTransitions[] = {
    {3, Loop::History(0), Loop::Predicted()},
    {4, Loop::History(0), Loop::History(4)},
};

constexpr Loop::Profile profileWith(uint32_t dividerField) {
    return {.unit = Loop::Unit::PixelClocks,
            .dividerAt = Loop::DividerAt::Sensor,
            .dividerField = dividerField,
            .dividerSteps = HynixSensor::kDividerSettings,
            .hasManualBranch = true,
            .manualSetsUnits = true,
            .tracksExposureChange = true,
            .clearsSkipOutput = true,
            .exposureOptions = serial_options::kExposure,
            .gainOptions = serial_options::kGain,
            .transitions = kTransitions,
            .colour = {.greyOptions = serial_options::kColourGains,
                       .manualOptions = serial_options::kColourGains}};
}

template <typename SensorClass>
class HynixExposureLoop final : public ExposureLoopOf<SensorClass> {
public:
    explicit constexpr HynixExposureLoop(const Loop::Profile& profile)
        : ExposureLoopOf<SensorClass>(profile) {}

private:
    // The sensor clock halved and divided by 2^d.
    uint32_t ClockAt(Loop::Frame& f, int32_t d) const override {
        if (d < 0 || d >= int32_t(HynixSensor::kDividerSettings)) {
            return 0;
        }
        return f.camera.Bridge()->SensorClockHz() >> (d + 1);
    }
    int32_t UnitsPerHalfPeriod(const Loop::Timing& t, int32_t n) const override {
        return int32_t(t.clock / uint32_t(n));
    }
};

const HynixExposureLoop<SensorHV7131R> kHV7131R{profileWith(hv7131r::kClockDivider)};
const HynixExposureLoop<SensorHV7131GP> kHV7131GP{profileWith(hv7131gp::kClockDivider)};

}  // namespace

const ExposureLoop* HV7131RExposureLoop() { return &kHV7131R; }
const ExposureLoop* HV7131GPExposureLoop() { return &kHV7131GP; }

}  // namespace vxcam
