#include "sensors/icm105c_sensor.h"

#include <algorithm>
#include <cmath>

#include "core/driver_memory.h"

namespace vxcam {

namespace {

using namespace icm105c;

constexpr Sensor::BridgeProfile kBridge = {.slaveAddress = 0x20, .field2IsFlag34 = false,
                                           .field7 = 1, .field54 = 0, .field56 = 1,
                                           .field57 = 0, .field58 = 0, .field59 = 1,
                                           .fields177 = {64, 56, 48, 40, 32}};

constexpr Sensor::ChipIdCheck kChipId[] = {{0x82, 0, {}}, {0x83, 1, {0x90}}};

constexpr Sensor::WindowPlacement kWindow = {104, 16, false};

constexpr double kMaxGain = 31.0;
constexpr Sensor::SettingRanges kRanges = {
    .gainFactor = {1.0, kMaxGain},
    .gainProduct = {0.0, kMaxGain},
    .colourFactor = {0.3, 1.6},
    .colourLimits = {{{0.3, 1.6}, {0.3, 1.6}, {1.0, 1.0}, {1.0, 1.0}, {0.3, 3.0}, {0.3, 1.6}}},
};

constexpr uint32_t kMaxDefaultExposure = 520;
constexpr uint32_t kMaxExposure = 500;
constexpr uint16_t kLatchExposure = 0x84;
constexpr uint16_t kLatchGains = 128;

// Bridge fields that route the sensor's power and reset lines.
constexpr uint32_t kBridgePowerLine = 13;  // 0x02 bit 5
constexpr uint32_t kBridgeResetLine = 10;  // 0x02 bit 1

double clampTo(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

}  // namespace

SensorICM105C::SensorICM105C(AsicModel& bridge, EepromModel& eeprom)
    : SensorStorage(bridge, eeprom, kFields) {}

bool SensorICM105C::ConfigureBridge() { return ConfigureBridgeWith(kBridge); }

// The chip is powered and released from reset by bridge lines only.
bool SensorICM105C::PowerUp() {
    if (!PowerUpBridge()) {
        return false;
    }
    FieldWriteList on;
    on.Append(kBridgePowerLine, 1);
    on.Append(kBridgeResetLine, 0);
    if (!bridge_.WriteList(on)) {
        return false;
    }
    sleepMilliseconds(1);
    FieldWriteList release;
    release.Append(kBridgeResetLine, 1);
    return bridge_.WriteList(release);
}

bool SensorICM105C::PowerDown() { return PowerDownWith(std::span<const PowerStep>(), true); }

bool SensorICM105C::InitRegisters() { return RunInitSequence(kInit); }

bool SensorICM105C::CheckChipId() { return CheckIdRegisters(kChipId); }

bool SensorICM105C::GetWindow(int32_t& width, int32_t& height, int32_t& hStart,
                              int32_t& vStart, int32_t& scaleMode) {
    return GetWindowAt(kWindow, width, height, hStart, vStart, scaleMode);
}

bool SensorICM105C::SetWindow(int32_t width, int32_t height, int32_t hStart, int32_t vStart,
                              bool bypass, int32_t scaleMode) {
    return SetWindowAt(kWindow, width, height, hStart, vStart, bypass, scaleMode);
}

bool SensorICM105C::SetDefaultExposure(uint32_t value) {
    defaultExposure_ = std::min(value, kMaxDefaultExposure);
    return true;
}

// Always written, then latched.
bool SensorICM105C::SetExposure(uint32_t value, int32_t /*options*/) {
    const uint32_t e = std::clamp<uint32_t>(value, 1, kMaxExposure);
    exposure_ = e;
    WriteField(kExposureLow, uint16_t(e & 0xFF), serial_options::kNone);
    WriteField(kExposureHigh, uint16_t(e >> 8), serial_options::kNone);
    WriteField(kLatch, kLatchExposure, serial_options::kNone);
    return true;
}

bool SensorICM105C::SetGainLimits(double factor, double max) {
    return SetGainLimitsIn(kRanges, factor, max);
}

// The global gain reaches the chip through SetColourGains only.
bool SensorICM105C::SetGain(double gain, int32_t /*options*/) {
    achievedGain_ = LimitedGain(gain);
    return true;
}

bool SensorICM105C::SetColourGainFactors(double r, double g, double b) {
    return SetColourGainFactorsIn(kRanges, r, g, b);
}

bool SensorICM105C::SetColourGainLimits(double rMax, double rMin, double gMax, double gMin,
                                        double bMax, double bMin) {
    return SetColourGainLimitsIn(kRanges, rMax, rMin, gMax, gMin, bMax, bMin);
}

// Codes gain × 256, low byte then high byte, blue, red, green and the second green; a
// latch write follows when anything changed. The bridge keeps only red and blue remainders.
bool SensorICM105C::SetColourGains(double r, double g, double b, int32_t /*options*/) {
    const double t = achievedGain_ * gainFactor_;
    if (!(t > 0.0) || !ColourFactorsUsable()) {
        return false;
    }
    const double request[3] = {r, g, b};
    const double lowest[3] = {0.3, 1.0, 0.3};
    double p[3];
    uint16_t code[3];
    for (uint32_t c = 0; c < 3; ++c) {
        p[c] = clampTo(t * channel_[c].factor * LimitedToChannel(Channel(c), request[c]),
                       lowest[c], 7.0);
        code[c] = uint16_t(std::trunc(256 * p[c]));
    }
    struct Target {
        Channel channel;
        uint32_t low, high;
    };
    constexpr Target kTargets[] = {{kBlue, kBlueGainLow, kBlueGainHigh},
                                   {kRed, kRedGainLow, kRedGainHigh},
                                   {kGreen, kGreenGainLow, kGreenGainHigh},
                                   {kGreen, kGreen2GainLow, kGreen2GainHigh}};
    bool written = false;
    for (const Target& target : kTargets) {
        const uint16_t v = code[target.channel];
        if (forceWrite_ || v != lastCode_[target.channel]) {
            WriteField(target.low, uint16_t(v & 0xFF), serial_options::kNone);
            WriteField(target.high, uint16_t(v >> 8), serial_options::kNone);
            written = true;
        }
    }
    if (written) {
        lastCode_ = {code[0], code[1], code[2]};
        WriteField(kLatch, kLatchGains, serial_options::kNone);
    }
    const double s[3] = {lastCode_[kRed] / 256.0, lastCode_[kGreen] / 256.0,
                         lastCode_[kBlue] / 256.0};
    const auto held = SetBridgeGains(Remainder(p[kRed], s[kRed]), 1.0,
                                     Remainder(p[kBlue], s[kBlue]));
    for (uint32_t c = 0; c < 3; ++c) {
        colourGainTotal_[c] = c == kGreen ? p[c] : s[c] * held[c];
        colourGain_[c] = colourGainTotal_[c] / (t * channel_[c].factor);
    }
    return true;
}

}  // namespace vxcam
