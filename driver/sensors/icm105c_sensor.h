#pragma once

#include <array>

#include "sensors/icm105c_registers.h"
#include "sensors/sensor.h"

namespace vxcam {

// The ICM105C (serial address 0x20, 8-bit registers). Its gains are all on the chip as
// 16-bit codes (gain × 256); the global gain reaches the chip only through the colour gains.
// Clock and frame-timing queries keep the base's placeholder results until the
// frame-timing rules are in.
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
    bool SetGainLimits(double factor, double max) override;
    bool SetGain(double gain, int32_t options) override;
    bool SetColourGainFactors(double r, double g, double b) override;
    bool SetColourGainLimits(double rMax, double rMin, double gMax, double gMin, double bMax,
                             double bMin) override;
    bool SetColourGains(double r, double g, double b, int32_t options) override;
    void SetFlickerFrequency(int32_t hz) override { flickerHz_ = hz; }

    int32_t FlickerHz() const { return flickerHz_; }

private:
    int32_t flickerHz_ = 0;
    // Codes last written by SetColourGains, per channel (R, G, B). Kept per object: a
    // second camera writes its own gains whatever the first one holds.
    std::array<uint16_t, 3> lastCode_{};
};

}  // namespace vxcam
