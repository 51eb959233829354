#include "sensors/mi0360_sensor.h"

namespace vxcam {

namespace {

using namespace mi0360;
using Step = Sensor::PowerStep;

constexpr MicronSensor::Layout kLayout = {
    .bridge = {.slaveAddress = 0x5D, .field2IsFlag34 = true, .field7 = 1, .field54 = 1,
               .clearField55 = true, .field56 = 0, .field57 = 1, .field58 = 1, .field59 = 0},
    .exposure = kExposure,
    .mirror = kMirror,
    .flip = kFlip,
    .green1 = kGreen1Gain,
    .blue = kBlueGain,
    .red = kRedGain,
    .green2 = kGreen2Gain,
};

// Chip enable, then two reset pulses.
constexpr Step kPowerUp[] = {
    {Step::Kind::Sensor, kChipEnable, 1}, {Step::Kind::Sensor, kReset, 1},
    {Step::Kind::Sleep, 0, 20},           {Step::Kind::Sensor, kReset, 0},
    {Step::Kind::Sleep, 0, 20},           {Step::Kind::Sensor, kReset, 1},
    {Step::Kind::Sleep, 0, 20},           {Step::Kind::Sensor, kReset, 0},
};
constexpr Step kPowerDown[] = {{Step::Kind::Sensor, kChipEnable, 0}};

// MI0360 revisions 0x8221 and 0x8232, MI0360B 0x8243.
constexpr Sensor::ChipIdCheck kChipId[] = {{0x00, 3, {0x8221, 0x8232, 0x8243}}};

}  // namespace

SensorMI0360::SensorMI0360(AsicModel& bridge, EepromModel& eeprom)
    : SensorStorage(bridge, eeprom, kFields, kLayout) {}

bool SensorMI0360::PowerUp() { return PowerUpBridge() && RunPowerSteps(kPowerUp); }

bool SensorMI0360::PowerDown() { return PowerDownWith(kPowerDown, true); }

bool SensorMI0360::InitRegisters() { return RunInitSequence(kInit); }

bool SensorMI0360::LoadDefectPixels() {
    return LoadDefectList(Cached(kColumnStart), Cached(kRowStart));
}

bool SensorMI0360::CheckChipId() { return CheckIdRegisters(kChipId); }

}  // namespace vxcam
