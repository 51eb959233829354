#include "scene_renderer.h"

#include <algorithm>
#include <cmath>
#include <optional>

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
    }
    return {0, 0, 0};
}

uint8_t toByte(double value) { return uint8_t(std::clamp(std::lround(value), 0L, 255L)); }

constexpr double kPi = 3.14159265358979323846;
constexpr double kGamma = 2.2;

// Sensor signal (0..1, linear) to an 8-bit value; scene values d are light (d / 255)^2.2.
double fromLinear(double v) { return 255.0 * std::pow(std::max(v, 0.0), 1.0 / kGamma); }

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

// Turns scene values into picture values for one channel setting of a row.
struct Channels {
    bool sensor = false;
    std::array<double, 3> scale{};   // light to sensor signal (before the full-well clip)
    std::array<double, 3> factor{};  // the same on 8-bit values: scale^(1 / 2.2)
    std::array<double, 3> bridge{};  // the bridge's digital gains

    void setScale(size_t c, double s) {
        scale[c] = s;
        factor[c] = fromLinear(s) / 255.0;
    }
    // fromLinear(min(1, toLinear(d) x scale)), the power law taken out of the pixel loop.
    double apply(size_t c, double d) const {
        if (!sensor) {
            return std::min(255.0, d * bridge[c]);
        }
        return std::min(255.0, std::min(255.0, std::max(d, 0.0) * factor[c]) * bridge[c]);
    }
};

}  // namespace

uint32_t SceneRenderer::pictureWidth(const RenderSettings& s) {
    return std::min(s.windowWidth >> std::min<uint32_t>(s.scale, 31), kMaxWidth);
}

uint32_t SceneRenderer::pictureHeight(const RenderSettings& s) {
    return std::min(s.windowHeight >> std::min<uint32_t>(s.scale, 31), kMaxHeight);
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
    Channels channels;
    channels.sensor = s.exposure.has_value();
    for (size_t c = 0; c < 3; ++c) {
        channels.bridge[c] = 0.5 + s.bridgeGain[c] / 64.0;
    }
    // The sensor row a picture row comes from, for the rolling shutter's timing.
    const uint32_t rowStep = 1u << std::min<uint32_t>(s.scale, 31);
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
        if (channels.sensor) {
            const SensorExposure& e = *s.exposure;
            const double start = s.frameStart + double(y) * rowStep * e.lineSeconds;
            const double light = s.light.level * flickerMean(s.light, start, e.exposureSeconds) *
                                 kSensitivity * e.exposureSeconds;
            for (size_t c = 0; c < 3; ++c) {
                channels.setScale(c, light * s.light.cast[c] * e.gain[c]);
            }
        }
        Rgb pair[2] = {};
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t sx = mirror ? width - 1 - x : x;
            const double u = (sx + 0.5) / width + panU;
            const Rgb base = sceneAt(s.scene, u, v, s.frameIndex);
            const Rgb c{channels.apply(0, base.r), channels.apply(1, base.g), channels.apply(2, base.b)};
            const double luma = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
            picture.y[size_t{y} * width + x] = toByte(luma);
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
                picture.cb[i] = toByte(128 - 0.168736 * m.r - 0.331264 * m.g + 0.5 * m.b);
                picture.cr[i] = toByte(128 + 0.5 * m.r - 0.418688 * m.g - 0.081312 * m.b);
            }
        }
    }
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
