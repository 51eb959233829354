#pragma once

#include <cstdint>

#include "sensors/sensor.h"

namespace vxcam {

// What HV7131R and HV7131GP share: the same bridge set-up, power bit, window, mirror/flip,
// exposure in pixel clocks over three registers, global gain and colour gains in steps of
// 1/16 and 1/32 from 0.5, on registers that differ per chip (the layout).
class HynixSensor : public Sensor {
public:
    struct Layout {
        BridgeProfile bridge;
        uint32_t standby;  // 1 = standby
        uint32_t mirror;
        uint32_t flip;
        uint32_t exposureHigh, exposureMiddle, exposureLow;
        uint32_t gain;
        uint32_t red, green, blue;
        uint32_t rowStartHigh, rowStartLow, columnStartHigh, columnStartLow;
    };

    bool ConfigureBridge() override;
    bool PowerUp() override;
    bool PowerDown() override;
    bool LoadDefectPixels() override;
    bool GetWindow(int32_t& width, int32_t& height, int32_t& hStart, int32_t& vStart,
                   int32_t& scaleMode) override;
    bool SetWindow(int32_t width, int32_t height, int32_t hStart, int32_t vStart, bool bypass,
                   int32_t scaleMode) override;
    bool SetMirror(bool on) override;
    bool SetFlip(bool on) override;
    bool SetDefaultExposure(uint32_t value) override;
    bool SetExposure(uint32_t value, int32_t options) override;
    bool SetGainLimits(double factor, double max) override;
    bool SetGain(double gain, int32_t options) override;
    bool SetColourGainFactors(double r, double g, double b) override;
    bool SetColourGainLimits(double rMax, double rMin, double gMax, double gMin, double bMax,
                             double bMin) override;
    bool SetColourGains(double r, double g, double b, int32_t options) override;

protected:
    HynixSensor(AsicModel& bridge, EepromModel& eeprom, const Layout& layout)
        : Sensor(bridge, eeprom), layout_(layout) {}

private:
    const Layout& layout_;
};

}  // namespace vxcam
