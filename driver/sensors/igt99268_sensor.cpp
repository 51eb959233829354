#include "sensors/igt99268_sensor.h"

#include <cmath>

#include "imaging/asic_field_table.h"

namespace vxcam {

namespace {

using namespace igt99268;
using Step = Sensor::PowerStep;

constexpr Sensor::BridgeProfile kBridge = {.slaveAddress = 0x3C, .field2IsFlag34 = true,
                                           .field7 = 0, .field20 = 0, .fixedWindow = true,
                                           .field54 = 1, .field56 = 0, .field57 = 1,
                                           .field58 = 1, .field59 = 0, .field69 = 29,
                                           .field70 = 16};

// Reset and strobe pulses, then the output, sync and clock set-up.
constexpr Step kPowerUp[] = {
    {Step::Kind::Sensor, kReset, 0},         {Step::Kind::Sleep, 0, 1},
    {Step::Kind::Sensor, kReset, 1},         {Step::Kind::Sensor, kStrobe, 0},
    {Step::Kind::Sleep, 0, 1},               {Step::Kind::Sensor, kStrobe, 1},
    {Step::Kind::Sensor, kPowerMode, 7},     {Step::Kind::Sensor, kLineTiming, 99},
    {Step::Kind::Sensor, kLineTimingHigh, 0}, {Step::Kind::Sensor, kOutputMode, 4},
    {Step::Kind::Sensor, kSyncMode, 2},      {Step::Kind::Sensor, kSyncDelay, 0},
    {Step::Kind::Sensor, kSyncEnable, 1},    {Step::Kind::Sensor, kClockMultiplier, 165},
};
// Low-power mode; the bridge lines are released even if the chip does not answer.
constexpr Step kPowerDown[] = {{Step::Kind::Sensor, kPowerMode, 1}};

constexpr Sensor::ChipIdCheck kChipId[] = {{0x01, 1, {6}}, {0x02, 1, {5}}};

// The window always starts at (1, 1).
constexpr Sensor::WindowPlacement kWindow = {1, 1, true};

constexpr Sensor::SettingRanges kRanges = {
    .colourLimits = {{{0.5, 3.96}, {0.5, 3.96}, {0.5, 3.96}, {0.5, 3.96}, {0.5, 3.96},
                      {0.5, 3.96}}},
};

// Bridge digital gain code, steps of 1/64 from 0.5, limited to the register's 0..127 (a
// request below 0.5 would otherwise wrap to a large gain).
uint16_t bridgeGainCode(double x) {
    const double code = std::trunc((x - 0.5) * 64);
    if (!(code > 0.0)) {
        return 0;
    }
    return code > 127.0 ? 127 : uint16_t(code);
}

}  // namespace

SensorIGT99268::SensorIGT99268(AsicModel& bridge, EepromModel& eeprom)
    : SensorStorage(bridge, eeprom, kFields) {}

bool SensorIGT99268::ConfigureBridge() { return ConfigureBridgeWith(kBridge); }

bool SensorIGT99268::PowerUp() { return PowerUpBridge() && RunPowerSteps(kPowerUp); }

bool SensorIGT99268::PowerDown() { return PowerDownWith(kPowerDown, false); }

bool SensorIGT99268::InitRegisters() { return RunInitSequence(kInit); }

bool SensorIGT99268::CheckChipId() { return CheckIdRegisters(kChipId); }

bool SensorIGT99268::GetWindow(int32_t& width, int32_t& height, int32_t& hStart,
                               int32_t& vStart, int32_t& scaleMode) {
    return GetWindowAt(kWindow, width, height, hStart, vStart, scaleMode);
}

bool SensorIGT99268::SetWindow(int32_t width, int32_t height, int32_t hStart, int32_t vStart,
                               bool bypass, int32_t scaleMode) {
    return SetWindowAt(kWindow, width, height, hStart, vStart, bypass, scaleMode);
}

bool SensorIGT99268::SetMirror(bool on) {
    mirror_ = on;
    return WriteField(kMirror, on, serial_options::kNone);
}

bool SensorIGT99268::SetColourGainLimits(double rMax, double rMin, double gMax, double gMin,
                                         double bMax, double bMin) {
    return SetColourGainLimitsIn(kRanges, rMax, rMin, gMax, gMin, bMax, bMin);
}

// All three gains in the bridge, in one block; no limits, no members change.
bool SensorIGT99268::SetColourGains(double r, double g, double b, int32_t /*options*/) {
    FieldWriteList list;
    list.Append(asic_field::kGainRed, bridgeGainCode(r));
    list.Append(asic_field::kGainGreen, bridgeGainCode(g));
    list.Append(asic_field::kGainBlue, bridgeGainCode(b));
    return bridge_.WriteList(list);
}

}  // namespace vxcam
