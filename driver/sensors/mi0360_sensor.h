#pragma once

#include <array>

#include "sensors/micron_family.h"
#include "sensors/mi0360_registers.h"

namespace vxcam {

// The MI0360 and MI0360B (serial address 0x5D, 16-bit registers). The bridge divides its
// master clock by 2 and the sensor divides that by a further 0x0A + 2 (2..33).
class SensorMI0360 final
    : public SensorStorage<MicronSensor, mi0360::kFieldCount, mi0360::kRegisterCount> {
public:
    SensorMI0360(AsicModel& bridge, EepromModel& eeprom);

    bool PowerUp() override;
    bool PowerDown() override;
    bool InitRegisters() override;
    bool LoadDefectPixels() override;
    bool CheckChipId() override;

    // Sensor clock / (0x0A + 2).
    uint32_t GetPixelClock() override;
    // Clocks a line: 0x05 + 0x04 + 1 + the line overhead that 0x30 bits 1..0 select.
    uint32_t GetLineLength() override;
    double SetFrameRate(double fps) override;

    // Longest exposure, in seconds, with the prescaler at `divider` and the clocks and line
    // the last SetFrameRate chose (which fills the entries from its own prescaler up); 0
    // for a divider out of range.
    double MaxExposureTime(uint32_t divider) const {
        return divider < maxExposureTime_.size() ? maxExposureTime_[divider] : 0.0;
    }

private:
    // 121, 113 or 107 clocks, by 0x30 bits 1..0.
    uint32_t lineOverhead() const;

    std::array<double, 16> maxExposureTime_{};
};

}  // namespace vxcam
