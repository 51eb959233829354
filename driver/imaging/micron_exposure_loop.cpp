// The exposure loops of the MI0360 (and MI0360B) and MT9V111: exposure in lines, a manual
// branch, and the white balance stepped and applied with the exposure at every period start,
// since their global gain reaches the chip only with the colour gains.
#include "imaging/class_exposure_loops.h"
#include "imaging/periodic_exposure_loop.h"
#include "sensors/mi0360_sensor.h"
#include "sensors/mt9v111_sensor.h"

namespace vxcam {

namespace {

using Loop = PeriodicExposureLoop;

// Register 0x07 bit 0, set while the period start's registers are written and cleared
// after them.
constexpr uint32_t kPeriodMark = sensor_text::bitOf(mi0360::kFields, 0x07, 0);
static_assert(kPeriodMark == 7);

constexpr Loop::ColourRules kColour = {.withExposureStep = true,
                                       .greyOnlyWhenActive = false,
                                       .greyOptions = serial_options::kNone,
                                       .manualOptions = serial_options::kNone};

// Units of one flicker half-period: clock / (n x line clocks), in integer arithmetic.
int32_t linesPerHalfPeriod(const Loop::Timing& t, int32_t n) {
    const uint64_t perHalfPeriod = uint64_t(uint32_t(n)) * t.lineClocks;
    return int32_t(t.clock / perHalfPeriod);
}

// The MI0360 slows its pixel clock with its prescaler (0x0A): sensor clock / (d + 2).
class MI0360Loop final : public ExposureLoopOf<SensorMI0360> {
public:
    constexpr MI0360Loop()
        : ExposureLoopOf({.unit = Unit::Lines,
                          .dividerAt = DividerAt::Sensor,
                          .dividerField = mi0360::kPrescaler,
                          .dividerSteps = 16,
                          .hasManualBranch = true,
                          .colour = kColour}) {}

private:
    uint32_t ClockAt(Frame& f, int32_t d) const override {
        return d < 0 ? 0 : f.camera.Bridge()->SensorClockHz() / uint32_t(d + 2);
    }
    int32_t UnitsPerHalfPeriod(const Timing& t, int32_t n) const override {
        return linesPerHalfPeriod(t, n);
    }
    void BeginPeriod(Frame& f) const override {
        f.sensor.WriteField(kPeriodMark, 1, serial_options::kNone);
    }
    void EndPeriod(Frame& f) const override {
        f.sensor.WriteField(kPeriodMark, 0, serial_options::kNone);
    }
};

// The MT9V111 keeps its clock: no divider to move; its frame-rate query takes step 2.
class MT9V111Loop final : public ExposureLoopOf<SensorMT9V111> {
public:
    constexpr MT9V111Loop()
        : ExposureLoopOf({.unit = Unit::Lines, .hasManualBranch = true, .colour = kColour}) {}

private:
    static constexpr int32_t kRateStep = 2;

    uint32_t ClockAt(Frame& f, int32_t /*d*/) const override {
        return f.camera.Bridge()->SensorClockHz() >> 1;
    }
    int32_t RateStep(int32_t /*d*/) const override { return kRateStep; }
    int32_t UnitsPerHalfPeriod(const Timing& t, int32_t n) const override {
        return linesPerHalfPeriod(t, n);
    }
};

const MI0360Loop kMI0360{};
const MT9V111Loop kMT9V111{};

}  // namespace

const ExposureLoop* MI0360ExposureLoop() { return &kMI0360; }
const ExposureLoop* MT9V111ExposureLoop() { return &kMT9V111; }

}  // namespace vxcam
