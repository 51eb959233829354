// The photo-like scene: the same on every run and in every frame but for the read noise, which
// follows the gains; its VGA frames compress to what a camera's do, less at coarser levels.
#include "sim/natural_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "jpeg_test_frames.h"
#include "sim/frame_encoder.h"
#include "sim/scene_renderer.h"

namespace vxcam::sim {
namespace {

RenderSettings vga(Scene scene, uint32_t frame, double noise) {
    RenderSettings s;
    s.scene = scene;
    s.frameIndex = frame;
    s.windowWidth = 640;
    s.windowHeight = 480;
    s.noise = noise;
    return s;
}

Picture422 render(const RenderSettings& s) {
    Picture422 picture;
    FrameMeasurements measured;
    SceneRenderer::render(s, picture, measured);
    return picture;
}

// Mean and deviation of the luma difference a - b.
struct Spread {
    double mean = 0;
    double deviation = 0;
};
Spread lumaDifference(const Picture422& a, const Picture422& b) {
    double sum = 0;
    double squares = 0;
    for (size_t i = 0; i < a.y.size(); ++i) {
        const double d = double(a.y[i]) - double(b.y[i]);
        sum += d;
        squares += d * d;
    }
    const double n = double(a.y.size());
    const double mean = sum / n;
    return {mean, std::sqrt(squares / n - mean * mean)};
}

TEST(NaturalScene, IsTheSameSceneWhoeverDrawsIt) {
    const NaturalScene own;
    const NaturalScene& shared = NaturalScene::shared();
    for (uint32_t y = 0; y < NaturalScene::kHeight; ++y) {
        for (uint32_t x = 0; x < NaturalScene::kWidth; ++x) {
            ASSERT_EQ(own.texel(x, y), shared.texel(x, y)) << x << ", " << y;
        }
    }
    // A frame renders the same every time, noise included.
    const RenderSettings s = vga(Scene::Natural, 17, NaturalScene::kNoise);
    const Picture422 a = render(s);
    const Picture422 b = render(s);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.cb, b.cb);
    EXPECT_EQ(a.cr, b.cr);
}

TEST(NaturalScene, RepeatsOutsideTheView) {
    const NaturalScene& scene = NaturalScene::shared();
    // Texel centres, away from the rounding at texel borders.
    for (auto [x, y] : {std::pair{64, 96}, std::pair{352, 432}, std::pair{595, 19}}) {
        const double u = (x + 0.5) / NaturalScene::kWidth;
        const double v = (y + 0.5) / NaturalScene::kHeight;
        const NaturalScene::Colour c = scene.at(u, v);
        for (auto [du, dv] : {std::pair{1.0, 0.0}, std::pair{-1.0, 0.0}, std::pair{0.0, 2.0},
                              std::pair{-3.0, -1.0}}) {
            const NaturalScene::Colour d = scene.at(u + du, v + dv);
            EXPECT_EQ(c.r, d.r);
            EXPECT_EQ(c.g, d.g);
            EXPECT_EQ(c.b, d.b);
        }
    }
}

// What a photograph has and the synthetic scenes lack: saturated and muted colours, a few
// small highlights, and detail, i.e. many texels that differ clearly from their neighbour.
TEST(NaturalScene, HasColoursHighlightsAndDetail) {
    const NaturalScene& scene = NaturalScene::shared();
    size_t saturated = 0, muted = 0, highlights = 0, edges = 0;
    for (uint32_t y = 0; y < NaturalScene::kHeight; ++y) {
        for (uint32_t x = 0; x < NaturalScene::kWidth; ++x) {
            const auto t = scene.texel(x, y);
            const int hi = std::max({t[0], t[1], t[2]});
            const int lo = std::min({t[0], t[1], t[2]});
            saturated += hi - lo > 120 ? 1 : 0;
            muted += hi - lo < 30 ? 1 : 0;
            highlights += lo >= 245 ? 1 : 0;
            if (x > 0) {
                const auto left = scene.texel(x - 1, y);
                edges += std::abs(int(t[1]) - int(left[1])) > 24 ? 1 : 0;
            }
        }
    }
    const size_t texels = size_t{NaturalScene::kWidth} * NaturalScene::kHeight;
    EXPECT_GT(saturated, texels / 50);
    EXPECT_GT(muted, texels / 10);
    EXPECT_GT(highlights, 100u);
    EXPECT_LT(highlights, texels / 200);
    EXPECT_GT(edges, texels / 100);
}

// Read noise scales with the sensor's gain, not with its exposure, and has no bias in the
// sensor's signal. Each case holds the signal where the scene's grey 128 comes back as 128
// (exposure x gain x kSensitivity = 1), where the gamma curve passes a level of noise on as
// one level.
TEST(NaturalScene, ReadNoiseFollowsTheGain) {
    struct Case {
        const char* name;
        double gain;
    };
    const Case cases[] = {{"unity", 1.0}, {"double gain, half exposure", 2.0}, {"fourfold gain, quarter exposure", 4.0}};
    // Noise in luma of independent channels of deviation sigma: sigma x |(0.299, 0.587, 0.114)|.
    const double unity = 1.5 * std::sqrt(0.299 * 0.299 + 0.587 * 0.587 + 0.114 * 0.114);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderSettings s = vga(Scene::FlatGrey, 3, 1.5);
        SensorExposure e;
        e.exposureSeconds = 1.0 / SceneRenderer::kSensitivity / c.gain;
        e.gain = {c.gain, c.gain, c.gain};
        s.exposure = e;
        RenderSettings quiet = s;
        quiet.noise = 0;
        const Spread d = lumaDifference(render(s), render(quiet));
        EXPECT_NEAR(d.mean, 0.0, 0.05 * c.gain);  // the curve's bend lowers it a little as it grows
        EXPECT_NEAR(d.deviation, unity * c.gain, 0.12 * unity * c.gain);
    }
    // Another frame draws other noise; the default of the synthetic scenes is none.
    const Spread frames =
        lumaDifference(render(vga(Scene::FlatGrey, 3, 1.5)), render(vga(Scene::FlatGrey, 4, 1.5)));
    EXPECT_GT(frames.deviation, unity);
    EXPECT_EQ(SceneRenderer::defaultNoise(Scene::ColourBars), 0.0);
    EXPECT_EQ(SceneRenderer::defaultNoise(Scene::Natural), NaturalScene::kNoise);
}

// A VGA frame at the driver's starting level 7 is tens of kilobytes, as a camera's photo is,
// and every coarser level makes it smaller.
TEST(NaturalScene, FrameSizeFallsWithTheQualityLevel) {
    const Picture422 picture = render(vga(Scene::Natural, 1, NaturalScene::kNoise));
    FrameEncoder encoder;
    std::vector<size_t> sizes;
    for (int level = 0; level < jpegtest::kQualityLevels; ++level) {
        sizes.push_back(encoder.EncodeScan(picture, jpegtest::QualityLevel(level)).size());
        ::testing::Test::RecordProperty("level_" + std::to_string(level),
                                        std::to_string(sizes.back()));
    }
    EXPECT_GT(sizes[7], 35000u);
    EXPECT_LT(sizes[7], 90000u);
    for (int level = 1; level < jpegtest::kQualityLevels; ++level) {
        EXPECT_LT(sizes[size_t(level)], sizes[size_t(level) - 1]) << "level " << level;
    }
    EXPECT_LT(sizes.back() * 2, sizes[7]);
    // The colour bars, for scale, fit many times over.
    const size_t bars =
        encoder.EncodeScan(render(vga(Scene::ColourBars, 1, 0)), jpegtest::QualityLevel(7)).size();
    EXPECT_LT(bars * 4, sizes[7]);
}

}  // namespace
}  // namespace vxcam::sim
