// Automatic white balance on synthetic colour sums, and the white-region detector set-up on
// the bridge model. Expected values are worked out by hand from the engine's rules.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "fake_bridge_port.h"
#include "imaging/asic_model.h"
#include "imaging/white_balance_engine.h"

namespace {

using vxcam::AsicModel;
using vxcam::FrameStatistics;
using vxcam::WhiteBalanceEngine;
using vxcam::test::FakeBridgePort;
using Gains = WhiteBalanceEngine::Gains;

// Words "AWB0000".."AWB0025" of a plausible tuning.
struct AwbTable {
    // Ratios and gains are in ten-thousandths (10'000 is 1.0, 450'000 is 45 degrees), and limit
    // words carry an offset of 128, so 118 is -10 and 133 is 5.
    uint32_t w[WhiteBalanceEngine::kTuningWords] = {
        1,                               // 0 enabled
        5'000,                           // 1 speed 0.5
        10'000, 12'000, 8'000,           // 2..4 manual gains 1.0, 1.2, 0.8
        16'000, 7'000, 16'000, 7'000,    // 5..8 white limits: R 0.7..1.6, B 0.7..1.6
        450'000,                         // 9 region angle 45 degrees
        252, 0, 124, 200,                // 10..13 region a, b, c, d
        138, 118, 148, 108,              // 14..17 limits 10, -10, 20, -20
        128, 128, 133, 133,              // 18..21 limits 0, 0, 5, 5
        15'000, 6'700, 15'000, 6'700,    // 22..25 grey window 0.67..1.5 for both
    };
};

// The controller's slots: the detector set-up goes to the bridge model.
class BridgeEngine : public WhiteBalanceEngine {
public:
    // The base engine's three detector slots refuse, as the load test below shows; this subclass
    // routes them to the Program helpers, which write the bridge model.
    BridgeEngine(const FrameStatistics& s, AsicModel& bridge)
        : WhiteBalanceEngine(s), bridge_(bridge) {}
    bool SetWhiteRegion(double angle, int32_t a, int32_t b, int32_t c, int32_t d) override {
        return ProgramWhiteRegion(bridge_, angle, a, b, c, d);
    }
    bool SetWhiteLimits1(int32_t p, int32_t q, int32_t r, int32_t s) override {
        return ProgramWhiteLimits1(bridge_, p, q, r, s);
    }
    bool SetWhiteLimits2(int32_t p, int32_t q, int32_t r, int32_t s) override {
        return ProgramWhiteLimits2(bridge_, p, q, r, s);
    }

private:
    AsicModel& bridge_;
};

// Members are built in declaration order, port, then bridge, then engine, each taking the one
// before by reference; constructing a Balance loads the table and runs Configure, which already
// programs the detector registers.
struct Balance {
    FrameStatistics stats;
    FakeBridgePort port;
    AsicModel bridge{port};
    BridgeEngine engine{stats, bridge};

    explicit Balance(const AwbTable& table = AwbTable{}) {
        engine.LoadAwbSettings(table.w);
        EXPECT_TRUE(engine.Configure());
    }
    const WhiteBalanceEngine::Members& v() const { return engine.Values(); }
    // Index 0 is R, 1 is G and 2 is B, so picture {1000, 2100, 1050} means G/R 2.1 and G/B 2.0;
    // both sum sets are written before the ratios are updated.
    void sums(const std::array<uint32_t, 3>& picture, const std::array<uint32_t, 3>& white) {
        for (size_t i = 0; i < 3; ++i) {
            stats.pictureSum[i] = picture[i];
            stats.whiteSum[i] = white[i];
        }
        engine.UpdateRatios();
    }
};

// ---------------------------------------------------------------------------------------
// Ratios

TEST(WhiteBalanceRatios, PictureAndWhiteRatiosAreLimitedAndSmoothed) {
    // Picture ratios take G/R and G/B limited to 0.5..2.0 with no averaging, so 1200 / 800 gives
    // 1.5 at once; white ratios are limited to 0.4..2.5 and then averaged with the previous 1.0,
    // so 1300 / 1000 gives 1.15.
    struct Case {
        const char* what;
        std::array<uint32_t, 3> picture;
        std::array<uint32_t, 3> white;
        double pictureR, pictureB, whiteR, whiteB;  // after one frame from 1.0
    };
    const Case cases[] = {
        {"grey", {1000, 1000, 1000}, {500, 500, 500}, 1.0, 1.0, 1.0, 1.0},
        {"G/R 2.1 is limited to 2.0", {1000, 2100, 1050}, {0, 0, 0}, 2.0, 2.0, 1.0, 1.0},
        {"low ratios are limited to 0.5", {2000, 1000, 4000}, {0, 0, 0}, 0.5, 0.5, 1.0, 1.0},
        {"inside the limits", {1000, 1200, 800}, {0, 0, 0}, 1.2, 1.5, 1.0, 1.0},
        {"a zero picture sum leaves the picture ratios", {0, 1000, 1000}, {1000, 1300, 1000},
         1.0, 1.0, 1.15, 1.15},
        // 0.5 x (limit(10, 0.4, 2.5) + 1) and 0.5 x (0.4 + 1).
        {"white ratios limited to 2.5 and 0.4", {1000, 1000, 1000}, {100, 1000, 2500}, 1.0, 1.0,
         1.75, 0.7},
        {"a zero white sum leaves the white ratios", {1000, 1000, 1000}, {1000, 0, 1000}, 1.0, 1.0,
         1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh Balance per case, so every previous ratio is 1.0.
        Balance b;
        b.sums(c.picture, c.white);
        EXPECT_DOUBLE_EQ(b.v().pictureRatioR, c.pictureR);
        EXPECT_DOUBLE_EQ(b.v().pictureRatioB, c.pictureB);
        EXPECT_DOUBLE_EQ(b.v().whiteRatioR, c.whiteR);
        EXPECT_DOUBLE_EQ(b.v().whiteRatioB, c.whiteB);
    }
}

// ---------------------------------------------------------------------------------------
// Steps

TEST(WhiteBalanceStep, FarFromGreyTheGreyWorldBranchRuns) {
    // G/R = 2.1 -> 2.0, outside the grey window (R high 1.5); G/B = 1.0.
    // Speed 0.5: R x (1 - 0.5 + 0.5 x 2.0) = 1.5 R.
    Balance b;
    b.sums({1000, 2100, 2100}, {0, 0, 0});
    // The arguments are the current R, G, B gains; G/B is 1.0, so only red moves, 1.5 x 1.2 = 1.8,
    // while green 1.1 and blue 0.9 pass through.
    const WhiteBalanceEngine::Result r = b.engine.Step(1.2, 1.1, 0.9);
    EXPECT_TRUE(r.greyActive);
    EXPECT_FALSE(r.whiteActive);
    EXPECT_DOUBLE_EQ(r.greyGain.r, 1.8);
    EXPECT_DOUBLE_EQ(r.greyGain.g, 1.1);
    EXPECT_DOUBLE_EQ(r.greyGain.b, 0.9);
    EXPECT_EQ(r.whiteTarget, (Gains{1.0, 1.0, 1.0}));  // untouched
    // The gains passed to Step are kept as the current gain.
    EXPECT_EQ(b.v().currentGain, (Gains{1.2, 1.1, 0.9}));
}

TEST(WhiteBalanceStep, NearGreyTheWhiteRegionIsTrusted) {
    struct Case {
        const char* what;
        std::array<uint32_t, 3> picture;
        bool white;
    };
    // Window 0.67..1.5, inclusive.
    const Case cases[] = {
        {"grey", {1000, 1000, 1000}, true},
        {"R ratio at the high edge", {1000, 1500, 1000}, true},
        {"R ratio above the window", {1000, 1510, 1000}, false},
        {"B ratio below the window", {1000, 1000, 1500}, false},
        {"both ratios near the low edge", {1000, 700, 1000}, true},
    };
    // The white sums give G/R and G/B of 1.3 in every case, so the picture ratio decides: 1510 /
    // 1000 = 1.51 is above 1.5 and 1000 / 1500 = 0.667 is below 0.67, while 700 / 1000 = 0.7 is
    // still inside.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Balance b;
        b.sums(c.picture, {1000, 1300, 1000});
        const WhiteBalanceEngine::Result r = b.engine.Step(1, 1, 1);
        EXPECT_EQ(r.whiteActive, c.white);
        // Exactly one of the two branches runs per step.
        EXPECT_EQ(r.greyActive, !c.white);
        if (c.white) {
            // whiteRatio R = 0.5 x (1.3 + 1.0) = 1.15; target = 0.5 x (1.15 + 1.0).
            EXPECT_DOUBLE_EQ(r.whiteTarget.r, 1.075);
            EXPECT_DOUBLE_EQ(r.whiteTarget.g, 1.0);
        }
    }
}

TEST(WhiteBalanceStep, WhiteTargetsConvergeMonotonicallyWithinTheirLimits) {
    struct Case {
        const char* what;
        std::array<uint32_t, 3> white;
        double r, b;  // where the targets settle
    };
    // The warm region's ratios 1.3 and 0.867 lie inside the white limits, so the targets settle on
    // them; the second case is limited twice, first to 2.5 and 0.4, then to the white limits 1.6
    // and 0.7.
    const Case cases[] = {
        {"warm white region", {1000, 1300, 1500}, 1.3, 1300.0 / 1500.0},
        // G/R 2.5 and G/B 0.4 lie outside the limits 0.7..1.6.
        {"beyond the limits", {400, 1000, 2500}, 1.6, 0.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Balance b;
        Gains previous = b.v().whiteTarget;
        // Both the white ratio and the target close part of the gap each frame, as the 1.075 above
        // shows; 60 frames bring them within the 1e-9 tolerance checked after the loop.
        for (int n = 0; n < 60; ++n) {
            b.sums({1000, 1000, 1000}, c.white);
            const Gains t = b.engine.Step(1, 1, 1).whiteTarget;
            // Each step moves toward the settling point and never past it.
            EXPECT_GE(t.r, previous.r);
            EXPECT_LE(t.r, c.r + 1e-12);
            EXPECT_LE(t.b, previous.b);
            EXPECT_GE(t.b, c.b - 1e-12);
            EXPECT_EQ(t.g, 1.0);
            previous = t;
        }
        EXPECT_NEAR(previous.r, c.r, 1e-9);
        EXPECT_NEAR(previous.b, c.b, 1e-9);
    }
}

TEST(WhiteBalanceStep, GreyWorldClosesOnAColourCast) {
    // A scene with a red cast: picture sums = cast x gain. Each grey step moves the red and
    // blue gains toward balance, until the picture is inside the grey window and the white
    // region takes over.
    Balance b;
    // A lower speed than the table's 0.5 makes the approach take several grey steps, which
    // greySteps > 1 requires.
    ASSERT_TRUE(b.engine.SetSpeed(0.2));
    const double cast[3] = {2.0, 1.0, 0.6};
    Gains gains{1.0, 1.0, 1.0};
    double previousError = std::numeric_limits<double>::infinity();
    int greySteps = 0;
    bool handedOver = false;
    for (int n = 0; n < 50 && !handedOver; ++n) {
        // The picture sums model a camera as cast times current gain times 20000; the first frame
        // is {40000, 20000, 12000}, so G/R is 0.5 and G/B is 1.67.
        const std::array<uint32_t, 3> picture = {
            static_cast<uint32_t>(20000 * cast[0] * gains.r),
            static_cast<uint32_t>(20000 * cast[1] * gains.g),
            static_cast<uint32_t>(20000 * cast[2] * gains.b)};
        b.sums(picture, {1000, 1000, 1000});
        // The error is the summed log distance of both ratios from 1.0 and must fall on every
        // frame, the handover frame included.
        const double error = std::abs(std::log(b.v().pictureRatioR)) +
                             std::abs(std::log(b.v().pictureRatioB));
        EXPECT_LT(error, previousError);
        previousError = error;
        const WhiteBalanceEngine::Result r = b.engine.Step(gains.r, gains.g, gains.b);
        if (r.greyActive) {
            ++greySteps;
            // Only grey steps feed new gains back; the loop ends on the frame the white branch
            // takes over.
            gains = r.greyGain;
        }
        handedOver = r.whiteActive;
    }
    EXPECT_TRUE(handedOver);
    EXPECT_GT(greySteps, 1);
    // The final gains undo the cast: red below 1.0, blue above it, green untouched.
    EXPECT_LT(gains.r, 1.0);
    EXPECT_GT(gains.b, 1.0);
    EXPECT_EQ(gains.g, 1.0);
    EXPECT_TRUE(b.v().pictureRatioR >= b.v().greyRLow && b.v().pictureRatioR <= b.v().greyRHigh);
    EXPECT_TRUE(b.v().pictureRatioB >= b.v().greyBLow && b.v().pictureRatioB <= b.v().greyBHigh);
}

TEST(WhiteBalanceStep, DisabledOrNonsenseGainsProposeNothing) {
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    // A disabled engine is stepped with normal and NaN gains, an enabled one only with NaN gains;
    // each call must propose nothing and leave every member, ratios included, as it was.
    for (const bool enabled : {false, true}) {
        Balance b;
        ASSERT_TRUE(b.engine.SetEnabled(enabled));
        b.sums({1000, 2100, 2100}, {1000, 1300, 1000});
        const WhiteBalanceEngine::Members before = b.v();
        const double gains[][3] = {{1, 1, 1}, {kNaN, 1, 1}};
        for (const auto& g : gains) {
            if (enabled && !std::isnan(g[0])) {
                continue;
            }
            const WhiteBalanceEngine::Result r = b.engine.Step(g[0], g[1], g[2]);
            EXPECT_FALSE(r.greyActive);
            EXPECT_FALSE(r.whiteActive);
            EXPECT_EQ(b.v(), before);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Setters and configuration

TEST(WhiteBalanceSetters, RangesAndARefusalChangesNothing) {
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        // std::function lets plain lambdas and those capturing kNaN share one table type.
        std::function<bool(WhiteBalanceEngine&)> call;
        bool accepted;
    };
    using E = WhiteBalanceEngine;
    // The table pins the ranges: speed above 0 up to 1; white limits strictly between 0.5 and 2.0
    // with max not below min; grey high at most 1.5 and grey low at most 1.0, edges accepted;
    // manual gains above 0 up to 4.0.
    const Case cases[] = {
        {"speed 1.0", [](E& e) { return e.SetSpeed(1.0); }, true},
        {"tiny speed", [](E& e) { return e.SetSpeed(0.0001); }, true},
        {"speed 0", [](E& e) { return e.SetSpeed(0.0); }, false},
        {"speed above 1", [](E& e) { return e.SetSpeed(1.01); }, false},
        {"NaN speed", [=](E& e) { return e.SetSpeed(kNaN); }, false},
        {"white limits equal", [](E& e) { return e.SetWhiteLimits(1.9, 1.9, 0.51, 0.51); }, true},
        {"white limit 2.0", [](E& e) { return e.SetWhiteLimits(2.0, 1.0, 1.5, 1.0); }, false},
        {"white limit 0.5", [](E& e) { return e.SetWhiteLimits(1.5, 0.5, 1.5, 1.0); }, false},
        {"white R max below min", [](E& e) { return e.SetWhiteLimits(1.2, 1.3, 1.5, 1.0); },
         false},
        {"white B max below min", [](E& e) { return e.SetWhiteLimits(1.5, 1.0, 0.9, 1.0); },
         false},
        {"grey window edges", [](E& e) { return e.SetGreyWindow(1.0, 0.5, 1.5, 1.0); }, true},
        {"grey high above 1.5", [](E& e) { return e.SetGreyWindow(1.51, 0.8, 1.2, 0.8); }, false},
        {"grey low above 1.0", [](E& e) { return e.SetGreyWindow(1.2, 0.8, 1.2, 1.01); }, false},
        {"manual gains", [](E& e) { return e.SetManualGains(0.5, 4.0, 2.0); }, true},
        {"manual gain 0", [](E& e) { return e.SetManualGains(0.0, 1.0, 1.0); }, false},
        {"manual gain NaN", [=](E& e) { return e.SetManualGains(1.0, kNaN, 1.0); }, false},
        {"manual gain above 4", [](E& e) { return e.SetManualGains(1.0, 1.0, 4.5); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Balance b;
        const WhiteBalanceEngine::Members before = b.v();
        EXPECT_EQ(c.call(b.engine), c.accepted);
        // A refusal changes no member; each accepted value differs from the table's, so acceptance
        // must show as a change.
        if (!c.accepted) {
            EXPECT_EQ(b.v(), before);
        } else {
            EXPECT_FALSE(b.v() == before);
        }
    }
}

TEST(WhiteBalanceSetters, LoadTakesTheSwitchAndManualGainsConfigureTheRest) {
    FrameStatistics stats;
    WhiteBalanceEngine engine(stats);
    // Loading takes the enabled switch and manual gains at once but leaves speed at 0 until
    // Configure; this engine keeps the base slots, so no region is stored.
    engine.LoadAwbSettings(AwbTable{}.w);
    EXPECT_TRUE(engine.Values().enabled);
    EXPECT_NEAR(engine.Values().manualGain.g, 1.2, 1e-12);
    EXPECT_EQ(engine.Values().speed, 0.0);  // not before Configure
    EXPECT_TRUE(engine.Values().firstConfigure);

    EXPECT_TRUE(engine.Configure());  // the base slots refuse; the result is the grey window's
    const WhiteBalanceEngine::Members& v = engine.Values();
    EXPECT_NEAR(v.speed, 0.5, 1e-12);
    EXPECT_NEAR(v.whiteRMax, 1.6, 1e-12);
    EXPECT_NEAR(v.whiteBMin, 0.7, 1e-12);
    EXPECT_NEAR(v.greyRLow, 0.67, 1e-12);
    EXPECT_EQ(v.regionAngle, 0.0);  // nothing stored by the refusing slots
    EXPECT_EQ(v.greyGain, (Gains{1.0, 1.0, 1.0}));
    EXPECT_EQ(v.whiteTarget, (Gains{1.0, 1.0, 1.0}));
    EXPECT_FALSE(v.firstConfigure);
    EXPECT_FALSE(engine.SetWhiteRegion(45, 252, 0, 0, 0));
    EXPECT_FALSE(engine.SetWhiteLimits1(0, 0, 0, 0));
    EXPECT_FALSE(engine.SetWhiteLimits2(0, 0, 0, 0));
}

TEST(WhiteBalanceSetters, RefusedWordsKeepThePreviousValues) {
    Balance b;
    AwbTable bad;
    bad.w[1] = 0;        // speed 0
    bad.w[5] = 25'000;   // white R max 2.5
    bad.w[22] = 16'000;  // grey R high 1.6
    bad.w[3] = 0;        // manual green gain 0
    // Each of the four words is refused on its own; Configure then reports false, yet every value
    // from the first Configure remains.
    b.engine.LoadAwbSettings(bad.w);
    EXPECT_FALSE(b.engine.Configure());
    EXPECT_NEAR(b.v().speed, 0.5, 1e-12);
    EXPECT_NEAR(b.v().whiteRMax, 1.6, 1e-12);
    EXPECT_NEAR(b.v().greyRHigh, 1.5, 1e-12);
    EXPECT_NEAR(b.v().manualGain.g, 1.2, 1e-12);
}

TEST(WhiteBalanceSetters, OnlyTheFirstConfigureResetsTheGains) {
    Balance b;
    // G/R 2.1 lies outside the grey window, so the step changes the grey gain; a second Configure
    // keeps it but resets the ratios to 1.0.
    b.sums({1000, 2100, 2100}, {1000, 1300, 1000});
    b.engine.Step(1, 1, 1);
    const Gains grey = b.v().greyGain;
    ASSERT_NE(grey, (Gains{1.0, 1.0, 1.0}));
    EXPECT_TRUE(b.engine.Configure());
    EXPECT_EQ(b.v().greyGain, grey);
    EXPECT_EQ(b.v().pictureRatioR, 1.0);
    EXPECT_EQ(b.v().whiteRatioR, 1.0);
}

// ---------------------------------------------------------------------------------------
// White-region detector on the bridge

TEST(WhiteRegionSlots, RegionGoesToFields182To187) {
    struct Case {
        const char* what;
        double angle;
        int32_t a, b, c, d;
        bool accepted;
        std::array<uint8_t, 6> registers;  // 0xC0..0xC5
    };
    // a, b, c and d are written divided by 4 and truncated: 252 gives 63, 124 gives 31 and 200
    // gives 50, and in the 30 degree case 99 gives 24 and 7 gives 1. Refused are angles 0 and 90,
    // b not below a, a negative b, a or d above 252, and c above 124.
    const Case cases[] = {
        // sin 45 x 64 = cos 45 x 64 = 45.25.
        {"45 degrees", 45, 252, 0, 124, 200, true, {45, 45, 63, 0, 31, 50}},
        // sin 30 x 64 = 32 (31.99... truncates to 31), cos 30 x 64 = 55.4.
        {"30 degrees", 30, 100, 99, 3, 7, true, {31, 55, 25, 24, 0, 1}},
        {"90 degrees", 90, 252, 0, 0, 0, false, {}},
        {"0 degrees", 0, 252, 0, 0, 0, false, {}},
        {"b equal to a", 45, 100, 100, 0, 0, false, {}},
        {"a above 252", 45, 253, 0, 0, 0, false, {}},
        {"negative b", 45, 100, -1, 0, 0, false, {}},
        {"c above 124", 45, 252, 0, 125, 0, false, {}},
        {"d above 252", 45, 252, 0, 0, 253, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Balance b;
        // Clearing the fake port's request log and registers leaves only this call's writes to
        // check.
        b.port.requests.clear();
        b.port.registers.fill(0);
        EXPECT_EQ(b.engine.SetWhiteRegion(c.angle, c.a, c.b, c.c, c.d), c.accepted);
        if (c.accepted) {
            ASSERT_EQ(b.port.requests.size(), 1u);  // one block write
            EXPECT_EQ(b.port.bytesAt(0xC0, 6),
                      std::vector<uint8_t>(c.registers.begin(), c.registers.end()));
            EXPECT_EQ(b.v().regionA, c.a);
        } else {
            EXPECT_TRUE(b.port.requests.empty());
            EXPECT_EQ(b.v().regionA, 252);  // from Configure
        }
    }
}

TEST(WhiteRegionSlots, LimitGroupsGoToTheirFields) {
    struct Case {
        const char* what;
        int group;
        std::array<int32_t, 4> limits;
        bool accepted;
        std::array<uint8_t, 4> registers;
    };
    // Limits go out as signed bytes, so -10 becomes 246, -20 becomes 236 and -128 becomes 128; p
    // must not be below q nor r below s, and each value must fit -128..127.
    const Case cases[] = {
        {"group 1", 1, {10, -10, 20, -20}, true, {10, 246, 20, 236}},
        {"group 2 at the range ends", 2, {127, -128, 0, 0}, true, {127, 128, 0, 0}},
        {"p below q", 1, {-10, 10, 20, -20}, false, {}},
        {"r below s", 2, {10, -10, -20, 20}, false, {}},
        {"128", 1, {128, 0, 0, 0}, false, {}},
        {"-129", 2, {0, 0, 0, -129}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Balance b;
        b.port.requests.clear();
        const auto& l = c.limits;
        const bool ok = c.group == 1 ? b.engine.SetWhiteLimits1(l[0], l[1], l[2], l[3])
                                     : b.engine.SetWhiteLimits2(l[0], l[1], l[2], l[3]);
        EXPECT_EQ(ok, c.accepted);
        // Group 1 occupies registers 0xCA..0xCD and group 2 occupies 0xCE..0xD1.
        const uint32_t first = c.group == 1 ? 0xCA : 0xCE;
        if (c.accepted) {
            ASSERT_EQ(b.port.requests.size(), 1u);
            EXPECT_EQ(b.port.bytesAt(first, 4),
                      std::vector<uint8_t>(c.registers.begin(), c.registers.end()));
            EXPECT_EQ(c.group == 1 ? b.v().limits1 : b.v().limits2, c.limits);
        } else {
            EXPECT_TRUE(b.port.requests.empty());
        }
    }
}

TEST(WhiteRegionSlots, ConfigureProgramsTheDetectorFromTheTuning) {
    Balance b;  // configured from AwbTable
    EXPECT_EQ(b.port.bytesAt(0xC0, 6), (std::vector<uint8_t>{45, 45, 63, 0, 31, 50}));
    // Eight bytes from 0xCA cover both groups; words 18..21 (128, 128, 133, 133) give 0, 0, 5, 5
    // for group 2.
    EXPECT_EQ(b.port.bytesAt(0xCA, 8), (std::vector<uint8_t>{10, 246, 20, 236, 0, 0, 5, 5}));
    EXPECT_NEAR(b.v().regionAngle, 45.0, 1e-9);
    EXPECT_EQ(b.v().limits1, (WhiteBalanceEngine::Limits{10, -10, 20, -20}));

    // A limits word far outside the range is refused, not wrapped into it.
    AwbTable huge;
    huge.w[14] = 0xFFFFFF80;
    FrameStatistics stats;
    FakeBridgePort port;
    AsicModel bridge(port);
    BridgeEngine engine(stats, bridge);
    engine.LoadAwbSettings(huge.w);
    EXPECT_TRUE(engine.Configure());
    // The whole group is refused, so words 15..17 are not stored either and its registers stay
    // zero, while Configure still returns true.
    EXPECT_EQ(engine.Values().limits1, (WhiteBalanceEngine::Limits{0, 0, 0, 0}));
    EXPECT_EQ(port.bytesAt(0xCA, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
}

}  // namespace
