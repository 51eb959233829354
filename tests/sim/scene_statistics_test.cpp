#include <gtest/gtest.h>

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

TEST(SceneRenderer, LightFollowsExposureGainAndScale) {
    RenderSettings s;
    s.scene = Scene::FlatGrey;
    s.windowWidth = 640;
    s.windowHeight = 480;
    s.scale = 1;
    s.sensorPowerOn.exposure = 100;
    s.sensorPowerOn.gain = 8;
    s.sensor.exposure = 50;
    s.sensor.gain = 8;
    Picture422 picture;
    FrameMeasurements m;
    SceneRenderer::render(s, picture, m);
    EXPECT_EQ(picture.width, 320u);
    EXPECT_EQ(picture.height, 240u);
    // Grey 128 is light 56 / 255 through the power-on gamma curve (120 at 48, 136 at 64); half
    // the exposure gives 28, which the curve (73 at 16, 100 at 32) codes as 73 + 12 x 27 / 16.
    EXPECT_NEAR(m.windowMeanY[4], 93.25, 0.5);
    s.sensor.gain = 16;
    s.bridgeGain = {96, 32, 32};  // red gain 2.0: light 112, point 7 of the curve
    SceneRenderer::render(s, picture, m);
    EXPECT_NEAR(m.pictureMean[1], 128, 0.5);
    EXPECT_NEAR(m.pictureMean[0], 176, 0.5);
    s.bridgeGain = {127, 32, 32};  // 2.48 x 56 passes 255 in the bridge
    s.sensor.exposure = 100;
    s.sensor.gain = 64;  // and 8 x 56 the sensor's full scale: both clip to white
    SceneRenderer::render(s, picture, m);
    EXPECT_NEAR(m.pictureMean[0], 255, 0.5);
    EXPECT_NEAR(m.pictureMean[1], 255, 0.5);
}

}  // namespace
}  // namespace vxcam::sim
