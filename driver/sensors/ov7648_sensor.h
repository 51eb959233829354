#pragma once

#include <array>

#include "sensors/ov7648_registers.h"
#include "sensors/sensor.h"

namespace vxcam {

// The OV7648 (serial address 0x21, 8-bit registers). The bridge feeds it the master clock
// undivided; its prescaler (0x11) divides that for the pixel clock, and the frame is
// stretched by lengthening the line (0x2A/0x2B). Exposure is counted in lines.
class SensorOV7648 final : public SensorStorage<Sensor, ov7648::kFieldCount, ov7648::kRegisterCount> {
public:
    SensorOV7648(AsicModel& bridge, EepromModel& eeprom);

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

    // Red and blue gain register code for a gain, and the gain a code stands for.
    static uint16_t ColourCode(double x);
    static double ColourGainOfCode(uint16_t code);

    static constexpr uint32_t kPrescalerSettings = 64;
    // Longest exposure in seconds at a prescaler setting, as the last SetFrameRate computed
    // it from FirstDivider() on; 0 out of range.
    double MaxExposureTime(uint32_t prescaler) const {
        return prescaler < kPrescalerSettings ? maxExposureTime_[prescaler] : 0.0;
    }

private:
    std::array<double, kPrescalerSettings> maxExposureTime_{};
};

}  // namespace vxcam
