#include "scene_renderer.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "colour_processor.h"
#include "natural_scene.h"

namespace vxcam::sim {
namespace {

struct Rgb {
    double r, g, b;
};

int32_t offset(const std::optional<int32_t>& now, const std::optional<int32_t>& powerOn) {
    return now && powerOn ? *now - *powerOn : 0;
}

// The scene's light at (u, v), 0..1 across the window from its top-left corner.
Rgb sceneAt(Scene scene, double u, double v, uint32_t frame) {
    switch (scene) {
        case Scene::ColourBars: {
            static constexpr Rgb kBars[8] = {{180, 180, 180}, {180, 180, 16}, {16, 180, 180},
                                             {16, 180, 16},   {180, 16, 180}, {180, 16, 16},
                                             {16, 16, 180},   {16, 16, 16}};
            const double w = u - std::floor(u);
            return kBars[std::min(7, int(w * 8))];
        }
        case Scene::Gradient: {
            const double x = std::clamp(u, 0.0, 1.0);
            const double y = std::clamp(v, 0.0, 1.0);
            return {16 + 200 * x, 16 + 200 * (1 - y), 116 + 90 * (x - y)};
        }
        case Scene::FlatGrey:
            return {128, 128, 128};
        case Scene::Moving: {
            const double stripe = std::fmod(std::floor(u * 16) + std::floor(v * 12), 2.0) == 0 ? 90 : 110;
            const double left = std::fmod(frame * (1.0 / 64), 1.0);
            const double du = std::fmod(u - left + 2.0, 1.0);
            if (du < 0.2 && v > 0.4 && v < 0.6) {
                return {220, 200, 60};
            }
            return {stripe, stripe, stripe};
        }
        case Scene::Mark:
            if (u >= 0.04 && u < 0.3 && v >= 0.04 && v < 0.3) {
                return {230, 230, 230};
            }
            return {40, 40, 40};
        case Scene::Natural: {
            const NaturalScene::Colour c = NaturalScene::shared().at(u, v);
            return {c.r, c.g, c.b};
        }
    }
    return {0, 0, 0};
}

// Three independent draws of zero mean and unit deviation for pixel (x, y) of a frame: each
// the sum of two bytes of one hash (a triangular distribution), cheap and repeatable.
Rgb readNoise(uint32_t x, uint32_t y, uint32_t frame) {
    uint64_t h = (uint64_t{frame} << 32 | uint64_t{y} << 16 | x) + 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    h ^= h >> 31;
    constexpr double kScale = 1.0 / 104.52;  // deviation of the sum of two uniform bytes
    auto draw = [&](int shift) {
        return (double((h >> shift) & 0xFF) + double((h >> (shift + 8)) & 0xFF) - 255.0) * kScale;
    };
    return {draw(0), draw(16), draw(32)};
}

// Linear light 0..1 of a scene value 0..255, tabulated in sixteenths: the inverse of the
// bridge's power-on gamma curve, so that an unprogrammed bridge shows the scene's values.
class Linearisation {
public:
    Linearisation() {
        const std::array<uint8_t, 17> curve = BridgeColourRegisters::powerOn().gamma;
        size_t k = 0;
        for (size_t i = 0; i < table_.size(); ++i) {
            const double value = double(i) / 16;
            while (k + 2 < curve.size() && value > curve[k + 1]) {
                ++k;
            }
            const double input0 = 16.0 * double(k);
            const double input1 = k + 1 == 16 ? 255.0 : 16.0 * double(k + 1);
            const double t = std::clamp((value - curve[k]) / double(curve[k + 1] - curve[k]), 0.0, 1.0);
            table_[i] = float((input0 + t * (input1 - input0)) / 255.0);
        }
    }
    double operator()(double value) const {
        return double(table_[size_t(std::clamp(std::lround(value * 16), 0L, long(table_.size() - 1)))]);
    }

private:
    std::array<float, 16 * 255 + 1> table_{};
};

constexpr double kPi = 3.14159265358979323846;

// Mean lamp intensity 1 + a cos(w t), w = 4 pi mainsHz, over [start, start + duration].
double flickerMean(const SceneLight& light, double start, double duration) {
    if (light.mainsHz == 0 || light.flickerDepth == 0.0) {
        return 1.0;
    }
    const double w = 4 * kPi * light.mainsHz;
    if (duration <= 0.0) {
        return 1.0 + light.flickerDepth * std::cos(w * start);
    }
    return 1.0 + light.flickerDepth * (std::sin(w * (start + duration)) - std::sin(w * start)) / (w * duration);
}

const Linearisation& linear() {
    static const Linearisation table;
    return table;
}

}  // namespace

uint32_t SceneRenderer::pictureWidth(const RenderSettings& s) {
    return std::min(s.windowWidth >> std::min<uint32_t>(s.scale, 31), kMaxWidth);
}

uint32_t SceneRenderer::pictureHeight(const RenderSettings& s) {
    return std::min(s.windowHeight >> std::min<uint32_t>(s.scale, 31), kMaxHeight);
}

double SceneRenderer::defaultNoise(Scene scene) {
    return scene == Scene::Natural ? NaturalScene::kNoise : 0.0;
}

void SceneRenderer::render(const RenderSettings& s, Picture422& picture, FrameMeasurements& measured) {
    const uint32_t width = pictureWidth(s);
    const uint32_t height = pictureHeight(s);
    picture.Resize(width, height);
    measured = FrameMeasurements{};
    if (width == 0 || height == 0) {
        return;
    }
    const SensorView& now = s.sensor;
    const SensorView& on = s.sensorPowerOn;
    // The sensor's signal saturates at full scale, the bridge's gains after it at 255.
    // Without a sensor the scene's light reaches the picture as it is.
    Rgb sensorGain{1.0, 1.0, 1.0};
    // The sensor row a picture row comes from, for the rolling shutter's timing.
    const uint32_t rowStep = 1u << std::min<uint32_t>(s.scale, 31);
    const Rgb bridgeGain{0.5 + s.bridgeGain[0] / 64.0, 0.5 + s.bridgeGain[1] / 64.0, 0.5 + s.bridgeGain[2] / 64.0};
    const Linearisation& toLinear = linear();
    const ColourProcessor colour(s.colour);
    // Read noise in the sensor's signal (full scale 1), amplified by its gains: `noise` levels
    // of 8 bits at unity gain, which the gamma curve makes about that many in the middle tones
    // and more in the shadows.
    const double grain = s.noise / 255.0;
    Rgb noiseGain{grain, grain, grain};
    auto level = [&](double scene, double sensor, double noise, double bridge) {
        const double signal = std::clamp(toLinear(scene) * sensor + noise, 0.0, 1.0);
        return colour.gammaCode(std::min(255.0, 255.0 * signal * bridge));
    };
    const bool mirror = now.mirror.value_or(false);
    const bool flip = now.flip.value_or(false);
    // A sensor window moved from its power-on place pans the scene by as many window pixels.
    const double panU = s.windowWidth ? double(offset(now.columnStart, on.columnStart)) / s.windowWidth : 0.0;
    const double panV = s.windowHeight ? double(offset(now.rowStart, on.rowStart)) / s.windowHeight : 0.0;

    std::array<double, 9> ySum{};
    std::array<uint64_t, 9> count{};
    std::array<double, 3> sum{};
    std::array<double, 3> white{};
    const uint32_t cw = picture.ChromaWidth();
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t sy = flip ? height - 1 - y : y;
        const double v = (sy + 0.5) / height + panV;
        const uint32_t row = std::min<uint32_t>(2, y * 3 / height);
        if (s.exposure) {
            const SensorExposure& e = *s.exposure;
            const double start = s.frameStart + double(y) * rowStep * e.lineSeconds;
            const double light = s.light.level * flickerMean(s.light, start, e.exposureSeconds) *
                                 kSensitivity * e.exposureSeconds;
            sensorGain = {light * s.light.cast[0] * e.gain[0], light * s.light.cast[1] * e.gain[1],
                          light * s.light.cast[2] * e.gain[2]};
            noiseGain = {grain * e.gain[0], grain * e.gain[1], grain * e.gain[2]};
        }
        Rgb pair[2] = {};
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t sx = mirror ? width - 1 - x : x;
            const double u = (sx + 0.5) / width + panU;
            const Rgb base = sceneAt(s.scene, u, v, s.frameIndex);
            const Rgb n = grain > 0 ? readNoise(x, y, s.frameIndex) : Rgb{0, 0, 0};
            const Rgb c{level(base.r, sensorGain.r, n.r * noiseGain.r, bridgeGain.r),
                        level(base.g, sensorGain.g, n.g * noiseGain.g, bridgeGain.g),
                        level(base.b, sensorGain.b, n.b * noiseGain.b, bridgeGain.b)};
            const double luma = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
            picture.y[size_t{y} * width + x] = colour.luma(c.r, c.g, c.b);
            const uint32_t window = row * 3 + std::min<uint32_t>(2, x * 3 / width);
            ySum[window] += luma;
            count[window] += 1;
            sum[0] += c.r;
            sum[1] += c.g;
            sum[2] += c.b;
            if (c.r >= 150 && c.g >= 150 && c.b >= 150 &&
                std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) <= 40) {
                white[0] += c.r;
                white[1] += c.g;
                white[2] += c.b;
                measured.whitePixels += 1;
            }
            pair[x & 1] = c;
            if ((x & 1) == 1 || x + 1 == width) {
                const Rgb& a = pair[0];
                const Rgb& b = (x & 1) == 1 ? pair[1] : pair[0];
                const Rgb m{(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2};
                const size_t i = size_t{y} * cw + x / 2;
                picture.cb[i] = colour.blueDifference(m.r, m.g, m.b);
                picture.cr[i] = colour.redDifference(m.r, m.g, m.b);
            }
        }
    }
    colour.sharpen(picture);
    measured.pixels = uint64_t{width} * height;
    for (size_t i = 0; i < 9; ++i) {
        measured.windowMeanY[i] = count[i] ? ySum[i] / double(count[i]) : 0.0;
    }
    for (size_t c = 0; c < 3; ++c) {
        measured.pictureMean[c] = sum[c] / double(measured.pixels);
        measured.whiteMean[c] = measured.whitePixels ? white[c] / double(measured.whitePixels) : 0.0;
    }
}

}  // namespace vxcam::sim
