#pragma once

#include <array>
#include <cstdint>

#include "bridge_colour_registers.h"
#include "picture422.h"
#include "sim_sensor.h"

namespace vxcam::sim {

// The deterministic scenes the simulated camera looks at.
enum class Scene : uint8_t {
    ColourBars,  // eight vertical bars: white, yellow, cyan, green, magenta, red, blue, black
    Gradient,    // red rising to the right, green rising upwards, blue along the diagonal
    FlatGrey,    // one grey level everywhere
    Moving,      // a bright block travelling right, one step per frame, over grey stripes
    Mark,        // a bright block in the top-left corner on a dark ground, nothing mirrored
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
    // The sensor now and at power-on: window offsets pan the scene, mirror and flip turn
    // it, exposure and gains scale the light relative to their power-on values.
    SensorView sensor;
    SensorView sensorPowerOn;
    // The bridge's gamma curve, colour matrix and sharpness.
    BridgeColourRegisters colour = BridgeColourRegisters::powerOn();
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
// so that an unprogrammed bridge gives the scene back.
class SceneRenderer {
public:
    static constexpr uint32_t kMaxWidth = 640;
    static constexpr uint32_t kMaxHeight = 480;

    // Picture size for a window and scale.
    static uint32_t pictureWidth(const RenderSettings& s);
    static uint32_t pictureHeight(const RenderSettings& s);

    static void render(const RenderSettings& settings, Picture422& picture, FrameMeasurements& measured);
};

}  // namespace vxcam::sim
