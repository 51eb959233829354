#pragma once

#include <array>
#include <cstdint>

namespace vxcam::sim {

// The light falling on the scene. `level` scales it (1.0: an office, see SceneRenderer for
// what that means on the sensor), `cast` tints it per channel (R, G, B). Lamps on the mains
// (`mainsHz` 50 or 60; 0: steady light such as daylight) flicker at twice the mains
// frequency: intensity 1 + flickerDepth x cos(4 pi mainsHz t).
struct SceneLight {
    double level = 1.0;
    std::array<double, 3> cast{1.0, 1.0, 1.0};
    uint32_t mainsHz = 0;
    double flickerDepth = 0.3;
    bool operator==(const SceneLight&) const = default;
};

}  // namespace vxcam::sim
