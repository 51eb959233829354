#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "sensors/sensor.h"

namespace vxcam {

// What HV7131R and HV7131GP share: the same bridge set-up, power bit, window, mirror/flip,
// exposure in pixel clocks over three registers, global gain and colour gains in steps of
// 1/16 and 1/32 from 0.5, on registers that differ per chip (the layout). Their frame
// timing is the same too: the pixel clock is the sensor clock halved and divided by a power
// of two, a frame is (hb + 642) x (vb + 484) pixel clocks with 16-bit horizontal and
// vertical blanking hb and vb, and exposure counts pixel clocks.
class HynixSensor : public Sensor {
public:
    static constexpr uint32_t kNoField = 0xFFFFFFFF;
    // Sensor divider settings 0..7 (the pixel clock is the sensor clock >> (setting + 1)).
    static constexpr size_t kDividerSettings = 8;

    struct Layout {
        BridgeProfile bridge;
        uint32_t standby;  // 1 = standby
        uint32_t mirror;
        uint32_t flip;
        uint32_t exposureHigh, exposureMiddle, exposureLow;
        uint32_t gain;
        uint32_t red, green, blue;
        uint32_t rowStartHigh, rowStartLow, columnStartHigh, columnStartLow;
        uint32_t divider;  // sensor clock divider setting, 3 bits
        uint32_t hBlankHigh, hBlankLow, vBlankHigh, vBlankLow;
        // A bit that, when set, lengthens every frame by 4 x hb + 2048 pixel clocks;
        // kNoField for a chip without one.
        uint32_t frameExtension;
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

    // Timing is counted in pixel clocks, not in lines: line and frame length are 0.
    uint32_t GetPixelClock() override;
    uint32_t GetLineLength() override { return 0; }
    uint32_t GetFrameLength() override { return 0; }
    double GetExposureTime() override;
    // With the sensor divider at `dividerStep` (0.0 for a step that gives no clock).
    double GetFrameRateForExposure(uint32_t exposure, int32_t dividerStep) override;
    double GetFrameRate() override;

protected:
    HynixSensor(AsicModel& bridge, EepromModel& eeprom, const Layout& layout)
        : Sensor(bridge, eeprom), layout_(layout) {}

    // The frame-rate choice: searches the bridge divider, then sets the blanking so that a
    // frame lasts as close to 1 / fps as the registers allow; fills `maxExposureTime` with
    // the longest exposure, in seconds, each sensor divider setting would give.
    double SetFrameRateInto(double fps, std::span<double, kDividerSettings> maxExposureTime);

private:
    uint32_t horizontalBlank() const;
    uint32_t verticalBlank() const;
    // Pixel clocks a frame lasts with `exposure`: the frame itself, or longer when the
    // exposure does not fit in it.
    uint32_t frameClocks(uint32_t exposure) const;

    const Layout& layout_;
};

}  // namespace vxcam
