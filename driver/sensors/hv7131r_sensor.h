#pragma once

#include "sensors/hv7131_family.h"
#include "sensors/hv7131r_registers.h"

namespace vxcam {

// The HV7131R (serial address 0x11, 8-bit registers). Clock and frame-timing queries keep
// the base's placeholder results until the frame-timing rules are in.
class SensorHV7131R final
    : public SensorStorage<HynixSensor, hv7131r::kFieldCount, hv7131r::kRegisterCount> {
public:
    SensorHV7131R(AsicModel& bridge, EepromModel& eeprom);

    bool InitRegisters() override;
    bool CheckChipId() override;
};

}  // namespace vxcam
