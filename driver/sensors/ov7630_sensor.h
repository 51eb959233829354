#pragma once

#include <array>

#include "sensors/ov7630_registers.h"
#include "sensors/sensor.h"

namespace vxcam {

// The OV7630 (serial address 0x21, 8-bit registers). The bridge halves the master clock
// at 48 MHz; the chip's prescaler (0x11) divides it further for the pixel clock, and the
// frame is stretched by lengthening the line (0x2A/0x2B). Exposure is counted in lines.
class SensorOV7630 final : public SensorStorage<Sensor, ov7630::kFieldCount, ov7630::kRegisterCount> {
public:
    SensorOV7630(AsicModel& bridge, EepromModel& eeprom);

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

    static constexpr uint32_t kPrescalerSettings = 64;
    // Pixel clocks per line the last SetFrameRate chose.
    int32_t LineClocks() const { return lineClocks_; }
    // Longest exposure in seconds at a prescaler setting, as the last SetFrameRate computed
    // it from FirstDivider() on; 0 out of range.
    double MaxExposureTime(uint32_t prescaler) const {
        return prescaler < kPrescalerSettings ? maxExposureTime_[prescaler] : 0.0;
    }

private:
    uint16_t hStartSaved_ = 0;  // bridge window start as SetWindow left it
    int32_t lineClocks_ = 0;
    std::array<double, kPrescalerSettings> maxExposureTime_{};
};

}  // namespace vxcam
