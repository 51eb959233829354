#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "bridge_colour_registers.h"
#include "picture422.h"
#include "scene_light.h"
#include "sensor_photometry.h"
#include "sim_sensor.h"

namespace vxcam::sim {

// The deterministic scenes the simulated camera looks at.
enum class Scene : uint8_t {
    ColourBars,  // eight vertical bars: white, yellow, cyan, green, magenta, red, blue, black
    Gradient,    // red rising to the right, green rising upwards, blue along the diagonal
    FlatGrey,    // one grey level everywhere
    Moving,      // a bright block travelling right, one step per frame, over grey stripes
    Mark,        // a bright block in the top-left corner on a dark ground, nothing mirrored
    Natural,     // a photo-like view: sky, hills, a house with a window and a sign, a tree,
                 // a ball, a box and a colour chart (NaturalScene)
};

// Everything a picture depends on, as latched at the start of a frame.
struct RenderSettings {
    Scene scene = Scene::ColourBars;
    uint32_t frameIndex = 0;  // moves the Moving scene
    // The bridge window (registers 0x15, 0x16, in pixels) and its scale (0x18 bits 5..4):
    // the picture is (width >> scale) x (height >> scale), at most 640 x 480.
    uint32_t windowWidth = 0;
    uint32_t windowHeight = 0;
    uint32_t scale = 0;
    // The bridge's digital gains, register codes: gain = 0.5 + code / 64 (32 is 1.0).
    std::array<uint8_t, 3> bridgeGain{32, 32, 32};  // R, G, B
    // The sensor now and at power-on: window offsets pan the scene, mirror and flip turn it.
    SensorView sensor;
    SensorView sensorPowerOn;
    // What the sensor's registers make of the light: exposure time, line time and gains.
    // None (no sensor): the scene reaches the picture as it is.
    std::optional<SensorExposure> exposure;
    SceneLight light;
    double frameStart = 0.0;  // seconds: when the frame's first row starts integrating
    // The bridge's gamma curve, colour matrix and sharpness.
    BridgeColourRegisters colour = BridgeColourRegisters::powerOn();
    // The sensor's read noise, sigma in 8-bit levels at unity gain, in the sensor's linear
    // signal: it grows with the sensor's gains, not with the exposure. Drawn per pixel from
    // the frame index, so one frame always renders the same. 0: none.
    double noise = 0.0;
};

// What the bridge measures of a picture, in 8-bit units, on the gamma-coded R, G and B
// before the colour matrix (so brightness, contrast and the colour controls do not move it).
struct FrameMeasurements {
    std::array<double, 9> windowMeanY{};  // 3 x 3 grid of thirds, row by row
    std::array<double, 3> pictureMean{};  // R, G, B over the picture
    std::array<double, 3> whiteMean{};    // R, G, B over the white pixels
    uint64_t pixels = 0;
    uint64_t whitePixels = 0;             // bright and nearly neutral: every channel >= 150,
                                          // channels within 40 of each other
};

// Renders a scene through the sensor, the bridge's gains and its colour processing into a
// 4:2:2 picture (full-range YCbCr) and measures it in the same pass.
//
// Scene values are what a display would show (0..255); the light reaching the sensor is the
// value through the inverse of the bridge's power-on gamma curve (about (value / 255) ^ 2.2),
// so that an unprogrammed bridge gives the scene back. Through a sensor that light is
// scaled by the scene light's level and cast and the lamp's flicker averaged over the row's
// integration window (row r integrates from frameStart + r x lineSeconds for
// exposureSeconds: a rolling shutter); the sensor's signal is that light x kSensitivity x
// exposureSeconds x gain, clipped at 1.0 (the full well); the bridge's digital gains follow,
// clipped at 255.
class SceneRenderer {
public:
    // Signal per unit of light and second: with the light of an office (level 1.0) a
    // mid-grey scene (128) needs some 30 ms at unity gain to reach the picture's usual
    // target (mean luminance 100) through the driver's usual gamma curve; a white one
    // saturates at 50 ms.
    static constexpr double kSensitivity = 20.0;

    static constexpr uint32_t kMaxWidth = 640;
    static constexpr uint32_t kMaxHeight = 480;

    // Picture size for a window and scale.
    static uint32_t pictureWidth(const RenderSettings& s);
    static uint32_t pictureHeight(const RenderSettings& s);
    // The read noise a camera looking at `scene` shows: 0 for the synthetic test scenes,
    // NaturalScene::kNoise for the photo-like one.
    static double defaultNoise(Scene scene);

    static void render(const RenderSettings& settings, Picture422& picture, FrameMeasurements& measured);
};

}  // namespace vxcam::sim
