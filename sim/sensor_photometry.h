#pragma once

#include <array>
#include <cstdint>

#include "sim_sensor.h"

namespace vxcam::sim {

// How long a sensor integrates and how strongly it amplifies, as its registers set it for
// the coming frame. A zero lineSeconds or frameSeconds means the registers give no timing
// (a chip whose clocks or blanking are still at their zero power-on values).
struct SensorExposure {
    double exposureSeconds = 0.0;  // integration time of one row
    double lineSeconds = 0.0;      // one line, blanking included: the rolling shutter's row step
    double frameSeconds = 0.0;     // one frame, blanking included
    std::array<double, 3> gain{1.0, 1.0, 1.0};  // R, G, B: analog, colour and digital gains of the chip
    bool operator==(const SensorExposure&) const = default;
};

// The bridge registers the sensor's clock comes from.
struct BridgeClock {
    uint8_t control = 0;  // register 0x01: bit 6 selects 48 MHz (1) or 24 MHz (0)
    uint8_t divider = 0;  // register 0x17: bits 4..0 divide the master clock; 0 passes 48 MHz
};

// Each sensor chip's timing and gain laws: pixel clock from the bridge clock and the chip's
// own prescaler, line and frame length with their blanking, exposure counted in lines or in
// pixel clocks, and the code-to-gain law of every gain register. Only the chips' registers
// are read (the page the sensor core lives on, for paged chips).
class SensorPhotometry {
public:
    static constexpr double kMasterClockHz = 48'000'000.0;

    // The clock the bridge feeds the sensor.
    static double sensorClockHz(const BridgeClock& bridge);

    static SensorExposure measure(const SimSensor& sensor, const BridgeClock& bridge);
};

}  // namespace vxcam::sim
