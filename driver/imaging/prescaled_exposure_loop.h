#pragma once

#include "imaging/camera_controller.h"
#include "imaging/periodic_exposure_loop.h"
#include "sensors/timing_arithmetic.h"

namespace vxcam {

// What the OV7648 and OV7630 loops share: the chip's prescaler step d clocks the pixels at
// the sensor clock / (2d + 2), and a flicker half-period is counted in whole lines.
template <typename SensorClass>
class PrescaledExposureLoop : public ExposureLoopOf<SensorClass> {
protected:
    using Loop = PeriodicExposureLoop;
    using ExposureLoopOf<SensorClass>::ExposureLoopOf;

    uint32_t ClockAt(Loop::Frame& f, int32_t d) const override {
        return d < 0 ? 0 : f.camera.Bridge()->SensorClockHz() / (2 * uint32_t(d) + 2);
    }
    int32_t UnitsPerHalfPeriod(const Loop::Timing& t, int32_t n) const override {
        return int32_t(timing::TruncClocks(1.0 / t.lineTime / double(n)));
    }
};

}  // namespace vxcam
