#pragma once

#include <array>
#include <cstdint>

#include "imaging/frame_statistics.h"

namespace vxcam {

class AsicModel;

// Automatic white balance: turns the trailer's colour sums into red and blue gain
// corrections, toward the colour of the pixels the bridge's white-region detector singled
// out or, when the picture as a whole is too far from grey to trust that region, toward a
// grey world. The camera controller derives from it and programs the detector through the
// three virtual slots; the base versions refuse.
//
// The 26 tuning words "AWB0000".."AWB0025" are taken by LoadAwbSettings: the enable flag and
// the manual gains at once, the rest at Configure through their setters, so that a refused
// word leaves the value before it in force. Runs on one thread at a time; never allocates.
class WhiteBalanceEngine {
public:
    static constexpr uint32_t kTuningWords = 26;

    struct Gains {
        double r = 0.0;
        double g = 0.0;
        double b = 0.0;
        bool operator==(const Gains&) const = default;
    };

    // The signed bounds of one limits group, -128..127 each.
    using Limits = std::array<int32_t, 4>;

    struct Members {
        bool enabled = false;
        double speed = 0.0;  // weight of the grey-world correction per step, 0 < speed <= 1
        Gains manualGain;    // used while automatic white balance is off
        double whiteRMax = 0.0;  // limits of the white-region corrections
        double whiteRMin = 0.0;
        double whiteBMax = 0.0;
        double whiteBMin = 0.0;
        double regionAngle = 0.0;  // white-region detector set-up, degrees and bounds
        int32_t regionA = 0;
        int32_t regionB = 0;
        int32_t regionC = 0;
        int32_t regionD = 0;
        Limits limits1{};
        Limits limits2{};
        double greyRHigh = 0.0;  // picture-wide ratios inside which the white region is trusted
        double greyRLow = 0.0;
        double greyBHigh = 0.0;
        double greyBLow = 0.0;

        double pictureRatioR = 0.0;  // G/R and G/B of the whole picture, 0.5..2.0
        double pictureRatioB = 0.0;
        double whiteRatioR = 0.0;    // smoothed G/R and G/B of the white region
        double whiteRatioB = 0.0;
        Gains currentGain;           // gains passed to the last step
        Gains greyGain;              // proposed by the grey-world branch
        Gains whiteTarget;           // smoothed targets from the white region (G stays 1.0)
        bool greyActive = false;     // which branch the last step took
        bool whiteActive = false;
        bool firstConfigure = true;

        bool operator==(const Members&) const = default;
    };

    // What the last step proposes: the grey-world gains for the sensor's colour gains when
    // greyActive, the white-region targets for the bridge's dynamic gains when whiteActive.
    struct Result {
        bool greyActive = false;
        bool whiteActive = false;
        Gains greyGain;
        Gains whiteTarget;
    };

    explicit WhiteBalanceEngine(const FrameStatistics& statistics) : statistics_(statistics) {}
    virtual ~WhiteBalanceEngine() = default;
    WhiteBalanceEngine(const WhiteBalanceEngine&) = delete;
    WhiteBalanceEngine& operator=(const WhiteBalanceEngine&) = delete;

    // Takes the enable flag and the manual gains (each through its setter) and keeps the
    // other words for the next Configure.
    void LoadAwbSettings(const uint32_t (&words)[kTuningWords]);

    bool SetEnabled(bool on);
    bool SetSpeed(double speed);                 // 0 < speed <= 1.0
    bool SetManualGains(double r, double g, double b);  // each 0 < x <= 4.0
    // Each 0.5 < x < 2.0, max >= min.
    bool SetWhiteLimits(double rMax, double rMin, double bMax, double bMin);
    // Highs 1.0..1.5, lows 0.5..1.0.
    bool SetGreyWindow(double rHigh, double rLow, double bHigh, double bLow);

    // Takes the kept words over (speed, white limits, the detector set-up through the three
    // slots, grey window) and resets the ratios to 1.0; the first time also the gains. The
    // result is the grey window's.
    bool Configure();

    // Every frame: the picture and white-region ratios from the statistics record.
    void UpdateRatios();

    // From the exposure loop, with the gains currently in force. Nothing when disabled (the
    // result then proposes nothing).
    Result Step(double r, double g, double b);

    // Detector slots, in slot order.
    virtual bool SetWhiteRegion(double angle, int32_t a, int32_t b, int32_t c, int32_t d);
    virtual bool SetWhiteLimits1(int32_t p, int32_t q, int32_t r, int32_t s);
    virtual bool SetWhiteLimits2(int32_t p, int32_t q, int32_t r, int32_t s);

    const Members& Values() const { return m_; }

protected:
    // The slots as a derived class implements them on the bridge: check, store, then one
    // WriteList (fields 182..187, 192..195 or 196..199). False when refused or when the
    // transfer failed (the values are stored then).
    bool ProgramWhiteRegion(AsicModel& bridge, double angle, int32_t a, int32_t b, int32_t c,
                            int32_t d);
    bool ProgramWhiteLimits1(AsicModel& bridge, int32_t p, int32_t q, int32_t r, int32_t s);
    bool ProgramWhiteLimits2(AsicModel& bridge, int32_t p, int32_t q, int32_t r, int32_t s);

private:
    bool programLimits(AsicModel& bridge, uint32_t firstField, Limits& stored, const Limits& l);

    const FrameStatistics& statistics_;
    Members m_;
    std::array<uint32_t, kTuningWords> table_{};
};

}  // namespace vxcam
