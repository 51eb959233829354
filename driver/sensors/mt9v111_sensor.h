#pragma once

#include "sensors/micron_family.h"
#include "sensors/mt9v111_registers.h"

namespace vxcam {

// The MT9V111 (serial address 0x5C, 16-bit registers). Clock and frame-timing queries keep the base's
// placeholder results until the frame-timing rules are in.
class SensorMT9V111 final
    : public SensorStorage<MicronSensor, mt9v111::kFieldCount, mt9v111::kRegisterCount> {
public:
    SensorMT9V111(AsicModel& bridge, EepromModel& eeprom);

    bool PowerUp() override;
    bool PowerDown() override;
    bool InitRegisters() override;
    bool LoadDefectPixels() override;
    bool CheckChipId() override;
};

}  // namespace vxcam
