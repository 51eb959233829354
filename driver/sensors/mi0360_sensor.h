#pragma once

#include "sensors/micron_family.h"
#include "sensors/mi0360_registers.h"

namespace vxcam {

// The MI0360 and MI0360B (serial address 0x5D, 16-bit registers). Clock and frame-timing queries keep the base's
// placeholder results until the frame-timing rules are in.
class SensorMI0360 final
    : public SensorStorage<MicronSensor, mi0360::kFieldCount, mi0360::kRegisterCount> {
public:
    SensorMI0360(AsicModel& bridge, EepromModel& eeprom);

    bool PowerUp() override;
    bool PowerDown() override;
    bool InitRegisters() override;
    bool LoadDefectPixels() override;
    bool CheckChipId() override;
};

}  // namespace vxcam
