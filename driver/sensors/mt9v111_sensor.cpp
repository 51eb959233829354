#include "sensors/mt9v111_sensor.h"

#include <span>

namespace vxcam {

namespace {

using namespace mt9v111;
using Step = Sensor::PowerStep;

constexpr MicronSensor::Layout kLayout = {
    .bridge = {.slaveAddress = 0x5C, .field2IsFlag34 = true, .field7 = 1, .field54 = 1,
               .clearField55 = true, .field56 = 0, .field57 = 1, .field58 = 1, .field59 = 0},
    .exposure = kExposure,
    .mirror = kMirror,
    .flip = kFlip,
    .green1 = kGreen1Gain,
    .blue = kBlueGain,
    .red = kRedGain,
    .green2 = kGreen2Gain,
};

// One reset pulse.
constexpr Step kPowerUp[] = {
    {Step::Kind::Sensor, kReset, 1}, {Step::Kind::Sleep, 0, 20}, {Step::Kind::Sensor, kReset, 0}};

constexpr Sensor::ChipIdCheck kChipId[] = {{0x36, 1, {0x823A}}};

}  // namespace

SensorMT9V111::SensorMT9V111(AsicModel& bridge, EepromModel& eeprom)
    : SensorStorage(bridge, eeprom, kFields, kLayout) {}

bool SensorMT9V111::PowerUp() { return PowerUpBridge() && RunPowerSteps(kPowerUp); }

bool SensorMT9V111::PowerDown() { return PowerDownWith(std::span<const PowerStep>(), true); }

bool SensorMT9V111::InitRegisters() { return RunInitSequence(kInit); }

bool SensorMT9V111::LoadDefectPixels() {
    return LoadDefectList(Cached(kColumnStart), Cached(kRowStart));
}

bool SensorMT9V111::CheckChipId() { return CheckIdRegisters(kChipId); }

}  // namespace vxcam
