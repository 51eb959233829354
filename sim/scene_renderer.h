#pragma once

#include <array>
#include <cstdint>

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
    // The sensor now and at power-on: window offsets pan the scene, mirror and flip turn
    // it, exposure and gains scale the light relative to their power-on values.
    SensorView sensor;
    SensorView sensorPowerOn;
    // The sensor's read noise, sigma in 8-bit units at unity gain: it grows with the sensor's
    // gain and the colour gains after it, not with the exposure. Drawn per pixel from the
    // frame index, so one frame always renders the same. 0: none.
    double noise = 0.0;
};

// What the bridge measures of a picture, in 8-bit units.
struct FrameMeasurements {
    std::array<double, 9> windowMeanY{};  // 3 x 3 grid of thirds, row by row
    std::array<double, 3> pictureMean{};  // R, G, B over the picture
    std::array<double, 3> whiteMean{};    // R, G, B over the white pixels
    uint64_t pixels = 0;
    uint64_t whitePixels = 0;             // bright and nearly neutral: every channel >= 150,
                                          // channels within 40 of each other
};

// Renders a scene through the sensor and the bridge's gains into a 4:2:2 picture (T.871
// full-range YCbCr) and measures it in the same pass.
class SceneRenderer {
public:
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
