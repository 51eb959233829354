#pragma once

#include "imaging/asic_field_table.h"
#include "imaging/periodic_exposure_loop.h"
#include "sensors/timing_arithmetic.h"

namespace vxcam {

// What the OV7660 and ICM105C loops share: the pixel clock is half the master clock divided
// by the bridge divider, which the divider search moves; exposure is counted in lines; the
// gain goes half-way at the period start and the whole way two frames later, so that
// exposure and gain do not change the picture in the same frame.
template <typename SensorClass>
class BridgeClockedExposureLoop : public ExposureLoopOf<SensorClass> {
public:
    using Loop = PeriodicExposureLoop;

    static constexpr int32_t kExposureOptions = 3;
    static constexpr int32_t kGainOptions = 4;
    static constexpr uint32_t kFullGainCounter = 2;

protected:
    explicit constexpr BridgeClockedExposureLoop(const Loop::ColourRules& colour)
        : ExposureLoopOf<SensorClass>({.unit = Loop::Unit::Lines,
                                       .dividerAt = Loop::DividerAt::Bridge,
                                       .dividerSteps = SensorClass::kDividerSettings,
                                       .searchKeepsFirstDivider = true,
                                       .refreshesApplied = true,
                                       .clearsSkipOutput = true,
                                       .exposureOptions = kExposureOptions,
                                       .gainOptions = kGainOptions,
                                       .colour = colour}) {}

    // The exposure write of the class, after the divider and the half-way gain.
    virtual void WriteExposure(Loop::Frame& f, uint32_t exposure, int32_t unitsPerHalfPeriod)
        const = 0;

    // ((48 or 24 MHz) / d) / 2; 0 for a divider of 0 (no frame rate chosen yet).
    uint32_t ClockAt(Loop::Frame& f, int32_t d) const override {
        if (d <= 0) {
            return 0;
        }
        uint16_t fast = 0;
        f.camera.Bridge()->ReadField(asic_field::kClockSelect48, fast, false);
        const uint32_t master = fast == 1 ? AsicModel::kMasterClockHz : AsicModel::kHalfClockHz;
        return (master / uint32_t(d)) / 2;
    }
    int32_t UnitsPerHalfPeriod(const Loop::Timing& t, int32_t n) const override {
        return int32_t(timing::TruncClocks(1.0 / t.lineTime / double(n) + 0.5));
    }
    void WriteAutomatic(Loop::Frame& f, const Loop::Timing& t, uint32_t exposure,
                        double gain) const override {
        this->WriteDivider(f, t.divider);
        f.sensor.SetGain((gain + f.sensor.AchievedGain()) * 0.5, kGainOptions);
        WriteExposure(f, exposure, f.state.unitsPerHalfPeriod);
    }
    // In every period, automatic exposure or not.
    void EveryFrame(Loop::Frame& f) const override {
        if (f.counter == kFullGainCounter) {
            f.sensor.SetGain(f.state.requestedGain, kGainOptions);
        }
    }
};

}  // namespace vxcam
