#pragma once

#include <array>
#include <cstdint>

#include "imaging/frame_statistics.h"

namespace vxcam {

// Automatic exposure: turns the trailer's nine luminance sums into a weighted mean luminance
// every frame and, when the sensor's exposure loop asks, computes the next exposure-gain
// product (seconds) with a hysteresis band, an adaptive step weight and, indoors,
// quantisation of the exposure time to whole mains-flicker half-periods.
//
// The 31 tuning words "AE0000".."AE0030" are taken by LoadAeSettings and come into force at
// Configure, each through its setter, so that a refused word leaves the value before it in
// force. Setters check inclusive ranges; a refused call changes nothing. Runs on one thread
// at a time (the frame-processing thread, or configuration while streaming is off);
// nothing here allocates.
class ExposureState {
public:
    static constexpr uint32_t kTuningWords = 31;
    // Unit of the manual exposure before automatic exposure has first been left.
    static constexpr int32_t kManualUnit = 8;

    using Weights = std::array<double, 4>;  // centre, top-middle, bottom-middle, middle-left/right

    // Everything the exposure loops, the LED control and the saturation fall-off read.
    struct Members {
        bool autoExposure = false;
        bool indoor = false;      // quantise exposure times to whole flicker half-periods
        int32_t flickerRate = 100;  // twice the mains frequency, 100 or 120
        int32_t minPeriods = 1;   // fewest flicker half-periods an exposure may have
        double target = 0.0;      // mean luminance aimed at, 0..255
        double targetBacklight = 0.0;
        double highRatio = 0.0;   // settle band target x lowRatio .. target x highRatio
        double lowRatio = 0.0;
        double maxFactor = 0.0;   // change factor of one quantised step
        double minFactor = 0.0;
        double stepMin = 0.0;
        double stepGrowth = 0.0;
        double stepDecay = 0.0;
        double minEG = 0.0;       // exposure-gain product limits, seconds
        double maxEG = 0.0;
        bool lowLight = false;
        double maxEGLowLight = 0.0;
        bool keepGain = false;
        bool keepGainLowLight = false;
        bool flag16 = false;
        int32_t holdDark = 0;     // dark steps tolerated before adjusting
        int32_t holdBright = 0;   // bright count (2 per bright step) tolerated before adjusting
        Weights weights{};
        bool backlight = false;
        Weights weightsBacklight{};
        int32_t windowPixels = 0;

        double meanY = 0.0;       // weighted mean luminance of the last frame
        double smoothedY = 0.0;   // luminance the last step aimed at
        double quantTime = 0.0;   // exposure time and product of the last step, quantised
        double quantEG = 0.0;
        double egTarget = 0.0;    // exposure-gain product computed by the last step
        double stepWeight = 0.0;
        bool adjusting = false;
        bool changed = false;
        bool force = false;
        int32_t darkCount = 0;
        int32_t brightCount = 0;
        int32_t manualExposure = 0;  // in 1/manualUnit flicker half-periods
        int32_t manualUnit = kManualUnit;
        bool manualPending = false;
        bool lastAuto = false;

        bool operator==(const Members&) const = default;
    };

    explicit ExposureState(const FrameStatistics& statistics) : statistics_(statistics) {}
    ExposureState(const ExposureState&) = delete;
    ExposureState& operator=(const ExposureState&) = delete;

    // Keeps the tuning words for the next Configure.
    void LoadAeSettings(const uint32_t (&words)[kTuningWords]);

    bool SetAutoExposure(bool on);
    bool SetIndoor(bool on);
    bool SetFlickerRate(int32_t rate);  // 100 or 120
    bool SetTarget(double target);      // 0..255
    bool SetTargetBacklight(double target);
    bool SetBandRatios(double high, double low);  // high 1.0..1.5, low 0.5..1.0
    bool SetStepParameters(double stepMin, double stepGrowth, double stepDecay);
    // Finite, min > 0, max > min and maxLowLight > min.
    bool SetEGLimits(double minEG, double maxEG, double maxEGLowLight);
    bool SetFlags(bool keepGain, bool keepGainLowLight, bool flag16);
    bool SetLowLight(bool on);
    bool SetWeights(const Weights& w);  // each 0..100
    bool SetBacklight(bool on);
    bool SetWeightsBacklight(const Weights& w);
    // Limited to 0..255; marks it pending while automatic exposure is off.
    bool SetManualExposure(int32_t value);
    // Pixels of the bridge window (width x height), from the window set-up.
    bool SetWindowPixels(int32_t pixels);

    // Takes the loaded tuning words over and restarts the step state so that the next Step
    // adjusts at once. False when a word was refused by its setter.
    bool Configure();

    // Every frame: meanY from the statistics record. Without a window size it stays as it was.
    void UpdateMean();

    // From the exposure loop: the sensor's current exposure time t (seconds) and
    // exposure-gain product eg. Leaves the new product in egTarget and whether it changed.
    void Step(double exposureTime, double exposureGain);

    // Manual exposure in whole flicker half-periods. The unit is 8 from construction on (not
    // only once automatic exposure has been left), so there is always one to divide by.
    int32_t ManualHalfPeriods() const { return m_.manualExposure / m_.manualUnit; }

    // The product limit in force: maxEGLowLight in low-light mode, else maxEG.
    double MaxEG() const { return m_.lowLight ? m_.maxEGLowLight : m_.maxEG; }
    bool KeepGain() const { return m_.lowLight ? m_.keepGainLowLight : m_.keepGain; }

    const Members& Values() const { return m_; }

private:
    double activeTarget() const { return m_.backlight ? m_.targetBacklight : m_.target; }
    // Updates the hysteresis state; true when the step goes on to adjust.
    bool hysteresis(double y, double target);
    // The new product for luminance y aiming at target, within the limits.
    double newProduct(double t, double eg, double y, double target) const;
    void updateStepWeight(double y, double target);

    const FrameStatistics& statistics_;
    Members m_;
    std::array<uint32_t, kTuningWords> table_{};
};

}  // namespace vxcam
