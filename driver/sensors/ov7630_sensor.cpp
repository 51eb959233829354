#include "sensors/ov7630_sensor.h"

#include <algorithm>
#include <cmath>

#include "imaging/asic_field_table.h"
#include "sensors/timing_arithmetic.h"
#include "sensors/omnivision_gain.h"

namespace vxcam {

namespace {

using namespace ov7630;
using Step = Sensor::PowerStep;

constexpr Sensor::BridgeProfile kBridge = {.slaveAddress = 0x21, .field2IsFlag34 = true,
                                           .field7 = -1, .field54 = 1, .field56 = 1,
                                           .field57 = 1, .field58 = 0, .field59 = 1,
                                           .field69 = -1, .field70 = -1};

// Out of standby, then two reset pulses.
constexpr Step kPowerUp[] = {
    {Step::Kind::Sensor, kStandby, 0}, {Step::Kind::Sensor, kReset, 1},
    {Step::Kind::Sleep, 0, 20},        {Step::Kind::Sensor, kReset, 0},
    {Step::Kind::Sensor, kReset, 1},   {Step::Kind::Sleep, 0, 20},
    {Step::Kind::Sensor, kReset, 0},
};
constexpr Step kPowerDown[] = {{Step::Kind::Sensor, kStandby, 1}};

constexpr Sensor::ChipIdCheck kChipId[] = {
    {0x0A, 1, {0x76}}, {0x0B, 1, {0x31}}, {0x1C, 1, {0x7F}}, {0x1D, 1, {0xA2}}};

constexpr Sensor::WindowPlacement kWindow = {4, 1, false};

constexpr double kMaxGain = 7.75;
constexpr Sensor::SettingRanges kRanges = {
    .gainFactor = {1.0, kMaxGain},
    .gainProduct = {0.0, kMaxGain},
    .colourFactor = {0.5, 1.5},
    .colourLimits = {{{0.5, 1.5}, {0.5, 1.5}, {0.5, 1.5}, {0.5, 1.5}, {0.5, 1.5}, {0.5, 1.5}}},
};

constexpr uint32_t kMaxDefaultExposure = 525;

// Frame timing: a line is 764 pixel clocks plus the extra clocks of 0x2A/0x2B, a frame 525
// lines (262 at half size).
constexpr uint32_t kLineClocks = 764;
constexpr uint32_t kExposureLineClocks = 1787;  // per frame line, for the longest exposure

uint32_t frameLines(uint16_t halfSize) { return halfSize == 1 ? 262 : 525; }

// A request is taken down to the highest of these rates it reaches; one below the lowest
// stays as it is.
constexpr double kRateSteps[] = {28, 25, 20, 18, 15, 12, 6};

double snapRate(double fps) {
    for (double step : kRateSteps) {
        if (fps >= step) {
            return step;
        }
    }
    return fps;
}

double clampTo(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

// Red and blue: 31 steps from 0.5 to 1.5, in bits 7..3.
uint16_t colourCode(double x) {
    x = clampTo(x, 0.5, 1.5);  // limits outside the chip's range must not wrap the code
    return uint16_t(uint16_t(std::trunc(0.5 + (x - 0.5) * 31)) << 3);
}
double colourGainOfCode(uint16_t c) { return (c >> 3) / 31.0 + 0.5; }

}  // namespace

SensorOV7630::SensorOV7630(AsicModel& bridge, EepromModel& eeprom)
    : SensorStorage(bridge, eeprom, kFields) {}

bool SensorOV7630::ConfigureBridge() { return ConfigureBridgeWith(kBridge); }

bool SensorOV7630::PowerUp() { return PowerUpBridge() && RunPowerSteps(kPowerUp); }

bool SensorOV7630::PowerDown() { return PowerDownWith(kPowerDown, true); }

bool SensorOV7630::InitRegisters() { return RunInitSequence(kInit); }

bool SensorOV7630::LoadDefectPixels() {
    return LoadDefectList(uint16_t(4 * Cached(kColumnStart)), uint16_t(2 * Cached(kRowStart)));
}

bool SensorOV7630::CheckChipId() { return CheckIdRegisters(kChipId); }

bool SensorOV7630::GetWindow(int32_t& width, int32_t& height, int32_t& hStart, int32_t& vStart,
                             int32_t& scaleMode) {
    return GetWindowAt(kWindow, width, height, hStart, vStart, scaleMode);
}

bool SensorOV7630::SetWindow(int32_t width, int32_t height, int32_t hStart, int32_t vStart,
                             bool bypass, int32_t scaleMode) {
    const bool ok = SetWindowAt(kWindow, width, height, hStart, vStart, bypass, scaleMode);
    if (ok) {
        hStartSaved_ = BridgeCached(asic_field::kWindowHStart);
    }
    return ok;
}

// The chip's mirror bit is inverted (0x12 bit 6 set = not mirrored); a mirrored picture
// starts one column later.
bool SensorOV7630::SetMirror(bool on) {
    mirror_ = on;
    const bool a = WriteField(kMirrorOff, !on, serial_options::kNone);
    const bool b = WriteField(kMirror, on, serial_options::kNone);
    const bool c = bridge_.WriteField(asic_field::kWindowHStart, uint16_t(hStartSaved_ + (on ? 1 : 0)));
    return a && b && c;
}

bool SensorOV7630::SetFlip(bool on) {
    flip_ = on;
    return WriteField(kFlipOff, !on, serial_options::kNone);
}

bool SensorOV7630::SetDefaultExposure(uint32_t value) {
    if (value > kMaxDefaultExposure) {
        return false;
    }
    defaultExposure_ = value;
    return true;
}

// Up to one frame of lines (525, or 262 at half size), four lines a step in 0x10.
bool SensorOV7630::SetExposure(uint32_t value, int32_t options) {
    const uint32_t lines = Cached(kHalfSize) == 1 ? 262 : 525;
    const uint32_t c = std::min<uint32_t>(std::max<uint32_t>(value, 1), lines);
    if (!forceWrite_ && c == exposure_) {
        return false;
    }
    exposure_ = c;
    const uint16_t aec = uint16_t(((c + 2) >> 2) & 0xFF);
    if (!forceWrite_ && aec == Cached(kExposure)) {
        return false;
    }
    WriteField(kExposure, aec, options);
    return true;
}

bool SensorOV7630::SetGainLimits(double factor, double max) {
    return SetGainLimitsIn(kRanges, factor, max);
}

bool SensorOV7630::SetGain(double gain, int32_t options) {
    if (!GainFactorUsable()) {
        return false;
    }
    const double x = clampTo(LimitedGain(gain) * gainFactor_, 1.0, kMaxGain);
    const uint16_t reg = omnivision::GainCode(x, true);
    bool written = false;
    if (forceWrite_ || Cached(kGain) != reg) {
        WriteField(kGain, reg, options);
        written = true;
    }
    achievedGain_ = omnivision::GainOfCode(Cached(kGain)) / gainFactor_;
    return written;
}

bool SensorOV7630::SetColourGainFactors(double r, double g, double b) {
    return SetColourGainFactorsIn(kRanges, r, g, b);
}

bool SensorOV7630::SetColourGainLimits(double rMax, double rMin, double gMax, double gMin,
                                       double bMax, double bMin) {
    return SetColourGainLimitsIn(kRanges, rMax, rMin, gMax, gMin, bMax, bMin);
}

// Factor first, then the chip's range, then the stored limits. Red and blue on the chip;
// green entirely in the bridge.
bool SensorOV7630::SetColourGains(double r, double g, double b, int32_t options) {
    if (!ColourFactorsUsable()) {
        return false;
    }
    const double request[3] = {std::isnan(r) ? 1.0 : r, std::isnan(g) ? 1.0 : g,
                               std::isnan(b) ? 1.0 : b};
    double p[3];
    for (uint32_t c = 0; c < 3; ++c) {
        p[c] = clampTo(clampTo(request[c] * channel_[c].factor, 0.5, 1.5), channel_[c].min,
                       channel_[c].max);
    }
    FieldWriteList list;
    AppendIfChanged(list, kBlueGain, colourCode(p[kBlue]));
    AppendIfChanged(list, kRedGain, colourCode(p[kRed]));
    WriteFields(list, options);
    const double s[3] = {colourGainOfCode(Cached(kRedGain)), 1.0,
                         colourGainOfCode(Cached(kBlueGain))};
    const auto held =
        SetBridgeGains(Remainder(p[0], s[0]), Remainder(p[1], s[1]), Remainder(p[2], s[2]));
    for (uint32_t c = 0; c < 3; ++c) {
        colourGainTotal_[c] = c == kGreen ? p[c] : s[c] * held[c];
        colourGain_[c] = colourGainTotal_[c] / channel_[c].factor;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Clocks and frame timing

uint32_t SensorOV7630::GetPixelClock() {
    return bridge_.SensorClockHz() / (2 * uint32_t(Cached(kPrescaler)) + 2);
}

uint32_t SensorOV7630::GetLineLength() {
    return (uint32_t(Cached(kLineExtraHigh)) << 8 | Cached(kLineExtraLow)) + kLineClocks;
}

uint32_t SensorOV7630::GetFrameLength() { return frameLines(Cached(kHalfSize)); }

// Exposure is the member `exposure_`, in lines.
double SensorOV7630::GetExposureTime() {
    return timing::Seconds(exposure_, GetLineLength(), GetPixelClock());
}

// The exposure never stretches this chip's frame (the line is lengthened instead), so only
// the prescaler step counts. A step that leaves no positive divisor gives 0.
double SensorOV7630::GetFrameRateForExposure(uint32_t /*exposure*/, int32_t dividerStep) {
    const int64_t divisor = 2 * int64_t(dividerStep) + 2;
    if (divisor <= 0) {
        return 0.0;
    }
    const uint32_t pclk = uint32_t(bridge_.SensorClockHz() / uint64_t(divisor));
    return timing::Rate(pclk, GetLineLength(), frameLines(Cached(kHalfSize)));
}

double SensorOV7630::GetFrameRate() {
    return timing::Rate(GetPixelClock(), GetLineLength(), GetFrameLength());
}

// The bridge divides the master clock by 2 at 48 MHz (by 1 at 24 MHz); the slowest
// prescaler that still reaches the rate is taken, and the line is lengthened to slow the
// frame to it.
double SensorOV7630::SetFrameRate(double fps) {
    if (!UsableFrameRate(fps)) {
        return -1.0;
    }
    fps = snapRate(fps);
    const uint32_t q = frameLines(Cached(kHalfSize));
    const uint32_t minClocks = q * kLineClocks;
    const ClockChoice clock = ChooseMasterClock(fps, minClocks);
    if (!clock.usable) {
        return -1.0;
    }
    const uint32_t bridgeDivider = clock.fast ? 2 : 1;
    mclkDivider_ = bridgeDivider;
    bridge_.WriteField(asic_field::kClockDivider, uint16_t(bridgeDivider));
    const uint32_t half = (clock.masterHz / bridgeDivider) / 2;
    const uint32_t firstPrescaler = clock.scale == 0 && !clock.fast ? 1 : 0;
    const auto rateAt = [&](uint32_t p) { return double(half / (p + 1)) / double(minClocks); };
    const double target = std::min(clock.fps, rateAt(firstPrescaler));

    // The largest prescaler whose rate still reaches the target.
    uint32_t prescaler = firstPrescaler;
    for (uint32_t p = firstPrescaler; p < kPrescalerSettings; ++p) {
        if (rateAt(p) < target) {
            break;
        }
        prescaler = p;
    }
    const uint32_t pclk = half / (prescaler + 1);
    firstDivider_ = int32_t(prescaler);
    WriteField(kPrescaler, uint16_t(prescaler), serial_options::kNone);

    uint32_t extra = timing::TruncClocks(pclk / target) / q;
    extra = extra >= kLineClocks ? extra - kLineClocks : 0;
    lineClocks_ = int32_t(extra + kLineClocks);
    frameLength_ = q;
    WriteField(kLineExtraHigh, uint16_t((extra >> 8) & 3), serial_options::kNone);
    WriteField(kLineExtraLow, uint16_t(extra & 0xFF), serial_options::kNone);

    const uint32_t sensorHz = bridge_.SensorClockHz();
    for (uint32_t j = prescaler; j < kPrescalerSettings; ++j) {
        maxExposureTime_[j] =
            timing::Seconds(q * kExposureLineClocks, (sensorHz / 2) / (j + 1));
    }
    return timing::Rate(pclk, extra + kLineClocks, q);
}

}  // namespace vxcam
