#include "sensors/pas202_sensor.h"

#include <algorithm>
#include <cmath>

#include "sensors/timing_arithmetic.h"

namespace vxcam {

namespace {

using namespace pas202;

constexpr Sensor::BridgeProfile kBridge = {.slaveAddress = 0x40, .field2IsFlag34 = true,
                                           .field6 = 0, .field7 = 1, .field54 = 0,
                                           .field56 = 1, .field57 = 0, .field58 = 0,
                                           .field59 = 1, .field69 = -1, .field70 = -1};

constexpr Sensor::ChipIdCheck kChipId[] = {{0x00, 1, {1}}, {0x01, 1, {0x70}}};

// The window always starts at (6, 3).
constexpr Sensor::WindowPlacement kWindow = {6, 3, true};

constexpr double kMaxGain = 4.875;
constexpr double kMaxColourGain = 2.875;
constexpr Sensor::SettingRanges kRanges = {
    .gainFactor = {1.0, kMaxGain},
    .gainProduct = {0.0, kMaxGain},
    .colourFactor = {1.0, kMaxColourGain},
    .colourLimits = {{{0.5, 5.75}, {0.5, 5.75}, {0.5, 5.75}, {0.5, 5.75}, {0.5, 5.75},
                      {0.5, 5.75}}},
};

constexpr uint32_t kMinFrameLines = 488;

// Frame timing as the frame-rate choice counts it: a line is hb + 652 clocks (hb at least
// 120; 0x03 holds (hb + 8) / 2), a frame v + 488 lines (0x04:0x05 holds v + 487).
constexpr uint32_t kBridgeDivider = 1;
constexpr uint32_t kLineBase = 652;
constexpr uint32_t kMinHBlank = 120;
constexpr uint32_t kMaxHBlank = 2 * 0xFF - 8;
constexpr uint32_t kMinLineClocks = kLineBase + kMinHBlank;          // 772
constexpr uint32_t kMinFrameClocks = kMinLineClocks * kMinFrameLines;  // 376736
constexpr uint32_t kMaxFrameRegister = 0x3FFF;                         // 14 bits
// The divider search: the divider k grows while frames of 4095 lines of (u / k) clocks would
// still be shorter than the rate asked for.
constexpr uint32_t kSearchLines = 4095;
constexpr uint32_t kSearchEnd = 50180;  // u after the last divider tried (63)
constexpr uint32_t kMaxExposureLines = 4095;

double clampTo(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

}  // namespace

SensorPAS202::SensorPAS202(AsicModel& bridge, EepromModel& eeprom)
    : SensorStorage(bridge, eeprom, kFields) {}

bool SensorPAS202::ConfigureBridge() { return ConfigureBridgeWith(kBridge); }

bool SensorPAS202::PowerUp() { return PowerUpBridge(); }

bool SensorPAS202::PowerDown() { return PowerDownWith(std::span<const PowerStep>(), true); }

bool SensorPAS202::InitRegisters() { return RunInitSequence(kInit); }

bool SensorPAS202::CheckChipId() { return CheckIdRegisters(kChipId); }

bool SensorPAS202::SetWindow(int32_t width, int32_t height, int32_t hStart, int32_t vStart,
                             bool bypass, int32_t scaleMode) {
    return SetWindowAt(kWindow, width, height, hStart, vStart, bypass, scaleMode);
}

bool SensorPAS202::SetDefaultExposure(uint32_t value) {
    defaultExposure_ = value;
    return true;
}

uint32_t SensorPAS202::GetPixelClock() {
    const uint32_t divider = Cached(kDivider);
    return divider == 0 ? 0 : bridge_.SensorClockHz() / divider;
}

uint32_t SensorPAS202::GetLineLength() { return 2u * Cached(kLineBlank) + 644; }

uint32_t SensorPAS202::GetFrameLength() {
    return (uint32_t(Cached(kFrameHigh)) << 6 | Cached(kFrameLow)) + 1;
}

double SensorPAS202::GetExposureTime() { return timing::Seconds(exposure_, GetPixelClock()); }

double SensorPAS202::GetFrameRateForExposure(uint32_t /*exposure*/, int32_t dividerStep) {
    if (dividerStep <= 0) {
        return 0.0;
    }
    return timing::Rate(bridge_.SensorClockHz() / uint32_t(dividerStep),
                        GetLineLength() * GetFrameLength());
}

double SensorPAS202::GetFrameRate() {
    return timing::Rate(GetPixelClock(), GetLineLength() * GetFrameLength());
}

double SensorPAS202::SetFrameRate(double fps) {
    const ClockChoice clock = ChooseMasterClock(fps, kMinFrameClocks);
    if (!clock.usable) {
        return -1.0;
    }
    const uint32_t m = clock.masterHz;
    mclkDivider_ = kBridgeDivider;
    bridge_.WriteField(asic_field::kClockDivider, uint16_t(kBridgeDivider));
    const uint32_t k0 = clock.scale != 0 ? 2 : 4;
    const double rate = std::min(clock.fps, timing::Rate(m / k0, kMinFrameClocks));

    uint32_t k = k0;
    uint32_t u = kMinLineClocks * (k0 + 1);
    uint32_t pclk = 0;
    for (;;) {
        pclk = m / k;
        const uint32_t clocks = (u / k) * kSearchLines;
        if (timing::Rate(pclk, clocks) <= rate || u + kMinLineClocks >= kSearchEnd) {
            break;
        }
        u += kMinLineClocks;
        ++k;
    }
    firstDivider_ = int32_t(k);
    WriteField(kDivider, uint16_t(k), serial_options::kNone);

    // Lines of the shortest length make up the frame time; the line takes what is left
    // over. Both are held to what their registers hold.
    const uint32_t t = timing::TruncClocks(double(pclk) / rate);
    const uint32_t v = std::min(t / kMinLineClocks > kMinFrameLines - 1
                                    ? t / kMinLineClocks - kMinFrameLines
                                    : 0,
                                kMaxFrameRegister - (kMinFrameLines - 1));
    frameLines_ = int32_t(v + kMinFrameLines - 1);
    const uint32_t lines = v + kMinFrameLines;
    const uint32_t u2 = t / lines;
    const uint32_t hb = std::min(u2 >= kMinLineClocks ? u2 - kLineBase : kMinHBlank, kMaxHBlank);
    frameLength_ = lines * (hb + kLineBase);
    FieldWriteList list;
    list.Append(kLineBlank, uint16_t((hb + 8) >> 1));
    list.Append(kFrameHigh, uint16_t((uint32_t(frameLines_) >> 6) & 0xFF));
    list.Append(kFrameLow, uint16_t(uint32_t(frameLines_) & 0x3F));
    WriteFields(list, serial_options::kNone);
    WriteField(kLatch, 1, serial_options::kNone);

    // 4095 lines at each divider's pixel clock.
    for (uint32_t j = k; j < maxExposureTime_.size(); ++j) {
        maxExposureTime_[j] = timing::Seconds(GetLineLength() * kMaxExposureLines, m / j);
    }
    return timing::Rate(pclk, frameLength_);
}

void SensorPAS202::writeLatched(const FieldWriteList& list, int32_t options) {
    WriteFields(list, options);
    if (options == serial_options::kNone) {
        WriteField(kLatch, 1, serial_options::kNone);
    }
}

// The exposure in whole lines sets the frame length (at least 488 lines); the remainder
// below one frame goes to the shutter registers in half-line steps.
bool SensorPAS202::SetExposure(uint32_t value, int32_t options) {
    if (value == exposure_) {
        return false;
    }
    const uint32_t lineLength = GetLineLength();
    if (lineLength == 0) {
        return false;  // no timing set up yet: nothing to count the exposure in
    }
    exposure_ = value;
    // The frame length holds 14 bits: longer exposures are held at the longest frame
    // instead of wrapping to a short one.
    constexpr uint32_t kMaxFrameLines = 0x3FFF;
    const uint32_t lines = std::min(value / lineLength, kMaxFrameLines);
    const uint32_t first =
        lines > kMinFrameLines
            ? std::min(std::max(uint32_t(std::max(frameLines_, 0)), lines), kMaxFrameLines)
            : kMinFrameLines;
    FieldWriteList list;
    list.Append(kFrameHigh, uint16_t((first >> 6) & 0xFF));
    list.Append(kFrameLow, uint16_t(first & 0x3F));
    list.Append(kShutterLow, uint16_t((first - lines) & 1));
    list.Append(kShutterHigh, uint16_t(((first - lines) >> 1) & 0xFF));
    writeLatched(list, options);
    return true;
}

bool SensorPAS202::SetGainLimits(double factor, double max) {
    return SetGainLimitsIn(kRanges, factor, max);
}

// Steps of 1/8 from 1; written only when the register changes.
bool SensorPAS202::SetGain(double gain, int32_t options) {
    if (!GainFactorUsable()) {
        return false;
    }
    const double x = clampTo(LimitedGain(gain) * gainFactor_, 1.0, kMaxGain);
    const uint16_t reg = uint16_t(std::trunc((x - 1) * 8));
    if (Cached(kGain) != reg) {
        FieldWriteList list;
        list.Append(kGain, reg);
        writeLatched(list, options);
    }
    achievedGain_ = (Cached(kGain) * 0.125 + 1) / gainFactor_;
    return true;
}

bool SensorPAS202::SetColourGainFactors(double r, double g, double b) {
    return SetColourGainFactorsIn(kRanges, r, g, b);
}

bool SensorPAS202::SetColourGainLimits(double rMax, double rMin, double gMax, double gMin,
                                       double bMax, double bMin) {
    return SetColourGainLimitsIn(kRanges, rMax, rMin, gMax, gMin, bMax, bMin);
}

// Sensor steps of 1/8 from 1 up to 2.875; the bridge takes the remainder. Only changed
// codes are written.
bool SensorPAS202::SetColourGains(double r, double g, double b, int32_t options) {
    if (!ColourFactorsUsable()) {
        return false;
    }
    const double request[3] = {std::isnan(r) ? 1.0 : r, std::isnan(g) ? 1.0 : g,
                               std::isnan(b) ? 1.0 : b};
    const uint32_t field[3] = {kRedGain, kGreenGain, kBlueGain};
    double p[3];
    uint16_t code[3];
    for (uint32_t c = 0; c < 3; ++c) {
        p[c] = clampTo(clampTo(request[c] * channel_[c].factor, 0.5, 5.75), channel_[c].min,
                       2 * channel_[c].max);
        code[c] = uint16_t(std::trunc((clampTo(p[c], 1.0, kMaxColourGain) - 1) * 8));
    }
    FieldWriteList list;
    for (uint32_t c : {uint32_t(kBlue), uint32_t(kGreen), uint32_t(kRed)}) {
        if (Cached(field[c]) != code[c]) {
            list.Append(field[c], code[c]);
        }
    }
    if (list.Count() > 0) {
        writeLatched(list, options);
    }
    double s[3];
    for (uint32_t c = 0; c < 3; ++c) {
        s[c] = Cached(field[c]) * 0.125 + 1;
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
