#pragma once

#include <array>

#include "sensors/icm105c_registers.h"
#include "sensors/sensor.h"

namespace vxcam {

// The ICM105C (serial address 0x20, 8-bit registers). Its gains are all on the chip as
// 16-bit codes (gain × 256); the global gain reaches the chip only through the colour gains.
// Its pixel clock is half the bridge's divided master clock; the frame rate is set with the
// bridge divider and the chip's line length (0x0C/0x0D) and frame lines (0x0E/0x0F).
// Exposure is counted in lines.
class SensorICM105C final
    : public SensorStorage<Sensor, icm105c::kFieldCount, icm105c::kRegisterCount> {
public:
    SensorICM105C(AsicModel& bridge, EepromModel& eeprom);

    bool ConfigureBridge() override;
    bool PowerUp() override;
    bool PowerDown() override;
    bool InitRegisters() override;
    bool LoadDefectPixels() override { return true; }  // the chip corrects its own
    bool CheckChipId() override;
    bool GetWindow(int32_t& width, int32_t& height, int32_t& hStart, int32_t& vStart,
                   int32_t& scaleMode) override;
    bool SetWindow(int32_t width, int32_t height, int32_t hStart, int32_t vStart, bool bypass,
                   int32_t scaleMode) override;
    bool SetDefaultExposure(uint32_t value) override;
    bool SetExposure(uint32_t value, int32_t options) override;
    // The exposure loop's exposure (lines, at least 1): the frame is lengthened to four lines
    // more than the exposure when the frame the frame-rate choice set is too short for it,
    // and the first frame longer than 520 lines also sets 0x01 to 1, once. A frame that grows
    // is written before the exposure, one that shrinks after it; each part only when it
    // changed. True when the exposure registers were written.
    bool SetExposureAndFrame(uint32_t value);
    bool SetGainLimits(double factor, double max) override;
    bool SetGain(double gain, int32_t options) override;
    bool SetColourGainFactors(double r, double g, double b) override;
    bool SetColourGainLimits(double rMax, double rMin, double gMax, double gMin, double bMax,
                             double bMin) override;
    bool SetColourGains(double r, double g, double b, int32_t options) override;
    void SetFlickerFrequency(int32_t hz) override { flickerHz_ = hz; }

    uint32_t GetPixelClock() override;
    uint32_t GetLineLength() override;
    uint32_t GetFrameLength() override;
    double GetExposureTime() override;
    double GetFrameRateForExposure(uint32_t exposure, int32_t dividerStep) override;
    double GetFrameRate() override;
    double SetFrameRate(double fps) override;

    int32_t FlickerHz() const { return flickerHz_; }

    static constexpr uint32_t kDividerSettings = 32;
    // Longest exposure in seconds at a bridge divider, as the last SetFrameRate computed it
    // from FirstDivider() on; 0 out of range.
    double MaxExposureTime(uint32_t divider) const {
        return divider < kDividerSettings ? maxExposureTime_[divider] : 0.0;
    }
    // What the last SetFrameRate chose: the frame lines written to the chip (rounded to
    // whole flicker periods), the pixel clocks per line, and the frame lines before rounding.
    int32_t FrameLinesSet() const { return frameLinesSet_; }
    int32_t LineClocks() const { return lineClocks_; }
    int32_t FrameLines() const { return frameLines_; }

private:
    std::array<double, kDividerSettings> maxExposureTime_{};
    int32_t frameLinesSet_ = 0;
    int32_t lineClocks_ = 0;
    int32_t flickerHz_ = 0;
    int32_t frameLines_ = 0;
    // What SetExposureAndFrame and SetExposure last wrote to the exposure registers, and
    // whether 0x01 was set for a long frame.
    uint32_t exposureWritten_ = 0;
    bool longFrameSeen_ = false;
    // Codes last written by SetColourGains, per channel (R, G, B). Kept per object: a
    // second camera writes its own gains whatever the first one holds.
    std::array<uint16_t, 3> lastCode_{};
};

}  // namespace vxcam
