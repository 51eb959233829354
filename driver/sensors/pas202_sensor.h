#pragma once

#include "sensors/pas202_registers.h"
#include "sensors/sensor.h"

namespace vxcam {

// The PAS202 (serial address 0x40, 8-bit registers). Writes take effect when 0x11 bit 0 is
// set. Exposure is in pixel clocks. The line length is known from its register; the other
// clock and frame-timing queries keep the base's placeholder results until the
// frame-timing rules are in.
class SensorPAS202 final : public SensorStorage<Sensor, pas202::kFieldCount, pas202::kRegisterCount> {
public:
    SensorPAS202(AsicModel& bridge, EepromModel& eeprom);

    bool ConfigureBridge() override;
    bool PowerUp() override;
    bool PowerDown() override;
    bool InitRegisters() override;
    bool CheckChipId() override;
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
    // Pixel clocks per line: 2 × 0x03 + 644 (cached).
    uint32_t GetLineLength() override;

private:
    // Writes `list`, then latches: with options the caller's transfer is the latch.
    void writeLatched(const FieldWriteList& list, int32_t options);

    int32_t frameLines_ = 0;  // lines per frame chosen by the frame-rate rule
};

}  // namespace vxcam
