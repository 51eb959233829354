#pragma once

#include <array>

#include "sensors/hv7131_family.h"
#include "sensors/hv7131gp_registers.h"

namespace vxcam {

// The HV7131GP (serial address 0x11, 8-bit registers).
class SensorHV7131GP final
    : public SensorStorage<HynixSensor, hv7131gp::kFieldCount, hv7131gp::kRegisterCount> {
public:
    SensorHV7131GP(AsicModel& bridge, EepromModel& eeprom);

    bool InitRegisters() override;
    bool CheckChipId() override;
    double SetFrameRate(double fps) override { return SetFrameRateInto(fps, maxExposureTime_); }

    // Longest exposure, in seconds, with the sensor divider at `divider` and the clocks the
    // last SetFrameRate chose; 0 for a divider out of range.
    double MaxExposureTime(uint32_t divider) const {
        return divider < maxExposureTime_.size() ? maxExposureTime_[divider] : 0.0;
    }

private:
    std::array<double, kDividerSettings> maxExposureTime_{};
};

}  // namespace vxcam
