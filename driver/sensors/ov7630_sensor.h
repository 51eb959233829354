#pragma once

#include "sensors/ov7630_registers.h"
#include "sensors/sensor.h"

namespace vxcam {

// The OV7630 (serial address 0x21, 8-bit registers). Clock and frame-timing queries keep the
// base's placeholder results until the frame-timing rules are in.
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

private:
    uint16_t hStartSaved_ = 0;  // bridge window start as SetWindow left it
};

}  // namespace vxcam
