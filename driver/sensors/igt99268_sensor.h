#pragma once

#include "sensors/igt99268_registers.h"
#include "sensors/sensor.h"

namespace vxcam {

// The IGT99268 (serial address 0x3C, 8-bit registers). Its exposure and gain are driven by
// its exposure loop through direct register writes, so the exposure and gain setters keep
// the base's refusal; its colour gains are the bridge's alone. SetFrameRate picks the
// bridge divider and the chip's clock multiplier (0xCE), then the line clocks (0x14/0x15)
// and frame lines (0x16/0x17); the chip reports no pixel clock or exposure time, so those
// queries and the rate queries answer 0.
class SensorIGT99268 final
    : public SensorStorage<Sensor, igt99268::kFieldCount, igt99268::kRegisterCount> {
public:
    SensorIGT99268(AsicModel& bridge, EepromModel& eeprom);

    bool ConfigureBridge() override;
    bool PowerUp() override;
    bool PowerDown() override;
    bool InitRegisters() override;
    bool CheckChipId() override;
    bool GetWindow(int32_t& width, int32_t& height, int32_t& hStart, int32_t& vStart,
                   int32_t& scaleMode) override;
    bool SetWindow(int32_t width, int32_t height, int32_t hStart, int32_t vStart, bool bypass,
                   int32_t scaleMode) override;
    bool SetMirror(bool on) override;
    bool SetColourGainLimits(double rMax, double rMin, double gMax, double gMin, double bMax,
                             double bMin) override;
    bool SetColourGains(double r, double g, double b, int32_t options) override;

    uint32_t GetPixelClock() override { return 0; }
    uint32_t GetLineLength() override { return uint32_t(lineClocks_); }
    uint32_t GetFrameLength() override { return uint32_t(frameLines_); }
    double GetExposureTime() override { return 0.0; }
    double GetFrameRateForExposure(uint32_t /*exposure*/, int32_t /*dividerStep*/) override {
        return 0.0;
    }
    double GetFrameRate() override { return 0.0; }
    double SetFrameRate(double fps) override;

    // What the last SetFrameRate chose: pixel clocks per line and lines per frame.
    int32_t LineClocks() const { return lineClocks_; }
    int32_t FrameLines() const { return frameLines_; }

private:
    int32_t lineClocks_ = 0;
    int32_t frameLines_ = 0;
};

}  // namespace vxcam
