#pragma once

#include "sensors/igt99268_registers.h"
#include "sensors/sensor.h"

namespace vxcam {

// The IGT99268 (serial address 0x3C, 8-bit registers). Its exposure and gain are driven by
// its exposure loop through direct register writes, so the exposure and gain setters keep
// the base's refusal; its colour gains are the bridge's alone. Clock and frame-timing
// queries keep the base's placeholder results until the frame-timing rules are in.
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
};

}  // namespace vxcam
