#pragma once

#include "sensors/hv7131_family.h"
#include "sensors/hv7131gp_registers.h"

namespace vxcam {

// The HV7131GP (serial address 0x11, 8-bit registers). Clock and frame-timing queries keep
// the base's placeholder results until the frame-timing rules are in.
class SensorHV7131GP final
    : public SensorStorage<HynixSensor, hv7131gp::kFieldCount, hv7131gp::kRegisterCount> {
public:
    SensorHV7131GP(AsicModel& bridge, EepromModel& eeprom);

    bool InitRegisters() override;
    bool CheckChipId() override;
};

}  // namespace vxcam
