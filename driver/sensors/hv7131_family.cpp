#include "sensors/hv7131_family.h"

#include <cmath>

namespace vxcam {

namespace {

constexpr uint32_t kMaxExposure = 0xFFFFFF;  // 24 bits of pixel clocks
constexpr double kMaxAnalogGain = 16.4375;
constexpr double kMinAnalogGain = 0.5;
constexpr double kMaxColourGain = 2.46875;

constexpr Sensor::SettingRanges kRanges = {
    .gainFactor = {0.5, kMaxAnalogGain, true},
    .gainProduct = {0.0, kMaxAnalogGain, true},
    .colourFactor = {0.5, kMaxColourGain, true},
    .colourLimits = {{{0.5, kMaxColourGain}, {0.5, kMaxColourGain}, {0.5, kMaxColourGain},
                      {0.5, kMaxColourGain}, {0.5, kMaxColourGain}, {0.5, kMaxColourGain}}},
};

constexpr Sensor::WindowPlacement kWindow = {0, 1, false};
constexpr uint32_t kBridgeSensorReady = 10;  // bridge field: 0x02 bit 1

double clampTo(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

}  // namespace

bool HynixSensor::ConfigureBridge() { return ConfigureBridgeWith(layout_.bridge); }

bool HynixSensor::PowerUp() {
    const PowerStep steps[] = {
        {PowerStep::Kind::Sensor, uint16_t(layout_.standby), 0},
        {PowerStep::Kind::Sleep, 0, 10},
        {PowerStep::Kind::Bridge, kBridgeSensorReady, 1},
    };
    return PowerUpBridge() && RunPowerSteps(steps);
}

bool HynixSensor::PowerDown() {
    const PowerStep first[] = {{PowerStep::Kind::Sensor, uint16_t(layout_.standby), 1}};
    return PowerDownWith(first, true);
}

bool HynixSensor::LoadDefectPixels() {
    const auto word = [&](uint32_t high, uint32_t low) {
        return uint16_t(Cached(high) << 8 | Cached(low));
    };
    return LoadDefectList(word(layout_.columnStartHigh, layout_.columnStartLow),
                          word(layout_.rowStartHigh, layout_.rowStartLow));
}

bool HynixSensor::GetWindow(int32_t& width, int32_t& height, int32_t& hStart, int32_t& vStart,
                            int32_t& scaleMode) {
    return GetWindowAt(kWindow, width, height, hStart, vStart, scaleMode);
}

bool HynixSensor::SetWindow(int32_t width, int32_t height, int32_t hStart, int32_t vStart,
                            bool bypass, int32_t scaleMode) {
    return SetWindowAt(kWindow, width, height, hStart, vStart, bypass, scaleMode);
}

bool HynixSensor::SetMirror(bool on) {
    mirror_ = on;
    return WriteField(layout_.mirror, on, serial_options::kNone);
}

bool HynixSensor::SetFlip(bool on) {
    flip_ = on;
    return WriteField(layout_.flip, on, serial_options::kNone);
}

bool HynixSensor::SetDefaultExposure(uint32_t value) {
    if (value > kMaxExposure) {
        return false;
    }
    defaultExposure_ = value;
    return true;
}

bool HynixSensor::SetExposure(uint32_t value, int32_t options) {
    const uint32_t e = value < 1 ? 1 : (value > kMaxExposure ? kMaxExposure : value);
    if (!forceWrite_ && e == exposure_) {
        return false;
    }
    exposure_ = e;
    FieldWriteList list;
    list.Append(layout_.exposureHigh, uint16_t(e >> 16));
    list.Append(layout_.exposureMiddle, uint16_t((e >> 8) & 0xFF));
    list.Append(layout_.exposureLow, uint16_t(e & 0xFF));
    WriteFields(list, options);
    return true;
}

bool HynixSensor::SetGainLimits(double factor, double max) {
    return SetGainLimitsIn(kRanges, factor, max);
}

// Analog gain 0.5 + reg / 16.
bool HynixSensor::SetGain(double gain, int32_t options) {
    if (!GainFactorUsable()) {
        return false;
    }
    double x = LimitedGain(gain) * gainFactor_;
    x = x >= kMaxAnalogGain ? kMaxAnalogGain : (x <= kMinAnalogGain ? kMinAnalogGain : x);
    const uint16_t reg = uint16_t(std::trunc((x - 0.5) * 16 + 0.5));
    bool written = false;
    if (forceWrite_ || Cached(layout_.gain) != reg) {
        WriteField(layout_.gain, reg, options);
        written = true;
    }
    achievedGain_ = (Cached(layout_.gain) * 0.0625 + 0.5) / gainFactor_;
    return written;
}

bool HynixSensor::SetColourGainFactors(double r, double g, double b) {
    return SetColourGainFactorsIn(kRanges, r, g, b);
}

bool HynixSensor::SetColourGainLimits(double rMax, double rMin, double gMax, double gMin,
                                      double bMax, double bMin) {
    return SetColourGainLimitsIn(kRanges, rMax, rMin, gMax, gMin, bMax, bMin);
}

// Sensor gain 0.5 + code / 32 per channel; the bridge takes the remainder.
bool HynixSensor::SetColourGains(double r, double g, double b, int32_t options) {
    if (!ColourFactorsUsable()) {
        return false;
    }
    const double request[3] = {r, g, b};
    const uint32_t field[3] = {layout_.red, layout_.green, layout_.blue};
    double p[3];
    FieldWriteList list;
    for (uint32_t c = 0; c < 3; ++c) {
        p[c] = clampTo(LimitedToChannel(Channel(c), request[c]) * channel_[c].factor, 0.5,
                       kMaxColourGain);
        AppendIfChanged(list, field[c], uint16_t(std::trunc(0.5 + (p[c] - 0.5) * 32)));
    }
    WriteFields(list, options);
    double s[3];
    for (uint32_t c = 0; c < 3; ++c) {
        s[c] = 0.5 + Cached(field[c]) * 0.03125;
    }
    const auto held =
        SetBridgeGains(Remainder(p[0], s[0]), Remainder(p[1], s[1]), Remainder(p[2], s[2]));
    for (uint32_t c = 0; c < 3; ++c) {
        colourGainTotal_[c] = s[c] * held[c];
        colourGain_[c] = colourGainTotal_[c] / channel_[c].factor;
    }
    return true;
}

}  // namespace vxcam
