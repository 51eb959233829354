#pragma once

#include <array>

#include "sensors/pas202_registers.h"
#include "sensors/sensor.h"

namespace vxcam {

// The PAS202 (serial address 0x40, 8-bit registers). Writes take effect when 0x11 bit 0 is
// set. Exposure is in pixel clocks. The bridge passes its master clock undivided and the
// sensor divides it by 0x02 bits 5..0 for the pixel clock.
class SensorPAS202 final : public SensorStorage<Sensor, pas202::kFieldCount, pas202::kRegisterCount> {
public:
    SensorPAS202(AsicModel& bridge, EepromModel& eeprom);

    bool ConfigureBridge() override;
    bool PowerUp() override;
    bool PowerDown() override;
    bool InitRegisters() override;
    bool CheckChipId() override;
    bool SetWindow(int32_t width, int32_t height, int32_t hStart, int32_t vStart, bool bypass,
                   int32_t scaleMode) override;
    bool SetDefaultExposure(uint32_t value) override;
    bool SetExposure(uint32_t value, int32_t options) override;
    bool SetGainLimits(double factor, double max) override;
    bool SetGain(double gain, int32_t options) override;
    bool SetColourGainFactors(double r, double g, double b) override;
    bool SetColourGainLimits(double rMax, double rMin, double gMax, double gMin, double bMax,
                             double bMin) override;
    bool SetColourGains(double r, double g, double b, int32_t options) override;
    // Sensor clock / 0x02 bits 5..0 (0 while the divider is 0).
    uint32_t GetPixelClock() override;
    // Pixel clocks per line: 2 × 0x03 + 644 (cached).
    uint32_t GetLineLength() override;
    // Lines per frame: 0x04 bits 7..0 and 0x05 bits 5..0 as one number, plus 1.
    uint32_t GetFrameLength() override;
    double GetExposureTime() override;
    // With the sensor divider at `dividerStep` itself; the exposure does not lengthen the
    // frame (0.0 for a divider of 0 or less).
    double GetFrameRateForExposure(uint32_t exposure, int32_t dividerStep) override;
    double GetFrameRate() override;
    double SetFrameRate(double fps) override;

    // Longest exposure, in seconds, with the sensor divider at `divider` and the line the
    // last SetFrameRate chose (which fills the entries from its own divider up); 0 for a
    // divider out of range.
    double MaxExposureTime(uint32_t divider) const {
        return divider < maxExposureTime_.size() ? maxExposureTime_[divider] : 0.0;
    }
    // The frame-length register value SetFrameRate wrote (lines per frame less one).
    int32_t FrameLines() const { return frameLines_; }

private:
    // Writes `list`, then latches: with options the caller's transfer is the latch.
    void writeLatched(const FieldWriteList& list, int32_t options);

    int32_t frameLines_ = 0;  // see FrameLines
    std::array<double, 64> maxExposureTime_{};
};

}  // namespace vxcam
