// Automatic exposure on synthetic statistics. Single steps are checked against values worked
// out by hand from the step rules; sequences against the properties the loop promises:
// convergence into the settle band, the hysteresis band, the product limits, monotonic steps
// and whole flicker half-periods indoors.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

#include "imaging/exposure_state.h"
#include "imaging/frame_statistics.h"

namespace {

using vxcam::ExposureState;
using vxcam::FrameStatistics;

// With 288,000 window pixels a window sum of Y x 1000 means a mean luminance of Y.
constexpr int32_t kWindowPixels = 288000;
constexpr uint32_t kMaxSum = 262143;

// Words "AE0000".."AE0030" of a plausible tuning.
struct AeTable {
    uint32_t w[ExposureState::kTuningWords] = {
        1,            // 0 automatic exposure
        0,            // 1 outdoor
        100,          // 2 flicker rate (50 Hz mains)
        1,            // 3 fewest half-periods
        1'000'000,    // 4 target 100
        12'000,       // 5 high ratio 1.2
        8'000,        // 6 low ratio 0.8
        2'000,        // 7 step min 0.2
        15'000,       // 8 step growth 1.5
        8'000,        // 9 step decay 0.8
        100'000'000,  // 10 min product 0.0001 s
        50'000,       // 11 max product 0.2 s
        0,            // 12 keep gain
        0,            // 13 low light
        20'000,       // 14 max product in low light 0.5 s
        0,            // 15 keep gain in low light
        0,            // 16 flag 16
        2,            // 17 dark steps tolerated
        20'000,       // 18 max factor 2.0
        5'000,        // 19 min factor 0.5
        3,            // 20 bright count tolerated
        10'000, 10'000, 10'000, 10'000,  // 21..24 weights 1.0
        0,                               // 25 backlight
        20'000, 10'000, 10'000, 10'000,  // 26..29 backlight weights: centre 2.0
        1'500'000,                       // 30 backlight target 150
    };
};

struct Exposure {
    FrameStatistics stats;
    ExposureState state{stats};

    explicit Exposure(const AeTable& table = AeTable{}) {
        state.LoadAeSettings(table.w);
        EXPECT_TRUE(state.Configure());
        EXPECT_TRUE(state.SetWindowPixels(kWindowPixels));
    }
    const ExposureState::Members& v() const { return state.Values(); }

    // A frame whose nine windows have mean luminance y[i].
    void frame(const std::array<double, 9>& y) {
        for (size_t i = 0; i < 9; ++i) {
            const double sum = std::round(y[i] * 1000.0);
            stats.aeSum[i] = sum >= kMaxSum ? kMaxSum : static_cast<uint32_t>(sum);
        }
        state.UpdateMean();
    }
    void uniform(double y) { frame({y, y, y, y, y, y, y, y, y}); }
    void step(double y, double t, double eg) {
        uniform(y);
        state.Step(t, eg);
    }
    // Configure leaves force set; one step in the band and one more end the adjustment.
    void settle(double y) {
        step(y, 0.01, 0.01);
        step(y, 0.01, v().egTarget);
        ASSERT_FALSE(v().adjusting);
    }
};

// ---------------------------------------------------------------------------------------
// Mean luminance

TEST(ExposureMean, WeightedMeanOfTheNineWindows) {
    struct Case {
        const char* what;
        std::array<double, 9> y;
        bool backlight;
        double mean;
    };
    const Case cases[] = {
        // All weights 1.0: the plain average.
        {"plain average", {10, 20, 30, 40, 50, 60, 70, 80, 90}, false, 50.0},
        {"uniform", {77, 77, 77, 77, 77, 77, 77, 77, 77}, false, 77.0},
        // Backlight weights: centre 2.0, the rest 1.0, so (8 x 50 + 2 x 200) / 10.
        {"backlight weights the centre double", {50, 50, 50, 50, 200, 50, 50, 50, 50}, true, 80.0},
        {"normal weights with a bright centre", {50, 50, 50, 50, 200, 50, 50, 50, 50}, false,
         (8 * 50.0 + 200.0) / 9.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Exposure e;
        ASSERT_TRUE(e.state.SetBacklight(c.backlight));
        e.frame(c.y);
        EXPECT_NEAR(e.v().meanY, c.mean, 1e-9);
    }
}

TEST(ExposureMean, EachWeightActsOnItsWindows) {
    // Weights centre 3, top-middle 2, bottom-middle 4, middle-left/right 0.5; one window at
    // luminance 200, the rest 0: mean = 200 x weight / (4 + 2 x 0.5 + 4 + 2 + 3).
    struct Case {
        size_t window;
        double weight;
    };
    const Case cases[] = {{0, 1.0}, {1, 2.0}, {2, 1.0}, {3, 0.5}, {4, 3.0},
                          {5, 0.5}, {6, 1.0}, {7, 4.0}, {8, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        Exposure e;
        ASSERT_TRUE(e.state.SetWeights({3.0, 2.0, 4.0, 0.5}));
        std::array<double, 9> y{};
        y[c.window] = 200.0;
        e.frame(y);
        EXPECT_NEAR(e.v().meanY, 200.0 * c.weight / 14.0, 1e-9);
    }
}

TEST(ExposureMean, NoWindowSizeLeavesTheMeanAlone) {
    FrameStatistics stats;
    ExposureState state(stats);
    state.LoadAeSettings(AeTable{}.w);
    ASSERT_TRUE(state.Configure());
    for (uint32_t& s : stats.aeSum) {
        s = 100'000;
    }
    state.UpdateMean();
    EXPECT_EQ(state.Values().meanY, 0.0);
    EXPECT_FALSE(state.SetWindowPixels(0));
    EXPECT_FALSE(state.SetWindowPixels(-640));
    state.UpdateMean();
    EXPECT_EQ(state.Values().meanY, 0.0);
}

// ---------------------------------------------------------------------------------------
// Single steps, worked by hand (target 100, step weight 0.2 right after Configure)

TEST(ExposureStep, IndoorQuantisationRecord) {
    // N = 100, t = 0.0299: k = trunc(0.0299 x 1.02 x 100) = trunc(3.04980) = 3, so the
    // quantised time is 0.03 s; the gain 2 is kept: 0.06.
    Exposure e;
    ASSERT_TRUE(e.state.SetIndoor(true));
    e.step(100.0, 0.0299, 0.0598);
    EXPECT_NEAR(e.v().quantTime, 0.03, 1e-15);
    EXPECT_NEAR(e.v().quantEG, 0.06, 1e-15);

    // Outdoors the time is taken as it is.
    ASSERT_TRUE(e.state.SetIndoor(false));
    e.step(100.0, 0.0299, 0.0598);
    EXPECT_EQ(e.v().quantTime, 0.0299);
    EXPECT_EQ(e.v().quantEG, 0.0598);
}

struct StepCase {
    const char* what;
    bool indoor;
    bool keep;
    double stepMin;  // the step weight right after Configure
    double y;
    double t;
    double eg;
    double expected;
};

TEST(ExposureStep, NewProductFromOneStep) {
    const StepCase cases[] = {
        // smoothed = 0.8 x 50 + 0.2 x 100 = 60; x = 0.01 x 60 / 50.
        {"outdoor, dark", false, false, 0.2, 50, 0.01, 0.01, 0.012},
        // smoothed = 0.8 x 200 + 20 = 180; x = 0.01 x 180 / 200.
        {"outdoor, bright", false, false, 0.2, 200, 0.01, 0.01, 0.009},
        // smoothed 20.8, x = 0.208, limited to the largest product 0.2.
        {"outdoor, very dark, at the limit", false, false, 0.2, 1, 0.01, 0.01, 0.2},
        // smoothed 220: x = 0.0001 x 220 / 250 = 0.000088, below the smallest product.
        {"outdoor, very bright, at the limit", false, false, 0.2, 250, 0.0001, 0.0001, 0.0001},
        // k = trunc(3.06) = 3; partial 1.2, full 2; f = min(4/3 x 1.02, 2) = 1.36;
        // x = 0.0408; k2 = trunc(4.1616) = 4, y = 0.0408.
        {"indoor, dark: one more half-period", true, false, 0.2, 50, 0.03, 0.03, 0.0408},
        // Gain 1.25: x = 1.36 x 0.0375 = 0.051, k2 = trunc(5.202) = 5.
        {"indoor, dark, gain not kept", true, false, 0.2, 50, 0.03, 0.0375, 0.051},
        // Kept: k2 = 5 differs from k = 3, x = 5 x 1.02 / 100 x 1.25.
        {"indoor, dark, gain kept", true, true, 0.2, 50, 0.03, 0.0375, 0.06375},
        // k = trunc(4.08) = 4; f = max(3/4 x 0.98, 0.5) = 0.735; partial = 180 / 200 = 0.9;
        // factor 0.735, x = 0.0294; k2 = trunc(2.9988) = 2, y = 0.0204 below x.
        {"indoor, twice the target", true, false, 0.2, 200, 0.04, 0.04, 0.0294},
        // Step weight 1.0: partial = 0.5 < 0.735, x = 0.02; k2 = trunc(2.04) = 2 and
        // y = 0.0204 > x, so the product is raised to two whole half-periods.
        {"indoor, twice the target, full step", true, false, 1.0, 200, 0.04, 0.04, 0.0204},
        // partial = (8 + 20) / 10 = 2.8, limited to the largest factor 2.0: x = 0.06;
        // k2 = trunc(6.12) = 6, y = 0.0612.
        {"indoor, very dark, factor limited", true, false, 0.2, 10, 0.03, 0.03, 0.0612},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.what);
        AeTable table;
        table.w[1] = c.indoor ? 1 : 0;
        table.w[12] = c.keep ? 1 : 0;
        table.w[7] = static_cast<uint32_t>(c.stepMin * 10000);
        Exposure e(table);
        e.step(c.y, c.t, c.eg);
        EXPECT_NEAR(e.v().egTarget, c.expected, 1e-12);
        EXPECT_TRUE(e.v().changed);
        EXPECT_TRUE(e.v().adjusting);
    }
}

TEST(ExposureStep, LowLightRaisesTheProductLimit) {
    // smoothed 20.8 at Y = 1: x = 0.208, below the low-light limit 0.5.
    AeTable table;
    table.w[13] = 1;
    Exposure e(table);
    e.step(1, 0.01, 0.01);
    EXPECT_NEAR(e.v().egTarget, 0.208, 1e-12);
}

TEST(ExposureStep, StepWeightGrowsOnlyBeyondTheFarBand) {
    // Target 100, growth 1.5, decay 0.8, min 0.2. Far band: above 140 or below 71.43.
    struct Stage {
        double y;
        double weight;
    };
    const Stage stages[] = {
        {141, 0.3},    // just above 1.4 x T: grows
        {140, 0.24},   // exactly 1.4 x T: decays
        {71, 0.36},    // below T / 1.4: grows
        {72, 0.288},   // above it: decays
        {30, 0.432},
        {30, 0.648},
        {30, 0.972},
        {30, 1.0},     // never above 1.0
        {130, 0.8},
    };
    Exposure e;
    for (const Stage& s : stages) {
        SCOPED_TRACE(s.y);
        e.step(s.y, 0.01, 0.01);
        ASSERT_TRUE(e.v().adjusting);
        EXPECT_NEAR(e.v().stepWeight, s.weight, 1e-12);
    }
    // Settled: back to the smallest weight.
    e.step(100, 0.01, 0.01);
    EXPECT_FALSE(e.v().adjusting);
    EXPECT_DOUBLE_EQ(e.v().stepWeight, 0.2);
}

TEST(ExposureStep, RepeatingTheSameProductEndsTheAdjustment) {
    // At the largest product a dark scene gives the same product again: nothing changes.
    Exposure e;
    e.step(0, 0.2, 0.2);
    EXPECT_TRUE(e.v().changed);  // forced after Configure
    EXPECT_EQ(e.v().egTarget, 0.2);
    e.step(0, 0.2, 0.2);
    EXPECT_FALSE(e.v().changed);
    EXPECT_FALSE(e.v().adjusting);
}

// ---------------------------------------------------------------------------------------
// Hysteresis: band 80..120 ends an adjustment; a new one starts after more than 2 dark steps
// (below 60) or a bright count above 3 (2 per step above 140).

TEST(ExposureHysteresis, AdjustmentStartsOnlyAfterTheHoldCounts) {
    struct Sequence {
        const char* what;
        std::vector<double> y;
        std::vector<bool> adjusting;  // after each step
    };
    const Sequence sequences[] = {
        {"inside the outer band nothing counts", {130, 135, 139, 61, 65, 121, 79},
         {false, false, false, false, false, false, false}},
        {"two bright steps", {150, 150}, {false, true}},
        {"three dark steps", {50, 50, 50}, {false, false, true}},
        {"alternating dark and bright resets the counts", {150, 50, 150, 50, 150, 50, 150},
         {false, false, false, false, false, false, false}},
        {"a step inside the band resets the count", {50, 50, 100, 50, 50, 50},
         {false, false, false, false, false, true}},
    };
    for (const Sequence& s : sequences) {
        SCOPED_TRACE(s.what);
        Exposure e;
        e.settle(100);
        const double product = e.v().egTarget;
        for (size_t i = 0; i < s.y.size(); ++i) {
            SCOPED_TRACE(i);
            e.step(s.y[i], product, product);
            EXPECT_EQ(e.v().adjusting, s.adjusting[i]);
            EXPECT_EQ(e.v().changed, s.adjusting[i]);
            if (!s.adjusting[i]) {
                EXPECT_EQ(e.v().egTarget, product);
            }
        }
    }
}

TEST(ExposureHysteresis, AnAdjustmentEndsOnlyInsideTheSettleBand) {
    Exposure e;
    const double ys[] = {150, 121, 79, 120};  // 120 is the band's edge, not inside
    for (const double y : ys) {
        SCOPED_TRACE(y);
        e.step(y, 0.01, 0.01);
        EXPECT_TRUE(e.v().adjusting);
    }
    e.step(119, 0.01, 0.01);
    EXPECT_FALSE(e.v().adjusting);
    EXPECT_EQ(e.v().darkCount, 0);
    EXPECT_EQ(e.v().brightCount, 0);
}

TEST(ExposureHysteresis, ChangingAModeSwitchAdjustsAtOnce) {
    struct Case {
        const char* what;
        std::function<bool(ExposureState&)> change;
        bool forces;
    };
    const Case cases[] = {
        {"indoor", [](ExposureState& s) { return s.SetIndoor(true); }, true},
        {"outdoor again", [](ExposureState& s) { return s.SetIndoor(false); }, false},
        {"60 Hz mains", [](ExposureState& s) { return s.SetFlickerRate(120); }, true},
        {"50 Hz mains again", [](ExposureState& s) { return s.SetFlickerRate(100); }, false},
        {"low light", [](ExposureState& s) { return s.SetLowLight(true); }, true},
        {"backlight", [](ExposureState& s) { return s.SetBacklight(true); }, true},
        {"backlight off again", [](ExposureState& s) { return s.SetBacklight(false); }, false},
        {"a new target", [](ExposureState& s) { return s.SetTarget(110); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Exposure e;
        e.settle(100);
        ASSERT_TRUE(c.change(e.state));
        e.step(100, e.v().egTarget, e.v().egTarget);
        EXPECT_EQ(e.v().changed, c.forces);
        EXPECT_FALSE(e.v().force);
    }
}

TEST(ExposureHysteresis, BacklightAimsAtItsOwnTarget) {
    // Backlight target 150: a settled picture at 100 is now dark; the step raises the product.
    Exposure e;
    e.settle(100);
    const double before = e.v().egTarget;
    ASSERT_TRUE(e.state.SetBacklight(true));
    e.step(100, before, before);
    EXPECT_GT(e.v().egTarget, before);
    EXPECT_NEAR(e.v().smoothedY, 0.8 * 100 + 0.2 * 150, 1e-9);
}

// ---------------------------------------------------------------------------------------
// Closed loops: a scene whose luminance is proportional to the exposure-gain product.

struct Plant {
    double scene;  // luminance per second of exposure
    double y(double eg) const { return scene * eg; }
};

// The exposure time a loop makes of a product indoors: whole half-periods, gain for the rest.
double indoorTime(double eg, int32_t rate, int32_t minPeriods) {
    const int32_t k = std::max(static_cast<int32_t>(eg * rate), minPeriods);
    return static_cast<double>(k) / rate;
}

TEST(ExposureLoop, ConvergesIntoTheBandMonotonicallyAndHolds) {
    struct Case {
        const char* what;
        bool indoor;
        uint32_t flickerRate;
        double scene;
        double start;
    };
    const Case cases[] = {
        {"outdoor from dark", false, 100, 2000, 0.005},
        {"outdoor from bright", false, 100, 2000, 0.12},
        {"indoor from dark", true, 100, 2000, 0.01},
        {"indoor from bright", true, 100, 1500, 0.15},
        {"indoor, 60 Hz mains, from dark", true, 120, 3000, 0.0084},
        {"indoor, 60 Hz mains, from bright", true, 120, 900, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AeTable table;
        table.w[1] = c.indoor ? 1 : 0;
        table.w[2] = c.flickerRate;
        Exposure e(table);
        const Plant plant{c.scene};
        const int32_t rate = e.v().flickerRate;
        const bool fromDark = plant.y(c.start) < 100;
        double eg = c.start;
        double previousY = plant.y(eg);
        int settledAt = -1;
        for (int n = 0; n < 40 && settledAt < 0; ++n) {
            const double t = c.indoor ? indoorTime(eg, rate, e.v().minPeriods) : eg;
            e.step(plant.y(eg), t, eg);
            if (c.indoor) {
                // The quantised record is always a whole number of half-periods.
                const double periods = e.v().quantTime * rate;
                EXPECT_NEAR(periods, std::round(periods), 1e-9);
            }
            eg = e.v().egTarget;
            const double y = plant.y(eg);
            // Every step moves toward the target and never past the band's far edge.
            if (fromDark) {
                EXPECT_GE(y, previousY - 1e-9);
                EXPECT_LT(y, 120.0);
            } else {
                EXPECT_LE(y, previousY + 1e-9);
                EXPECT_GT(y, 80.0);
            }
            previousY = y;
            if (!e.v().adjusting) {
                settledAt = n;
            }
        }
        ASSERT_GE(settledAt, 0) << "no convergence";
        EXPECT_GT(plant.y(eg), 80.0);
        EXPECT_LT(plant.y(eg), 120.0);

        // Holds: the same scene for many more frames changes nothing.
        for (int n = 0; n < 30; ++n) {
            const double t = c.indoor ? indoorTime(eg, rate, e.v().minPeriods) : eg;
            e.step(plant.y(eg), t, eg);
            ASSERT_FALSE(e.v().changed);
            ASSERT_EQ(e.v().egTarget, eg);
        }
    }
}

TEST(ExposureLoop, HoldsThroughSmallSceneChangesAndFollowsLargeOnes) {
    Exposure e;
    Plant plant{2000};
    double eg = 0.05;  // luminance 100: the forced step keeps it, the next one settles
    for (int n = 0; n < 2; ++n) {
        e.step(plant.y(eg), eg, eg);
        eg = e.v().egTarget;
    }
    ASSERT_FALSE(e.v().adjusting);
    ASSERT_EQ(eg, 0.05);
    // 30 % brighter: above the band, below the outer band: held.
    plant.scene *= 1.3;
    for (int n = 0; n < 20; ++n) {
        e.step(plant.y(eg), eg, eg);
        ASSERT_FALSE(e.v().adjusting);
        ASSERT_EQ(e.v().egTarget, eg);
    }
    // Twice as bright as at the start: followed after the hold, back into the band.
    plant.scene = 4000;
    e.step(plant.y(eg), eg, eg);
    EXPECT_FALSE(e.v().adjusting);  // bright count 2 of 3 tolerated
    for (int n = 0; n < 40; ++n) {
        e.step(plant.y(eg), eg, eg);
        eg = e.v().egTarget;
    }
    EXPECT_FALSE(e.v().adjusting);
    EXPECT_FALSE(e.v().changed);
    EXPECT_LT(eg, 0.05);
    EXPECT_GT(plant.y(eg), 80.0);
    EXPECT_LT(plant.y(eg), 120.0);
}

TEST(ExposureLoop, StaysWithinTheProductLimits) {
    struct Case {
        const char* what;
        double scene;
        bool lowLight;
        double limit;
    };
    const Case cases[] = {
        {"black scene", 0.0, false, 0.2},
        {"black scene in low light", 0.0, true, 0.5},
        {"dim scene", 100.0, false, 0.2},
        {"glaring scene", 1e9, false, 0.0001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AeTable table;
        table.w[13] = c.lowLight ? 1 : 0;
        Exposure e(table);
        double eg = 0.01;
        for (int n = 0; n < 60; ++n) {
            e.step(c.scene * eg, eg, eg);
            const double next = e.v().egTarget;
            ASSERT_TRUE(std::isfinite(next));
            ASSERT_GE(next, 0.0001);
            ASSERT_LE(next, c.lowLight ? 0.5 : 0.2);
            eg = next;
        }
        EXPECT_EQ(eg, c.limit);
    }
}

TEST(ExposureLoop, NonsenseSensorValuesGiveAFiniteProduct) {
    const double kInf = std::numeric_limits<double>::infinity();
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    const double inputs[][2] = {{0, 0}, {0, 0.01}, {kNaN, kNaN}, {kInf, kInf}, {-1, -1}};
    for (const bool indoor : {false, true}) {
        for (const auto& in : inputs) {
            AeTable table;
            table.w[1] = indoor ? 1 : 0;
            Exposure e(table);
            e.step(50, in[0], in[1]);
            EXPECT_TRUE(std::isfinite(e.v().egTarget));
            EXPECT_TRUE(std::isfinite(e.v().quantEG));
            EXPECT_GE(e.v().egTarget, 0.0001);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Setters and configuration

TEST(ExposureSetters, RangesAreInclusiveAndARefusalChangesNothing) {
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<bool(ExposureState&)> call;
        bool accepted;
    };
    const Case cases[] = {
        {"target 0", [](ExposureState& s) { return s.SetTarget(0); }, true},
        {"target 255", [](ExposureState& s) { return s.SetTarget(255); }, true},
        {"target above 255", [](ExposureState& s) { return s.SetTarget(255.001); }, false},
        {"negative target", [](ExposureState& s) { return s.SetTarget(-0.5); }, false},
        {"NaN target", [=](ExposureState& s) { return s.SetTarget(kNaN); }, false},
        {"backlight target 255", [](ExposureState& s) { return s.SetTargetBacklight(255); }, true},
        {"backlight target 256", [](ExposureState& s) { return s.SetTargetBacklight(256); }, false},
        {"band edges", [](ExposureState& s) { return s.SetBandRatios(1.5, 0.5); }, true},
        {"band edges, narrow", [](ExposureState& s) { return s.SetBandRatios(1.0, 1.0); }, true},
        {"high ratio too high", [](ExposureState& s) { return s.SetBandRatios(1.51, 0.8); }, false},
        {"high ratio below 1", [](ExposureState& s) { return s.SetBandRatios(0.99, 0.8); }, false},
        {"low ratio too low", [](ExposureState& s) { return s.SetBandRatios(1.2, 0.49); }, false},
        {"step edges", [](ExposureState& s) { return s.SetStepParameters(0, 1, 0.5); }, true},
        {"step edges, high", [](ExposureState& s) { return s.SetStepParameters(1, 2, 1); }, true},
        {"step min above 1", [](ExposureState& s) { return s.SetStepParameters(1.1, 1.5, 0.8); },
         false},
        {"growth above 2", [](ExposureState& s) { return s.SetStepParameters(0.2, 2.1, 0.8); },
         false},
        {"decay below 0.5", [](ExposureState& s) { return s.SetStepParameters(0.2, 1.5, 0.4); },
         false},
        {"product limits", [](ExposureState& s) { return s.SetEGLimits(0.001, 0.1, 0.3); }, true},
        {"max equal to min", [](ExposureState& s) { return s.SetEGLimits(0.1, 0.1, 0.3); }, false},
        {"low-light max below min",
         [](ExposureState& s) { return s.SetEGLimits(0.1, 0.2, 0.05); }, false},
        {"zero min", [](ExposureState& s) { return s.SetEGLimits(0, 0.1, 0.3); }, false},
        {"infinite max",
         [](ExposureState& s) {
             return s.SetEGLimits(0.001, std::numeric_limits<double>::infinity(), 0.3);
         },
         false},
        {"flicker 120", [](ExposureState& s) { return s.SetFlickerRate(120); }, true},
        {"flicker 0", [](ExposureState& s) { return s.SetFlickerRate(0); }, false},
        {"flicker 50", [](ExposureState& s) { return s.SetFlickerRate(50); }, false},
        {"weights", [](ExposureState& s) { return s.SetWeights({0, 0, 0, 100}); }, true},
        {"negative weight", [](ExposureState& s) { return s.SetWeights({1, -1, 1, 1}); }, false},
        {"NaN weight", [=](ExposureState& s) { return s.SetWeightsBacklight({kNaN, 1, 1, 1}); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Exposure e;
        const ExposureState::Members before = e.v();
        EXPECT_EQ(c.call(e.state), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(e.v(), before);
        } else {
            EXPECT_FALSE(e.v() == before);
        }
    }
}

TEST(ExposureSetters, ConfigureTakesTheTuningOverAndRestartsTheStep) {
    Exposure e;
    const ExposureState::Members& v = e.v();
    EXPECT_TRUE(v.autoExposure);
    EXPECT_FALSE(v.indoor);
    EXPECT_EQ(v.flickerRate, 100);
    EXPECT_NEAR(v.target, 100.0, 1e-9);
    EXPECT_NEAR(v.targetBacklight, 150.0, 1e-9);
    EXPECT_NEAR(v.minEG, 0.0001, 1e-15);
    EXPECT_NEAR(v.maxEG, 0.2, 1e-15);
    EXPECT_NEAR(v.maxEGLowLight, 0.5, 1e-15);
    EXPECT_EQ(v.holdDark, 2);
    EXPECT_EQ(v.holdBright, 3);
    EXPECT_NEAR(v.weightsBacklight[0], 2.0, 1e-12);
    EXPECT_NEAR(v.stepWeight, 0.2, 1e-12);
    EXPECT_TRUE(v.adjusting);
    EXPECT_TRUE(v.changed);
    EXPECT_TRUE(v.force);
    EXPECT_EQ(v.manualExposure, 24);
    EXPECT_EQ(v.lastAuto, true);
}

TEST(ExposureSetters, RefusedTuningWordsLeaveThePreviousValues) {
    Exposure e;  // configured from the good table
    AeTable bad;
    bad.w[4] = 3'000'000;  // target 300
    bad.w[5] = 20'000;     // high ratio 2.0
    bad.w[10] = 0;         // no inverse: smallest product undefined
    bad.w[2] = 50;         // not a flicker rate
    bad.w[17] = 9;         // no setter: taken as it is
    e.state.LoadAeSettings(bad.w);
    EXPECT_FALSE(e.state.Configure());
    EXPECT_NEAR(e.v().target, 100.0, 1e-9);
    EXPECT_NEAR(e.v().highRatio, 1.2, 1e-12);
    EXPECT_NEAR(e.v().lowRatio, 0.8, 1e-12);
    EXPECT_NEAR(e.v().minEG, 0.0001, 1e-15);
    EXPECT_NEAR(e.v().maxEG, 0.2, 1e-15);
    EXPECT_EQ(e.v().flickerRate, 100);
    EXPECT_EQ(e.v().holdDark, 9);

    // A fresh state with zero words divides by nothing and stays usable.
    FrameStatistics stats;
    ExposureState fresh(stats);
    AeTable zeros;
    std::fill(std::begin(zeros.w), std::end(zeros.w), 0U);
    zeros.w[0] = 1;  // automatic, with no limits, ratios or step parameters in force
    fresh.LoadAeSettings(zeros.w);
    EXPECT_FALSE(fresh.Configure());
    EXPECT_EQ(fresh.Values().flickerRate, 100);
    EXPECT_EQ(fresh.Values().minPeriods, 1);
    fresh.UpdateMean();
    fresh.Step(0.01, 0.01);
    EXPECT_TRUE(std::isfinite(fresh.Values().egTarget));
}

// ---------------------------------------------------------------------------------------
// Manual exposure

TEST(ExposureManual, LeavingAutomaticTakesTheLastQuantisedTime) {
    struct Case {
        bool indoor;
        double t;
        int32_t manual;
    };
    const Case cases[] = {
        {true, 0.0299, 24},  // k = 3: 3 half-periods x 8
        {false, 0.05, 40},   // trunc(100 x 0.05) = 5
        {true, 0.5, 240},    // k = 51, at most 30 half-periods
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        AeTable table;
        table.w[1] = c.indoor ? 1 : 0;
        Exposure e(table);
        e.step(100, c.t, c.t);
        ASSERT_TRUE(e.state.SetAutoExposure(false));
        EXPECT_EQ(e.v().manualExposure, c.manual);
        EXPECT_EQ(e.v().manualUnit, 8);
        EXPECT_EQ(e.state.ManualHalfPeriods(), c.manual / 8);
        EXPECT_FALSE(e.v().manualPending);
    }
}

TEST(ExposureManual, ManualValuesAreLimitedAndMarkedPendingWhileManual) {
    AeTable table;
    table.w[0] = 0;  // manual from the start: the unit is already 8
    Exposure e(table);
    EXPECT_EQ(e.state.ManualHalfPeriods(), 3);  // 24 / 8 after Configure
    const std::pair<int32_t, int32_t> values[] = {{40, 40}, {300, 255}, {-5, 0}, {255, 255}};
    for (const auto& [in, stored] : values) {
        ASSERT_TRUE(e.state.SetManualExposure(in));
        EXPECT_EQ(e.v().manualExposure, stored);
        EXPECT_EQ(e.state.ManualHalfPeriods(), stored / 8);
        EXPECT_TRUE(e.v().manualPending);
    }

    // While automatic the value is stored but not pending.
    Exposure automatic;
    ASSERT_TRUE(automatic.state.SetManualExposure(40));
    EXPECT_FALSE(automatic.v().manualPending);
}

TEST(ExposureManual, StepWithoutAutomaticExposureOnlyRecords) {
    AeTable table;
    table.w[0] = 0;
    table.w[1] = 1;
    Exposure e(table);
    const ExposureState::Members before = e.v();
    e.step(10, 0.0299, 0.0299);
    EXPECT_EQ(e.v().egTarget, before.egTarget);
    EXPECT_EQ(e.v().stepWeight, before.stepWeight);
    EXPECT_NEAR(e.v().quantTime, 0.03, 1e-15);
    EXPECT_FALSE(e.v().lastAuto);
}

}  // namespace
