#pragma once

#include <cstdint>

#include "scene_renderer.h"
#include "sim_sensor.h"

namespace vxcam::sim {

// The IGT99268's own automatic exposure and white balance, run by the chip after every frame
// from what the frame measured.
//
// Register 0x8D bit 0 switches automatic exposure on, bit 1 lets it use the analog gain too;
// the loop steers the mean luminance to (0xA1 bits 6..0) x 100 / 64 by writing the exposure
// (0x9C bits 1..0 : 0x9B, lines, at most one frame) and the analog gain (0xA2, 64 = 1.0).
// Register 0x65 bit 0 switches automatic white balance on: the red and blue gains (0x20,
// 0x23, 128 = 1.0) move the picture's red and blue means toward its green mean. With a mode
// off, its registers hold whatever was last written, by the loop or over the bus.
class Igt99268AutoControl {
public:
    static constexpr uint8_t kModeRegister = 0x8D;
    static constexpr uint8_t kWhiteBalanceRegister = 0x65;

    static void afterFrame(SimSensor& chip, const FrameMeasurements& measured);
};

}  // namespace vxcam::sim
