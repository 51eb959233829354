/*
 * Binds the HV7131R tables to the shared HynixSensor base. A layout tells the base which fields
 * hold standby, mirror, flip, exposure, gains, window start, divider and blanking. Init runs
 * kInit, and the chip-ID check compares register 0x00.
 */
#include "sensors/hv7131r_sensor.h"

namespace vxcam {

namespace {

using namespace hv7131r;

// Bridge settings for serial address 0x11; each later member maps one role of the base onto a
// field index from hv7131r_registers.h.
constexpr HynixSensor::Layout kLayout = {
    .bridge = {.slaveAddress = 0x11, .field2IsFlag34 = false, .field7 = 0, .field13 = 1,
               .field54 = 1, .field56 = 0, .field57 = 1, .field58 = 0, .field59 = 1},
    .standby = kStandby,
    .mirror = kMirror,
    .flip = kFlip,
    .exposureHigh = kExposureHigh,
    .exposureMiddle = kExposureMiddle,
    .exposureLow = kExposureLow,
    .gain = kGain,
    .red = kRedGain,
    .green = kGreenGain,
    .blue = kBlueGain,
    .rowStartHigh = kRowStartHigh,
    .rowStartLow = kRowStartLow,
    .columnStartHigh = kColumnStartHigh,
    .columnStartLow = kColumnStartLow,
    .divider = kClockDivider,
    .hBlankHigh = kHBlankHigh,
    .hBlankLow = kHBlankLow,
    .vBlankHigh = kVBlankHigh,
    .vBlankLow = kVBlankLow,
    .frameExtension = kFrameExtension,
};

// Expects one byte, 0x02, at register 0x00.
constexpr Sensor::ChipIdCheck kChipId[] = {{0x00, 1, {0x02}}};

}  // namespace

SensorHV7131R::SensorHV7131R(AsicModel& bridge, EepromModel& eeprom)
    : SensorStorage(bridge, eeprom, kFields, kLayout) {}

bool SensorHV7131R::InitRegisters() { return RunInitSequence(kInit); }

bool SensorHV7131R::CheckChipId() { return CheckIdRegisters(kChipId); }

}  // namespace vxcam
