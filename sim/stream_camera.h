#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "bridge_colour_registers.h"
#include "quant_tables.h"
#include "scene_renderer.h"
#include "sensor_photometry.h"
#include "sim_sensor.h"

namespace vxcam::sim {

// What the picture stream reads of the camera: whether to stream, at every step, and what a
// frame is made of, latched at the frame's start. Both are read under the camera's lock.
struct StreamControls {
    bool attached = false;
    bool videoOn = false;    // bridge register 0x01 bit 2
    uint8_t alternate = 0;   // selected alternate setting of interface 0
};

struct FrameInputs {
    uint32_t windowWidth = 0;   // (register 0x15 & 0x3F) x 16
    uint32_t windowHeight = 0;  // (register 0x16 & 0x1F) x 16
    uint32_t scale = 0;         // register 0x18 bits 5..4
    uint32_t bank = 0;          // register 0x18 bit 6
    QuantTables tables;         // the contents of that bank
    std::array<uint8_t, 3> bridgeGain{};  // R, G, B: registers 0x05, 0x07, 0x06
    SensorView sensor;
    SensorView sensorPowerOn;
    // The sensor's exposure, gains and timing for this frame; none without a sensor.
    std::optional<SensorExposure> exposure;
    BridgeColourRegisters colour;  // registers 0x20..0x30, 0x84..0x99
};

class StreamCamera {
public:
    virtual ~StreamCamera() = default;
    virtual StreamControls streamControls() const = 0;
    virtual FrameInputs frameInputs() const = 0;
    // A frame was rendered from `in` and measured: chips with automatic modes of their own
    // adjust for the next frame.
    virtual void frameRendered(const FrameMeasurements& measured) { (void)measured; }
};

}  // namespace vxcam::sim
