#pragma once

#include <array>

#include "sensors/ov7660_registers.h"
#include "sensors/sensor.h"

namespace vxcam {

// The OV7660 (serial address 0x21, 8-bit registers). Its pixel clock is half the bridge's
// divided master clock (0x11 bit 6 set by the initial values); the frame rate is set with
// the bridge divider, dummy lines (0x92/0x93) and extra line clocks (0x2A/0x2B). Exposure
// is counted in lines.
class SensorOV7660 final : public SensorStorage<Sensor, ov7660::kFieldCount, ov7660::kRegisterCount> {
public:
    SensorOV7660(AsicModel& bridge, EepromModel& eeprom);

    bool ConfigureBridge() override;
    bool PowerUp() override;
    bool PowerDown() override;
    bool InitRegisters() override;
    bool LoadDefectPixels() override;
    bool CheckChipId() override;
    bool GetWindow(int32_t& width, int32_t& height, int32_t& hStart, int32_t& vStart,
                   int32_t& scaleMode) override;
    bool SetWindow(int32_t width, int32_t height, int32_t hStart, int32_t vStart, bool bypass,
                   int32_t scaleMode) override;
    bool SetMirror(bool on) override;
    bool SetFlip(bool on) override;
    bool SetDefaultExposure(uint32_t value) override;
    bool SetExposure(uint32_t value, int32_t options) override;
    // The exposure loop's exposure, to the line: up to the frame's lines (at most 1021) in
    // 0x10 and 0x04 bits 1..0, the rest as extra lines in 0x2D/0x2E; what is written last
    // carries `options`. Only what changed is written (everything with forceWrite); false
    // when nothing was. `step` (the lines of a flicker half-period) has no effect.
    bool SetExposureExact(uint32_t value, int32_t step, int32_t options);
    bool SetGainLimits(double factor, double max) override;
    bool SetGain(double gain, int32_t options) override;
    bool SetColourGainFactors(double r, double g, double b) override;
    bool SetColourGainLimits(double rMax, double rMin, double gMax, double gMin, double bMax,
                             double bMin) override;
    bool SetColourGains(double r, double g, double b, int32_t options) override;

    uint32_t GetPixelClock() override;
    uint32_t GetLineLength() override;
    uint32_t GetFrameLength() override;
    double GetExposureTime() override;
    double GetFrameRateForExposure(uint32_t exposure, int32_t dividerStep) override;
    double GetFrameRate() override;
    double SetFrameRate(double fps) override;

    // Red and blue gain register code for a gain, and the gain a code stands for.
    static uint16_t ColourCode(double x);
    static double ColourGainOfCode(uint16_t code);

    static constexpr uint32_t kDividerSettings = 32;
    // Longest exposure in seconds at a bridge divider, as the last SetFrameRate computed it
    // from FirstDivider() on; 0 out of range.
    double MaxExposureTime(uint32_t divider) const {
        return divider < kDividerSettings ? maxExposureTime_[divider] : 0.0;
    }

private:
    std::array<double, kDividerSettings> maxExposureTime_{};
};

}  // namespace vxcam
