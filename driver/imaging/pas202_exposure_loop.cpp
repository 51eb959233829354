// The exposure loop of the PAS202: exposure in pixel clocks, the pixel clock the master clock
// divided by the chip's divider (0x02), and every write taking effect with the latch bit
// (0x11 bit 0). No manual branch.
#include "imaging/class_exposure_loops.h"
#include "imaging/periodic_exposure_loop.h"
#include "sensors/pas202_sensor.h"
#include "sensors/timing_arithmetic.h"

namespace vxcam {

namespace {

using timing::TruncClocks;

constexpr int32_t kExposureOptions = 2;
constexpr int32_t kGainOptions = 4;
constexpr int32_t kLatchOptions = 5;
constexpr uint32_t kDividerSteps = 64;

class PAS202Loop final : public ExposureLoopOf<SensorPAS202> {
public:
    constexpr PAS202Loop()
        : ExposureLoopOf({.unit = Unit::PixelClocks,
                          .dividerAt = DividerAt::Sensor,
                          .dividerField = pas202::kDivider,
                          .dividerSteps = kDividerSteps,
                          .exposureOptions = kExposureOptions,
                          .gainOptions = kGainOptions,
                          .colour = {.waitForSettled = false,
                                     .greyOptions = kGainOptions,
                                     .manualOptions = serial_options::kColourGains}}) {}

private:
    // Sensor clock / d.
    uint32_t ClockAt(Frame& f, int32_t d) const override {
        return d <= 0 ? 0 : f.camera.Bridge()->SensorClockHz() / uint32_t(d);
    }
    int32_t UnitsPerHalfPeriod(const Timing& t, int32_t n) const override {
        return int32_t(TruncClocks(double(t.clock) / double(n)));
    }
    uint32_t ExposureForHalfPeriods(const Timing& t, int32_t j, int32_t n) const override {
        return TruncClocks(double(j) / double(n) * double(t.clock));
    }

    // Divider and exposure only when one of them changes, latched with the exposure's
    // options; the gain always, latched with the gain's.
    void WriteAutomatic(Frame& f, const Timing& t, uint32_t exposure,
                        double gain) const override {
        uint16_t divider = 0;
        f.sensor.ReadField(pas202::kDivider, divider, false);
        if (divider != uint16_t(t.divider) || exposure != f.state.appliedExposure) {
            WriteDivider(f, t.divider);
            f.sensor.SetExposure(exposure, kExposureOptions);
            f.sensor.WriteField(pas202::kLatch, 1, kExposureOptions);
        }
        f.sensor.SetGain(gain, kGainOptions);
        f.sensor.WriteField(pas202::kLatch, 1, kLatchOptions);
    }
    void AfterGreyGains(Frame& f) const override {
        f.sensor.WriteField(pas202::kLatch, 1, kLatchOptions);
    }
};

const PAS202Loop kPAS202{};

}  // namespace

const ExposureLoop* PAS202ExposureLoop() { return &kPAS202; }

}  // namespace vxcam
