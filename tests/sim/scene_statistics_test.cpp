#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "imaging/frame_statistics.h"
#include "sim/scene_renderer.h"
#include "sim/statistics_header.h"

namespace vxcam::sim {
namespace {

// The header's bit layout, read back with the driver's own trailer parser.
struct HeaderCase {
    const char* name;
    double meanY;
    std::array<double, 3> picture;
    std::array<double, 3> white;
    uint64_t whitePixels;
    uint32_t expectedAe;
    std::array<uint32_t, 3> expectedPicture;
    std::array<uint32_t, 3> expectedWhite;
};

class StatisticsHeaderLayout : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(StatisticsHeaderLayout, ParsesBackToTheSums) {
    const HeaderCase& c = GetParam();
    FrameMeasurements m;
    m.windowMeanY.fill(c.meanY);
    m.windowMeanY[4] = c.meanY / 2;  // the centre differs, so windows are told apart
    m.pictureMean = c.picture;
    m.whiteMean = c.white;
    m.pixels = 640 * 480;
    m.whitePixels = c.whitePixels;
    const StatisticsHeader::Bytes t =
        StatisticsHeader::build({.sequence = 0x12345678, .bank = 1}, &m, 640 * 480);
    FrameStatistics s;
    ASSERT_TRUE(s.Parse(t));
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(s.aeSum[i], i == 4 ? uint32_t(std::lround(c.meanY / 2 * 640 * 480 / 288)) : c.expectedAe) << i;
    }
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(s.pictureSum[k], c.expectedPicture[k]) << k;
        EXPECT_EQ(s.whiteSum[k], c.expectedWhite[k]) << k;
    }
    EXPECT_EQ(s.bank, 1u);
    EXPECT_EQ(s.overflow, 0u);
    EXPECT_EQ(s.noCompression, 0u);
    EXPECT_EQ(s.f11, 0x5678u);  // the sequence number sits where the driver does not look
    EXPECT_EQ(StatisticsHeader::sequenceOf(t), 0x12345678u);
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        EXPECT_FALSE(t[i] == 0xFF && t[i + 1] == 0xFF) << i;
    }
    EXPECT_NE(t.back(), 0xFF);
}

INSTANTIATE_TEST_SUITE_P(
    Sim, StatisticsHeaderLayout,
    ::testing::Values(
        HeaderCase{"Mid", 128, {100, 150, 200}, {0, 0, 0}, 0, 136533, {51200, 76800, 102400}, {0, 0, 0}},
        HeaderCase{"OddSums", 100.3, {0.7, 1.1, 255}, {200.1, 201.5, 199.9}, 10, 106987,
                   {358, 563, 130560}, {102451, 103168, 102349}},
        // 255 x 307200 / 288 passes 2^18 - 1: held there, less the count a second FF gives up.
        HeaderCase{"Saturated", 255, {255, 255, 255}, {0.0001, 0.0001, 0.0001}, 1, 262139,
                   {130560, 130560, 130560}, {1, 1, 1}}),
    [](const ::testing::TestParamInfo<HeaderCase>& param) { return std::string(param.param.name); });

TEST(StatisticsHeader, SkipsSequenceNumbersThatWouldHoldTwoFF) {
    EXPECT_TRUE(StatisticsHeader::sequenceUsable(0x00FF00FF));
    EXPECT_FALSE(StatisticsHeader::sequenceUsable(0x0000FFFF));
    EXPECT_FALSE(StatisticsHeader::sequenceUsable(0x00FFFF00));
    EXPECT_FALSE(StatisticsHeader::sequenceUsable(0xFFFF0000));
}

// The Mark scene seen through the sensor's mirror and flip: the bright corner moves.
struct TurnCase {
    bool mirror;
    bool flip;
    size_t brightest;
};

class SceneTurns : public ::testing::TestWithParam<TurnCase> {};

TEST_P(SceneTurns, MoveTheMarkToItsCorner) {
    RenderSettings s;
    s.scene = Scene::Mark;
    s.windowWidth = 96;
    s.windowHeight = 48;
    s.sensor.mirror = GetParam().mirror;
    s.sensor.flip = GetParam().flip;
    Picture422 picture;
    FrameMeasurements m;
    SceneRenderer::render(s, picture, m);
    for (size_t i = 0; i < 9; ++i) {
        if (i != GetParam().brightest) {
            EXPECT_GT(m.windowMeanY[GetParam().brightest], 3 * m.windowMeanY[i]) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sim, SceneTurns,
                         ::testing::Values(TurnCase{false, false, 0}, TurnCase{true, false, 2},
                                           TurnCase{false, true, 6}, TurnCase{true, true, 8}));

// Through a sensor: light (d / 255)^2.2 x level x kSensitivity x exposure x gain, clipped
// at the full well, back to 8 bits, then the bridge's gains.
RenderSettings throughSensor(double exposureSeconds, std::array<double, 3> gain) {
    RenderSettings s;
    s.scene = Scene::FlatGrey;
    s.windowWidth = 640;
    s.windowHeight = 480;
    s.scale = 1;
    s.exposure = SensorExposure{exposureSeconds, 60e-6, 0.04, gain};
    return s;
}

TEST(SceneRenderer, LightFollowsExposureGainAndScale) {
    const double unity = 1.0 / SceneRenderer::kSensitivity;  // the scene as it is
    RenderSettings s = throughSensor(unity, {1, 1, 1});
    Picture422 picture;
    FrameMeasurements m;
    SceneRenderer::render(s, picture, m);
    EXPECT_EQ(picture.width, 320u);
    EXPECT_EQ(picture.height, 240u);
    // Grey 128 is light 56 / 255 through the power-on gamma curve; half the exposure gives
    // 28, which the curve (73 at 16, 100 at 32) codes as 73 + 12 x 27 / 16.
    EXPECT_NEAR(m.windowMeanY[4], 128, 0.5);
    s.exposure->exposureSeconds = unity / 2;
    SceneRenderer::render(s, picture, m);
    EXPECT_NEAR(m.windowMeanY[4], 93.25, 0.5);
    s.exposure->exposureSeconds = unity / 4;  // a quarter of the time at four times the gain
    s.exposure->gain = {40, 4, 4};            // red ten times more: clipped at the full well
    s.bridgeGain = {32, 32, 0};               // bridge blue gain 0.5: light 28
    SceneRenderer::render(s, picture, m);
    EXPECT_NEAR(m.pictureMean[1], 128, 0.5);
    EXPECT_NEAR(m.pictureMean[0], 255, 0.5);
    EXPECT_NEAR(m.pictureMean[2], 93.25, 0.5);
    s.light.level = 0.5;                      // half the light
    s.bridgeGain = {32, 32, 32};
    SceneRenderer::render(s, picture, m);
    EXPECT_NEAR(m.pictureMean[1], 93.25, 0.5);
    s.light.level = 1.0;
    s.light.cast = {1.0, 0.5, 0.25};          // a warm lamp
    s.exposure->gain = {1, 1, 1};
    s.exposure->exposureSeconds = unity;
    SceneRenderer::render(s, picture, m);
    EXPECT_NEAR(m.pictureMean[0], 128, 0.5);
    EXPECT_NEAR(m.pictureMean[1], 93.25, 0.5);
    EXPECT_LT(m.pictureMean[2], 90);
}

// Mains flicker through a rolling shutter: rows integrate at different phases of the lamp,
// unless each row integrates whole half-periods of the mains.
struct FlickerCase {
    const char* name;
    uint32_t mainsHz;
    double exposureSeconds;
    bool banded;
};

class SceneFlicker : public ::testing::TestWithParam<FlickerCase> {};

TEST_P(SceneFlicker, BandsUnlessTheExposureIsWholeHalfPeriods) {
    const FlickerCase& c = GetParam();
    RenderSettings s = throughSensor(c.exposureSeconds, {0.5, 0.5, 0.5});
    s.light.mainsHz = c.mainsHz;
    s.light.flickerDepth = 0.5;
    s.exposure->lineSeconds = 64e-6;  // 240 rows x 2 lines x 64 us: about three half-periods
    Picture422 picture;
    FrameMeasurements m;
    SceneRenderer::render(s, picture, m);
    double lowest = 255, highest = 0;
    for (uint32_t y = 0; y < picture.height; ++y) {
        double sum = 0;
        for (uint32_t x = 0; x < picture.width; ++x) {
            sum += picture.y[size_t{y} * picture.width + x];
        }
        lowest = std::min(lowest, sum / picture.width);
        highest = std::max(highest, sum / picture.width);
    }
    if (c.banded) {
        EXPECT_GT(highest - lowest, 3.0);
    } else {
        EXPECT_LT(highest - lowest, 0.6);
    }
}

INSTANTIATE_TEST_SUITE_P(Sim, SceneFlicker,
                         ::testing::Values(FlickerCase{"Steady", 0, 0.013, false},
                                           FlickerCase{"Mains50TwoHalfPeriods", 50, 0.02, false},
                                           FlickerCase{"Mains60ThreeHalfPeriods", 60, 0.025, false},
                                           FlickerCase{"Mains50Short", 50, 0.004, true},
                                           FlickerCase{"Mains60OffPeriod", 60, 0.013, true}),
                         [](const ::testing::TestParamInfo<FlickerCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vxcam::sim
