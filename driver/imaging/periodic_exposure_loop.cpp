/*
 * Runs the shared per-frame exposure loop that sensor-specific loops configure through a profile
 * and virtual hooks. Each frame, Run records the mean luminance for the current period counter and
 * runs the exposure step at counter 0. It then runs the per-frame hook, the transition-frame check
 * and the colour step, and advances the counter modulo the controller's exposure period. The
 * exposure step takes the manual or the automatic branch. Both choose a divider and a timing, turn
 * a time into lines or pixel clocks, and write through overridable hooks. State carried between
 * frames lives in the camera's loop state and mutable state, reached through Frame.
 */
#include "imaging/periodic_exposure_loop.h"

#include <algorithm>

#include "imaging/asic_field_table.h"
#include "imaging/control_math.h"
#include "sensors/timing_arithmetic.h"

namespace vxcam {

using control::truncToInt;
using timing::TruncClocks;

namespace {

// A picture outside the luminances before and after an exposure change by more than this
// share is a transition frame.
constexpr double kTransitionLow = 0.95;
constexpr double kTransitionHigh = 1.05;

}  // namespace

// ---------------------------------------------------------------------------------------
// The frame

void PeriodicExposureLoop::Run(CameraController& camera) const {
    // Without a sensor of this loop's class, the frame is skipped and the counter and history stay
    // as they are.
    Sensor* sensor = ClassSensor(camera);
    if (sensor == nullptr) {
        return;
    }
    Frame f{camera, *sensor, camera.Loop(), camera.MutableState(), camera.Exposure()};
    CameraController::LoopState& loop = f.loop;
    // The slot is this frame's counter before any frame-rate reset, so entry k holds the luminance
    // seen at counter k of the running period. Counters at or past kLumaHistory are not recorded.
    if (loop.periodCounter < CameraController::kLumaHistory) {
        loop.lumaHistory[loop.periodCounter] = f.exposure.Values().meanY;
    }
    if (f.state.frameRateChanged != 0) {
        loop.periodCounter = 0;
    }
    f.counter = loop.periodCounter;
    if (f.counter == 0) {
        ExposureStep(f);
    }
    EveryFrame(f);
    // This is cleared before TransitionCheck, so skipOutput stays set only for a frame the check
    // marks.
    if (profile_.clearsSkipOutput) {
        f.state.skipOutput = 0;
    }
    TransitionCheck(f);
    ColourStep(f);
    // A period below 1 (the controller was never given one) makes every frame a period
    // start rather than a division by 0.
    const int32_t period = camera.ExposurePeriod();
    loop.periodCounter = period > 0 ? (f.counter + 1) % uint32_t(period) : 0;
}

void PeriodicExposureLoop::ExposureStep(Frame& f) const {
    const bool rateChanged = f.state.frameRateChanged != 0;
    const bool balanceWithStep = profile_.colour.withExposureStep;
    // While a frame-rate change is pending, the exposure and white-balance estimates are not
    // stepped, though the branches below still act on the change.
    if (!rateChanged) {
        f.exposure.Step(f.sensor.GetExposureTime(), f.sensor.GetExposureGain());
        if (balanceWithStep) {
            const auto& g = f.state.colourGains;
            f.camera.Step(g[kRed], g[kGreen], g[kBlue]);
        }
    }
    // Cleared at each period start. Only an automatic branch with tracksExposureChange sets it
    // again, and TransitionCheck needs it set.
    f.loop.exposureChanged = false;
    BeginPeriod(f);

    const ExposureState::Members& ae = f.exposure.Values();
    if (!ae.autoExposure) {
        if (profile_.hasManualBranch) {
            if (ae.manualPending || rateChanged) {
                ManualBranch(f);
            }
        } else if (rateChanged) {
            // Nothing here can act on the new frame-rate step while automatic exposure is off;
            // it is taken as seen, so that the period runs on (and with it the colour step)
            // instead of restarting at every frame. The step applies with the next automatic
            // branch.
            f.state.frameRateChanged = 0;
        }
    } else if (ae.changed || rateChanged) {
        f.automaticRan = AutomaticBranch(f);
    } else if (profile_.refreshesApplied) {
        f.state.appliedGain = f.sensor.AchievedGain();
        f.state.appliedExposure = f.sensor.Exposure();
    }

    // This happens inside the BeginPeriod/EndPeriod bracket, so the colour gains go out together
    // with the exposure writes.
    if (balanceWithStep) {
        ApplyColourGains(f);
    }
    EndPeriod(f);
}

// ---------------------------------------------------------------------------------------
// Clocks and divider

int32_t PeriodicExposureLoop::SearchDivider(const Frame& f, double t) const {
    const int32_t first = std::max(f.sensor.FirstDivider(), 0);
    int32_t d = profile_.searchKeepsFirstDivider ? first : 0;
    int32_t skip = f.state.frameRateStep;
    // Walks dividers upward from the first and stops at the first one whose longest exposure
    // exceeds t, after passing over frameRateStep such fits. With step 1 and fits at 2, 3 and 4,
    // it returns 3. If nothing stops the walk, it returns dividerSteps - 1; with no step to try,
    // it returns first or 0, as searchKeepsFirstDivider says.
    for (int32_t i = first; i < int32_t(profile_.dividerSteps); ++i) {
        d = i;
        if (t < MaxExposureTime(f, uint32_t(i))) {
            if (skip <= 0) {
                break;
            }
            --skip;
        }
    }
    return d;
}

bool PeriodicExposureLoop::ChooseTiming(Frame& f, double t, Timing& out) const {
    out.divider = profile_.dividerAt == DividerAt::None ? 0 : SearchDivider(f, t);
    out.rateStep = RateStep(out.divider);
    out.clock = ClockAt(f, out.divider);
    // A clock of 0 from ClockAt means no usable timing, and the caller abandons its branch.
    if (out.clock == 0) {
        return false;
    }
    if (profile_.unit == Unit::Lines) {
        out.lineClocks = f.sensor.GetLineLength();
        if (out.lineClocks == 0) {
            return false;
        }
        out.lineTime = double(out.lineClocks) / double(out.clock);
    }
    return true;
}

// Writes the divider only when the value read back differs, so an unchanged divider causes no
// write.
void PeriodicExposureLoop::WriteDivider(Frame& f, int32_t d) const {
    const uint16_t value = uint16_t(d);
    uint16_t cached = 0;
    switch (profile_.dividerAt) {
    case DividerAt::Sensor:
        f.sensor.ReadField(profile_.dividerField, cached, false);
        if (cached != value) {
            f.sensor.WriteField(profile_.dividerField, value, serial_options::kNone);
        }
        break;
    case DividerAt::Bridge: {
        AsicModel& bridge = *f.camera.Bridge();
        bridge.ReadField(asic_field::kClockDivider, cached, false);
        if (cached != value) {
            bridge.WriteField(asic_field::kClockDivider, value);
        }
        break;
    }
    case DividerAt::None:
        break;
    }
}

uint32_t PeriodicExposureLoop::ExposureForHalfPeriods(const Timing& t, int32_t j,
                                                      int32_t n) const {
    if (profile_.unit == Unit::PixelClocks) {
        // Uses 64-bit integer arithmetic, takes a negative j as 0 and caps the result at
        // UINT32_MAX. For example, j = 2, n = 100 and a 12 MHz clock give 240000 clocks. n must be
        // nonzero, and both branches check it before calling.
        const uint64_t clocks = uint64_t(std::max(j, 0)) * t.clock / uint64_t(n);
        return uint32_t(std::min<uint64_t>(clocks, UINT32_MAX));
    }
    return TruncClocks(double(j) / double(n) / t.lineTime);
}

// ---------------------------------------------------------------------------------------
// Manual and automatic branches

void PeriodicExposureLoop::ManualBranch(Frame& f) const {
    const ExposureState::Members& ae = f.exposure.Values();
    const int32_t n = ae.flickerRate;
    // Without a unit (or a flicker rate) the manual exposure cannot be counted: the sensor
    // keeps its exposure this period.
    if (ae.manualUnit <= 0 || n <= 0) {
        return;
    }
    // Integer division: manualExposure 25 with manualUnit 10 gives 2 half-periods, and the
    // remainder is dropped.
    const int32_t halfPeriods = ae.manualExposure / ae.manualUnit;
    Timing t;
    if (!ChooseTiming(f, double(halfPeriods) / double(n), t)) {
        return;
    }
    const uint32_t exposure = std::max<uint32_t>(ExposureForHalfPeriods(t, halfPeriods, n), 1);
    if (profile_.manualSetsUnits) {
        f.state.unitsPerHalfPeriod = UnitsPerHalfPeriod(t, n);
    }
    WriteDivider(f, t.divider);
    f.sensor.SetExposure(exposure, profile_.exposureOptions);
    // Clears frameRateChanged, so the next frame no longer restarts the period.
    FinishExposureWrite(f);
}

bool PeriodicExposureLoop::AutomaticBranch(Frame& f) const {
    const ExposureState::Members& ae = f.exposure.Values();
    const double e = ae.egTarget;
    const int32_t n = ae.flickerRate;
    Timing t;
    if (n <= 0 || !ChooseTiming(f, e, t)) {
        return false;
    }
    const bool pixelClocks = profile_.unit == Unit::PixelClocks;
    const double clock = double(t.clock);
    const double maxGain = f.sensor.MaxGain();
    const bool keep = f.exposure.KeepGain();

    uint32_t exposure = 0;
    if (ae.indoor) {
        // Whole flicker half-periods; without keeping the gain, fewer of them while the gain
        // they need stays within the sensor's and the frame rate they force stays above the
        // lowest the controller allows.
        const int32_t k = std::max({truncToInt(double(n) * e), 1, ae.minPeriods});
        // With n = 100 and e = 0.034, k is trunc(3.4) = 3 half-periods, raised to at least 1 and
        // to minPeriods.
        exposure = ExposureForHalfPeriods(t, k, n);
        if (!keep) {
            const double minRate = f.camera.LoopFraction() * f.camera.FrameRate();
            // Each step down raises both the gain needed and the frame rate. The walk stops with
            // the previous exposure when the gain would pass maxGain, or with this exposure once
            // the rate reaches minRate; otherwise it ends at minPeriods.
            for (int32_t kk = k; kk >= ae.minPeriods; --kk) {
                if (e / (double(kk) / double(n)) > maxGain) {
                    break;
                }
                exposure = ExposureForHalfPeriods(t, kk, n);
                if (f.sensor.GetFrameRateForExposure(exposure, t.rateStep) >= minRate) {
                    break;
                }
            }
        }
        f.state.unitsPerHalfPeriod = UnitsPerHalfPeriod(t, n);
        if (profile_.tracksExposureChange) {
            // This is compared before Record overwrites requestedExposure, so it detects a change
            // against the previous period's request.
            f.loop.exposureChanged = exposure != f.state.requestedExposure;
        }
    } else {
        if (keep) {
            exposure = pixelClocks ? TruncClocks(e * clock) : TruncClocks(e / t.lineTime);
        } else {
            // The gain a full-frame exposure would need, held to 1.0 .. maxGain (1.0 also when
            // maxGain is below it, so that it is never 0 to divide by).
            const uint32_t frame = pixelClocks ? f.sensor.FrameLengthValue()
                                               : f.sensor.FrameLengthValue() * t.lineClocks;
            if (frame == 0) {
                return false;
            }
            // For example, e = 0.1 with a 12 MHz clock over a 400000-clock frame gives g = 3. The
            // exposure is then e / g, here the whole frame of 400000 clocks.
            const double g = std::max(std::min(e * clock / double(frame), maxGain), 1.0);
            exposure = pixelClocks ? TruncClocks(clock / g * e)
                                   : TruncClocks(1.0 / t.lineTime / g * e);
        }
        f.state.unitsPerHalfPeriod = 1;
    }
    // An exposure of 0 units would ask for an infinite gain: one unit is the least.
    exposure = std::max<uint32_t>(exposure, 1);
    // The gain is the target product divided by the exposure time: in the example above, 1200000 /
    // 400000 = 3.
    const double gain = pixelClocks ? e * clock / double(exposure)
                                    : e / (double(exposure) * t.lineTime);
    Record(f, exposure, gain);
    WriteAutomatic(f, t, exposure, gain);
    FinishAutomatic(f);
    return true;
}

void PeriodicExposureLoop::WriteAutomatic(Frame& f, const Timing& t, uint32_t exposure,
                                          double gain) const {
    WriteDivider(f, t.divider);
    f.sensor.SetExposure(exposure, profile_.exposureOptions);
    f.sensor.SetGain(gain, profile_.gainOptions);
}

// AutomaticBranch calls this before WriteAutomatic, so the applied fields hold the sensor's values
// from before this write and the requested fields hold the new ones.
void PeriodicExposureLoop::Record(Frame& f, uint32_t exposure, double gain) {
    f.state.appliedExposure = f.sensor.Exposure();
    f.state.requestedExposure = exposure;
    f.state.frameLengthSeen = f.sensor.FrameLengthValue();
    f.state.appliedGain = f.sensor.AchievedGain();
    f.state.requestedGain = gain;
}

void PeriodicExposureLoop::FinishExposureWrite(Frame& f) {
    f.state.frameRateNow = f.sensor.GetFrameRate();
    f.state.frameRateChanged = 0;
}

void PeriodicExposureLoop::FinishAutomatic(Frame& f) {
    FinishExposureWrite(f);
    // The luminance once the new product is in force. A product of 0 gives no ratio to scale
    // by: the luminance is expected to stay.
    const ExposureState::Members& ae = f.exposure.Values();
    // For example, meanY 60, quantEG 0.02 and egTarget 0.04 predict 120.
    f.state.predictedY = ae.quantEG > 0.0 ? ae.meanY / ae.quantEG * ae.egTarget : ae.meanY;
}

// ---------------------------------------------------------------------------------------
// Transition frames and colour

double PeriodicExposureLoop::Luma(const Frame& f, const LumaRef& ref) const {
    if (ref.predicted) {
        return f.state.predictedY;
    }
    return ref.index < CameraController::kLumaHistory ? f.loop.lumaHistory[ref.index] : 0.0;
}

void PeriodicExposureLoop::TransitionCheck(Frame& f) const {
    // Runs only after an automatic change in this period, and only on counters 1 through
    // kLumaHistory.
    if (!f.loop.exposureChanged || f.counter == 0 ||
        f.counter > CameraController::kLumaHistory) {
        return;
    }
    // h is the luminance stored at the start of the previous frame of this period.
    const double h = f.loop.lumaHistory[f.counter - 1];
    for (const TransitionRule& rule : profile_.transitions) {
        if (rule.counter != f.counter) {
            continue;
        }
        const double a = Luma(f, rule.a);
        const double b = Luma(f, rule.b);
        const bool outside =
            h < kTransitionLow * std::min(a, b) || h > kTransitionHigh * std::max(a, b);
        // Equal references never mark a frame. With a = 100 and b = 120, an h below 95 or above
        // 126 sets skipOutput.
        if (a != b && outside) {
            f.state.skipOutput = 1;
        }
    }
}

void PeriodicExposureLoop::ColourStep(Frame& f) const {
    const ColourRules& rules = profile_.colour;
    if (rules.withExposureStep) {
        return;  // stepped and applied with the exposure step
    }
    const ExposureState::Members& ae = f.exposure.Values();
    // Steps the white balance once per period start. The step is skipped on a frame-rate change
    // and, with waitForSettled, while the exposure is still adjusting.
    if (f.counter == 0 && f.state.frameRateChanged == 0 &&
        (!rules.waitForSettled || !ae.adjusting)) {
        const auto& g = f.state.colourGains;
        f.camera.Step(g[kRed], g[kGreen], g[kBlue]);
    }
    const bool settled = !rules.waitForSettled || (!ae.adjusting && ae.darkCount == 0);
    // Applies the colour gains at counter 1 once settled. With applyAfterAutomatic, it also
    // applies them on a period start whose automatic branch ran; automaticRan is set only by
    // ExposureStep, which runs only at counter 0.
    if ((f.counter == 1 && settled) || (rules.applyAfterAutomatic && f.automaticRan)) {
        ApplyColourGains(f);
    }
}

void PeriodicExposureLoop::ApplyColourGains(Frame& f) const {
    const ColourRules& rules = profile_.colour;
    const WhiteBalanceEngine::Members& wb = f.camera.Values();
    if (wb.enabled) {
        if (!rules.greyOnlyWhenActive || wb.greyActive) {
            f.sensor.SetColourGains(wb.greyGain.r, wb.greyGain.g, wb.greyGain.b,
                                    rules.greyOptions);
            AfterGreyGains(f);
        }
    } else {
        f.sensor.SetColourGains(wb.manualGain.r, wb.manualGain.g, wb.manualGain.b,
                                rules.manualOptions);
    }
    // The gains are read back from the sensor, so the next white-balance step starts from the
    // gains actually in force.
    f.state.colourGains = {f.sensor.ColourGain(kRed), f.sensor.ColourGain(kGreen),
                           f.sensor.ColourGain(kBlue)};
    if (wb.enabled && wb.whiteActive) {
        f.camera.Bridge()->SetDynamicGains(wb.whiteTarget.r, wb.whiteTarget.g, wb.whiteTarget.b);
    }
}

}  // namespace vxcam
