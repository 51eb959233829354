#pragma once

#include "sensors/micron_family.h"
#include "sensors/mt9v111_registers.h"

namespace vxcam {

// The MT9V111 (serial address 0x5C, 16-bit registers). The bridge divides its master clock
// by 2 and the sensor halves it again for the pixel clock.
class SensorMT9V111 final
    : public SensorStorage<MicronSensor, mt9v111::kFieldCount, mt9v111::kRegisterCount> {
public:
    SensorMT9V111(AsicModel& bridge, EepromModel& eeprom);

    bool PowerUp() override;
    bool PowerDown() override;
    bool InitRegisters() override;
    bool LoadDefectPixels() override;
    bool CheckChipId() override;

    // Sensor clock / 2.
    uint32_t GetPixelClock() override;
    // Clocks a line: 0x05 + 0x04 + 114.
    uint32_t GetLineLength() override;
    double SetFrameRate(double fps) override;
};

}  // namespace vxcam
