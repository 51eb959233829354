#pragma once

#include <cstdint>

#include "sensors/sensor.h"

namespace vxcam {

// What MI0360 (and MI0360B) and MT9V111 share: 16-bit registers, the window, mirror and
// flip in register 0x20, exposure in lines in 0x09, and the four colour-gain registers
// 0x2B..0x2E that also carry the global gain. Both count the frame in lines: horizontal
// blanking in 0x05 lengthens the line, vertical blanking in 0x06 adds lines, and an
// exposure longer than the frame stretches it.
class MicronSensor : public Sensor {
public:
    struct Layout {
        BridgeProfile bridge;
        uint32_t exposure;
        uint32_t mirror;
        uint32_t flip;
        uint32_t green1, blue, red, green2;
        uint32_t hBlank, vBlank;
        uint32_t frameBase;  // lines a frame has beyond its vertical blanking
    };

    bool ReadRegisters(uint32_t start, uint16_t* out, uint32_t count, bool fromChip) override;
    bool WriteRegisters(uint32_t start, const uint16_t* values, uint32_t count,
                        int32_t options) override;
    bool ConfigureBridge() override;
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

    // Lines a frame lasts: the frame's own, or one more than the exposure when that is longer.
    uint32_t GetFrameLength() override;
    double GetExposureTime() override;
    // With the sensor's clock divided by `dividerStep` + 2 (0.0 for a step that gives no
    // clock).
    double GetFrameRateForExposure(uint32_t exposure, int32_t dividerStep) override;
    double GetFrameRate() override;

    // Colour-gain register code for a gain, and the gain a code stands for.
    static uint16_t GainCode(double x);
    static double GainOfCode(uint16_t code);

protected:
    MicronSensor(AsicModel& bridge, EepromModel& eeprom, const Layout& layout)
        : Sensor(bridge, eeprom), layout_(layout) {}

private:
    const Layout& layout_;
};

}  // namespace vxcam
