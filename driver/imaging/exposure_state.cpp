/*
 * Implements automatic exposure. LoadAeSettings stores the raw tuning words, and Configure must
 * follow it: it decodes them through the validating setters and resets the loop counters. Each
 * frame, UpdateMean turns the statistics window sums into a weighted mean luminance, then Step
 * quantises the current exposure to flicker half-periods when indoor. Step then runs hysteresis to
 * decide whether to adjust and, if so, computes the new exposure-gain product in egTarget. Setters
 * that change indoor, flicker rate, low light or backlight raise force, which makes the next
 * automatic Step adjust regardless of hysteresis.
 */
#include "imaging/exposure_state.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "imaging/control_math.h"

namespace vxcam {

using control::fixedPoint;
using control::inClosed;
using control::inverse;
using control::limit;
using control::saturatingAdd;
using control::signedWord;
using control::truncToInt;

namespace {

// Tuning-word positions.
enum Word : uint32_t {
    kAuto = 0,
    kIndoor = 1,
    kFlicker = 2,
    kMinPeriods = 3,
    kTarget = 4,
    kHighRatio = 5,
    kLowRatio = 6,
    kStepMin = 7,
    kStepGrowth = 8,
    kStepDecay = 9,
    kMinEG = 10,
    kMaxEG = 11,
    kKeepGain = 12,
    kLowLight = 13,
    kMaxEGLowLight = 14,
    kKeepGainLowLight = 15,
    kFlag16 = 16,
    kHoldDark = 17,
    kMaxFactor = 18,
    kMinFactor = 19,
    kHoldBright = 20,
    // Weight words 21..24 (and 26..29) become w[0]..w[3]. UpdateMean applies w[0] to window 4,
    // w[1] to window 1, w[2] to window 7 and w[3] to windows 3 and 5.
    kWeights = 21,  // 21..24
    kBacklight = 25,
    kWeightsBacklight = 26,  // 26..29
    kTargetBacklight = 30,
};

constexpr double kMaxLuma = 255.0;
constexpr double kMaxWeight = 100.0;
// Margins of the half-period quantisation: an exposure just short of k half-periods counts
// as k, and a step up or down moves by a little more than one half-period.
constexpr double kPeriodMargin = 1.02;
constexpr double kShrinkMargin = 0.98;
// The step weight grows while the luminance is outside target / 1.4 .. target x 1.4.
constexpr double kFarAbove = 1.4;
// The reciprocal of kFarAbove.
constexpr double kFarBelow = 0.7142857142857143;
// Darkest mean luminance the product is scaled from: a black frame (all sums zero) asks for
// the largest correction the limits allow instead of dividing by zero.
constexpr double kDarkestLuma = 0.5;
// Caps the manual exposure derived when auto exposure is switched off, in units of kManualUnit.
constexpr int32_t kManualPeriodsMax = 30;

// NaN fails inClosed, so a NaN weight is refused too.
bool validWeights(const ExposureState::Weights& w) {
    return std::all_of(w.begin(), w.end(), [](double x) { return inClosed(x, 0.0, kMaxWeight); });
}

ExposureState::Weights weightsAt(const std::array<uint32_t, ExposureState::kTuningWords>& t,
                                 uint32_t first) {
    // Example: a word of 5000 gives a weight of 0.5.
    return {fixedPoint(t[first]), fixedPoint(t[first + 1]), fixedPoint(t[first + 2]),
            fixedPoint(t[first + 3])};
}

// Half-periods of 1/rate seconds in exposure time t, with the quantisation margin.
int32_t halfPeriods(double t, int32_t rate) {
    // Example at rate 100: t = 0.0099 gives 1.0098, counted as 1 half-period, and t = 0.03 gives
    // 3.06, counted as 3.
    return truncToInt(t * kPeriodMargin * static_cast<double>(rate));
}

// Exposure inputs from the sensor: anything but a finite non-negative value counts as 0.
double sane(double x) { return std::isfinite(x) && x > 0.0 ? x : 0.0; }

}  // namespace

void ExposureState::LoadAeSettings(const uint32_t (&words)[kTuningWords]) {
    std::copy(std::begin(words), std::end(words), table_.begin());
}

// ---------------------------------------------------------------------------------------
// Setters

bool ExposureState::SetAutoExposure(bool on) {
    // Only on an auto-to-manual change. flickerRate x quantTime equals the half-period count k of
    // the last Step, so the manual exposure becomes min(k, 30) units.
    if (m_.autoExposure && !on) {
        m_.manualUnit = kManualUnit;
        const double periods = static_cast<double>(m_.flickerRate) * m_.quantTime;
        m_.manualExposure = std::min(truncToInt(periods), kManualPeriodsMax) * kManualUnit;
    }
    m_.autoExposure = on;
    return true;
}

bool ExposureState::SetIndoor(bool on) {
    // force is sticky: a setter can raise it but never clears it; only an automatic Step does.
    m_.force = m_.force || on != m_.indoor;
    m_.indoor = on;
    return true;
}

bool ExposureState::SetFlickerRate(int32_t rate) {
    if (rate != 100 && rate != 120) {
        return false;
    }
    m_.force = m_.force || rate != m_.flickerRate;
    m_.flickerRate = rate;
    return true;
}

bool ExposureState::SetTarget(double target) {
    if (!inClosed(target, 0.0, kMaxLuma)) {
        return false;
    }
    m_.target = target;
    return true;
}

bool ExposureState::SetTargetBacklight(double target) {
    if (!inClosed(target, 0.0, kMaxLuma)) {
        return false;
    }
    m_.targetBacklight = target;
    return true;
}

bool ExposureState::SetBandRatios(double high, double low) {
    // The high ratio must lie in 1..1.5 and the low ratio in 0.5..1; a rejected pair leaves both
    // old values.
    if (!inClosed(high, 1.0, 1.5) || !inClosed(low, 0.5, 1.0)) {
        return false;
    }
    m_.highRatio = high;
    m_.lowRatio = low;
    return true;
}

bool ExposureState::SetStepParameters(double stepMin, double stepGrowth, double stepDecay) {
    if (!inClosed(stepMin, 0.0, 1.0) || !inClosed(stepGrowth, 1.0, 2.0) ||
        !inClosed(stepDecay, 0.5, 1.0)) {
        return false;
    }
    m_.stepMin = stepMin;
    m_.stepGrowth = stepGrowth;
    m_.stepDecay = stepDecay;
    return true;
}

bool ExposureState::SetEGLimits(double minEG, double maxEG, double maxEGLowLight) {
    // A product limit of zero would hold the exposure at zero for good (every step scales
    // the current product), and an infinite one would let it run away.
    if (!std::isfinite(minEG) || !std::isfinite(maxEG) || !std::isfinite(maxEGLowLight) ||
        !(minEG > 0.0) || !(maxEG > minEG) || !(maxEGLowLight > minEG)) {
        return false;
    }
    m_.minEG = minEG;
    m_.maxEG = maxEG;
    m_.maxEGLowLight = maxEGLowLight;
    return true;
}

bool ExposureState::SetFlags(bool keepGain, bool keepGainLowLight, bool flag16) {
    m_.keepGain = keepGain;
    m_.keepGainLowLight = keepGainLowLight;
    m_.flag16 = flag16;
    return true;
}

bool ExposureState::SetLowLight(bool on) {
    m_.force = m_.force || on != m_.lowLight;
    m_.lowLight = on;
    return true;
}

bool ExposureState::SetWeights(const Weights& w) {
    if (!validWeights(w)) {
        return false;
    }
    m_.weights = w;
    return true;
}

bool ExposureState::SetBacklight(bool on) {
    m_.force = m_.force || on != m_.backlight;
    m_.backlight = on;
    return true;
}

bool ExposureState::SetWeightsBacklight(const Weights& w) {
    if (!validWeights(w)) {
        return false;
    }
    m_.weightsBacklight = w;
    return true;
}

bool ExposureState::SetManualExposure(int32_t value) {
    // The value is clamped rather than refused, so this setter never fails.
    m_.manualExposure = std::clamp(value, 0, 255);
    if (!m_.autoExposure) {
        m_.manualPending = true;
    }
    return true;
}

bool ExposureState::SetWindowPixels(int32_t pixels) {
    if (pixels <= 0) {
        return false;
    }
    m_.windowPixels = pixels;
    return true;
}

// ---------------------------------------------------------------------------------------
// Configuration

bool ExposureState::Configure() {
    const auto& t = table_;
    // Words without a setter. At least one half-period: an exposure of none is no exposure.
    m_.minPeriods = std::max(signedWord(t[kMinPeriods]), 1);
    m_.holdDark = signedWord(t[kHoldDark]);
    m_.holdBright = signedWord(t[kHoldBright]);
    m_.maxFactor = fixedPoint(t[kMaxFactor]);
    m_.minFactor = fixedPoint(t[kMinFactor]);

    // Every setter runs, left to right, even after one fails; a rejected value keeps the field's
    // previous setting. A zero product-limit word becomes NaN and is refused by SetEGLimits.
    const bool results[] = {
        SetAutoExposure(t[kAuto] != 0),
        SetIndoor(t[kIndoor] != 0),
        SetFlickerRate(signedWord(t[kFlicker])),
        SetTarget(fixedPoint(t[kTarget])),
        SetTargetBacklight(fixedPoint(t[kTargetBacklight])),
        SetBandRatios(fixedPoint(t[kHighRatio]), fixedPoint(t[kLowRatio])),
        SetStepParameters(fixedPoint(t[kStepMin]), fixedPoint(t[kStepGrowth]),
                          fixedPoint(t[kStepDecay])),
        SetEGLimits(inverse(t[kMinEG]), inverse(t[kMaxEG]), inverse(t[kMaxEGLowLight])),
        SetFlags(t[kKeepGain] != 0, t[kKeepGainLowLight] != 0, t[kFlag16] != 0),
        SetLowLight(t[kLowLight] != 0),
        SetWeights(weightsAt(t, kWeights)),
        SetBacklight(t[kBacklight] != 0),
        SetWeightsBacklight(weightsAt(t, kWeightsBacklight)),
    };

    // Resets the loop so the first automatic Step adjusts from the smallest step weight.
    m_.stepWeight = m_.stepMin;
    m_.darkCount = 0;
    m_.brightCount = 0;
    m_.changed = true;
    m_.force = true;
    m_.adjusting = true;
    m_.lastAuto = m_.autoExposure;
    // Overwrites the value SetAutoExposure may have just derived.
    m_.manualExposure = 3 * kManualUnit;
    // True only if every setter accepted its word.
    return std::all_of(std::begin(results), std::end(results), [](bool r) { return r; });
}

// ---------------------------------------------------------------------------------------
// Per frame

void ExposureState::UpdateMean() {
    // Without a window size, meanY keeps its previous value.
    if (m_.windowPixels <= 0) {
        return;
    }
    const Weights& w = m_.backlight ? m_.weightsBacklight : m_.weights;
    double s[FrameStatistics::kWindows];
    for (size_t i = 0; i < FrameStatistics::kWindows; ++i) {
        s[i] = static_cast<double>(statistics_.aeSum[i]);
    }
    // Windows 0, 2, 6 and 8 always weigh 1.
    const double sum = 1.0 * (s[0] + s[2] + s[6] + s[8]) + w[3] * (s[3] + s[5]) + w[2] * s[7] +
                       w[1] * s[1] + w[0] * s[4];
    // Weights are non-negative, so the divisor is at least 4 and never zero.
    const double weight = 4.0 + 2.0 * w[3] + w[2] + w[1] + w[0];  // at least 4
    // Example: all weights 0, every window sum 1000 and 288000 window pixels give 4000 x 32 / 4 x
    // 9 / 288000 = 1.0.
    m_.meanY = sum * 32.0 / weight * 9.0 / static_cast<double>(m_.windowPixels);
}

bool ExposureState::hysteresis(double y, double target) {
    if (m_.force) {
        m_.adjusting = true;
        return true;
    }
    if (m_.adjusting) {
        // While adjusting, stops only once y is strictly inside lowRatio..highRatio of the target,
        // and clears both counters.
        if (m_.lowRatio * target < y && y < m_.highRatio * target) {
            m_.adjusting = false;
            m_.darkCount = 0;
            m_.brightCount = 0;
        }
        return m_.adjusting;
    }
    // Once settled, the band is wider: with high 1.2, low 0.8 and target 100, only y above 140 or
    // below 60 counts. Bright frames count by 2 and dark ones by 1, so with equal holds brightness
    // restarts adjustment in about half the frames. Example: holdDark 3 needs 4 dark frames in a
    // row.
    if (y > (2.0 * m_.highRatio - 1.0) * target) {
        m_.brightCount = saturatingAdd(m_.brightCount, 2);
        m_.darkCount = 0;
    } else if (y < (2.0 * m_.lowRatio - 1.0) * target) {
        m_.darkCount = saturatingAdd(m_.darkCount, 1);
        m_.brightCount = 0;
    } else {
        m_.darkCount = 0;
        m_.brightCount = 0;
    }
    m_.adjusting = m_.darkCount > m_.holdDark || m_.brightCount > m_.holdBright;
    return m_.adjusting;
}

double ExposureState::newProduct(double t, double eg, double y, double target) const {
    const double maxEG = MaxEG();
    // A black frame divides by 0.5 instead of zero, asking for the largest correction the limits
    // permit.
    const double luma = std::max(y, kDarkestLuma);
    // smoothedY lies between y and the target, so this ratio is a partial step towards the target.
    const double partial = m_.smoothedY / luma;
    // Outdoors there is no flicker quantisation: the product is scaled and limited directly.
    if (!m_.indoor) {
        return limit(eg * partial, m_.minEG, maxEG);
    }

    const double rate = static_cast<double>(m_.flickerRate);
    const double gain = t > 0.0 ? eg / t : 1.0;
    const int32_t k = halfPeriods(t, m_.flickerRate);
    const double kd = static_cast<double>(k);
    const double full = target / luma;
    double factor = 0.0;
    if (y < target) {
        // At least one half-period more, unless the full correction needs less.
        const double f = k > 0 ? std::min((kd + 1.0) / kd * kPeriodMargin, full) : full;
        factor = std::max(partial, f);
    } else {
        // At least one half-period less while above the fewest allowed, unless the full
        // correction needs less.
        const double f = std::max(k > m_.minPeriods ? (kd - 1.0) / kd * kShrinkMargin : 1.0, full);
        factor = std::min(partial, f);
    }
    factor = limit(factor, m_.minFactor, m_.maxFactor);
    double x = limit(factor * eg, m_.minEG, maxEG);
    // Example: k2 = 4 at rate 100 gives y2 = 4 x 1.02 / 100 = 0.0408 s.
    const int32_t k2 = std::max(halfPeriods(x, m_.flickerRate), m_.minPeriods);
    const double y2 = static_cast<double>(k2) * kPeriodMargin / rate;
    // With keep-gain, a change of half-period count keeps the old gain and moves only the time.
    if (KeepGain() && k2 != k) {
        x = y2 * gain;
    }
    // The product never falls below y2, the product of the quantised time at gain 1.
    return std::max(x, y2);
}

void ExposureState::updateStepWeight(double y, double target) {
    if (!m_.adjusting) {
        m_.stepWeight = m_.stepMin;
    } else if (y > kFarAbove * target || y < kFarBelow * target) {
        // Example: with stepMin 0.1 and growth 1.5, the weight goes 0.1, 0.15, 0.225 and so on, up
        // to 1.
        m_.stepWeight = std::min(m_.stepGrowth * m_.stepWeight, 1.0);
    } else {
        m_.stepWeight = std::max(m_.stepDecay * m_.stepWeight, m_.stepMin);
    }
}

void ExposureState::Step(double exposureTime, double exposureGain) {
    // The sensor's values are sanitised before use, so NaN or negative inputs count as 0.
    const double t = sane(exposureTime);
    const double eg = sane(exposureGain);

    // The product after quantisation of the current exposure time.
    if (m_.indoor) {
        const double gain = t > 0.0 ? eg / t : 1.0;
        // Example: t = 0.03 at rate 100 gives 3 half-periods and quantTime 0.03.
        m_.quantTime = static_cast<double>(halfPeriods(t, m_.flickerRate)) /
                       static_cast<double>(m_.flickerRate);
        m_.quantEG = gain * m_.quantTime;
    } else {
        m_.quantTime = t;
        m_.quantEG = eg;
    }

    if (m_.autoExposure) {
        const double target = activeTarget();
        const double y = m_.meanY;
        // Not adjusting: egTarget keeps its previous value and the frame reports no change.
        if (!hysteresis(y, target)) {
            m_.changed = false;
        } else {
            // Example: stepWeight 0.2, y 50 and target 100 give 60, so partial = 60 / 50 = 1.2.
            m_.smoothedY = (1.0 - m_.stepWeight) * y + m_.stepWeight * target;
            const double x = newProduct(t, eg, y, target);
            if (m_.force) {
                m_.changed = true;
            } else if (x == m_.egTarget) {
                m_.changed = false;
                m_.adjusting = false;
            } else {
                m_.changed = true;
            }
            m_.egTarget = x;
        }
        // Cleared only on an automatic step, so a force raised while auto is off waits for auto to
        // return.
        m_.force = false;
        updateStepWeight(y, target);
    }
    m_.lastAuto = m_.autoExposure;
}

}  // namespace vxcam
