// Saturation fall-off from the exposure state and the bridge's fall-off parameters. With
// flicker rate 100, a product at the 0.2 s limit gives e = 20; the target 100 gives
// c = 100 - ref.
#include <gtest/gtest.h>

#include <optional>

#include "fake_bridge_port.h"
#include "imaging/asic_model.h"
#include "imaging/exposure_state.h"
#include "imaging/saturation_falloff.h"

namespace {

using vxcam::AsicModel;
using vxcam::ExposureState;
using vxcam::FrameStatistics;
using vxcam::SaturationFalloff;
using vxcam::test::FakeBridgePort;

// stats is declared before exposure, which is built from it, and members are initialised in
// declaration order; the constructor leaves one exposure step done at the largest product.
struct AtTheLimit {
    FrameStatistics stats;
    ExposureState exposure{stats};

    AtTheLimit() {
        // Words not set below stay zero.
        uint32_t w[ExposureState::kTuningWords] = {};
        w[0] = 1;              // automatic
        w[2] = 100;            // flicker rate
        w[4] = 1'000'000;      // target 100
        w[5] = 12'000;         // band 0.8 .. 1.2
        w[6] = 8'000;
        w[7] = 2'000;          // step weight 0.2, growth 1.5, decay 0.8
        w[8] = 15'000;
        w[9] = 8'000;
        w[10] = 100'000'000;   // products 0.0001 .. 0.2 s, 0.5 s in low light
        w[11] = 50'000;
        w[14] = 20'000;
        for (int i = 21; i <= 24; ++i) {
            w[i] = 10'000;
        }
        exposure.LoadAeSettings(w);
        EXPECT_TRUE(exposure.Configure());
        EXPECT_TRUE(exposure.SetWindowPixels(288000));
        luminance(0);  // black: the step goes to the largest product
        exposure.Step(0.01, 0.01);
        // Every case then starts from the same exposure at the 0.2 s limit.
        EXPECT_EQ(exposure.Values().egTarget, 0.2);
    }
    // Sets each aeSum entry to y x 1000, truncated, and has the state recompute its mean; y 50
    // gives sums of 50000.
    void luminance(double y) {
        for (uint32_t& s : stats.aeSum) {
            s = static_cast<uint32_t>(y * 1000);
        }
        exposure.UpdateMean();
    }
};

// Only the fall-off fields are set, with fall-off enabled; the rest keep their defaults.
AsicModel::Settings falloff(int32_t start, int32_t slope, int32_t ref, int32_t slope2,
                            double floor) {
    AsicModel::Settings s;
    s.falloffEnable = true;
    s.falloffStart = start;
    s.falloffSlope = slope;
    s.falloffRef = ref;
    s.falloffSlope2 = slope2;
    s.falloffFloor = floor;
    return s;
}

TEST(SaturationFalloff, FactorFromExposureAndParameters) {
    struct Case {
        const char* what;
        AsicModel::Settings settings;
        double meanY;
        bool lowLight;
        double factor;
    };
    // With ref 100 the reference term is 100 - 100 = 0, leaving 7000; with start 20, e is not
    // above it, so the first term drops and 10000 - 4000 = 6000 remains; a floor above the result
    // replaces it, as 0.5 does for 0.3.
    const Case cases[] = {
        // 10000 - (20 - 10) x 300 = 7000; at the limit and 0 < 80: - 80 x 50 = 3000.
        {"both terms", falloff(10, 300, 20, 50, 0.2), 0, false, 0.3},
        {"e not above the start", falloff(20, 300, 20, 50, 0.2), 0, false, 0.6},
        {"a negative start is never passed", falloff(-1, 300, 20, 50, 0.2), 0, false, 0.6},
        {"floor", falloff(10, 300, 20, 50, 0.5), 0, false, 0.5},
        {"bright enough for the reference", falloff(10, 300, 100, 50, 0.2), 0, false, 0.7},
        // 7000 - (80 - 50) x 50 = 5500.
        {"part of the way to the reference", falloff(10, 300, 20, 50, 0.2), 50, false, 0.55},
        // The low-light limit 0.5 s (e 50) is not reached.
        {"not at the low-light limit", falloff(10, 300, 20, 50, 0.2), 0, true, 0.7},
        {"far past the start: the floor", falloff(10, 10000, 20, 50, 0.2), 0, false, 0.2},
        {"no slopes", falloff(0, 0, 0, 0, 0.0), 0, false, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh state per case, so luminance and low-light settings from one case never reach
        // the next.
        AtTheLimit state;
        state.luminance(c.meanY);
        ASSERT_TRUE(state.exposure.SetLowLight(c.lowLight));
        // Factor gives a value whenever fall-off is enabled; the next test shows it empty when
        // disabled.
        const std::optional<double> f = SaturationFalloff::Factor(state.exposure, c.settings);
        ASSERT_TRUE(f.has_value());
        EXPECT_NEAR(*f, c.factor, 1e-12);
    }
}

TEST(SaturationFalloff, NothingWhileDisabled) {
    AtTheLimit state;
    AsicModel::Settings s = falloff(10, 300, 20, 50, 0.2);
    s.falloffEnable = false;
    EXPECT_FALSE(SaturationFalloff::Factor(state.exposure, s).has_value());
}

// Apply reports true only when it hands the bridge a new factor: the first call sets 0.3, the
// repeat changes nothing, and once fall-off is disabled the bridge reports 1.0 while Apply returns
// false.
TEST(SaturationFalloff, ApplyHandsChangedFactorsToTheBridge) {
    AtTheLimit state;
    FakeBridgePort port;
    AsicModel bridge(port);
    ASSERT_TRUE(bridge.SetSaturationFalloff(true, 10, 300, 20, 50, 0.2));
    EXPECT_TRUE(SaturationFalloff::Apply(state.exposure, bridge));
    EXPECT_NEAR(bridge.GetSettings().saturationFactor, 0.3, 1e-12);
    EXPECT_FALSE(SaturationFalloff::Apply(state.exposure, bridge));  // unchanged

    ASSERT_TRUE(bridge.SetSaturationFalloff(false, 10, 300, 20, 50, 0.2));
    EXPECT_FALSE(SaturationFalloff::Apply(state.exposure, bridge));
    EXPECT_EQ(bridge.GetSettings().saturationFactor, 1.0);
}

}  // namespace
