/*
 * Drives an OV7648 through the shared sensor base. The tables below (bridge profile, power steps,
 * ID registers, window placement, setting ranges) go to base helpers, while exposure, gain, colour
 * gain and frame timing are computed here. Setters turn a request into register codes and write a
 * field only when it differs from the cached value, unless forceWrite_ is set. They then read the
 * cache back to record what the chip holds. Getters recompute clocks and lengths from cached
 * registers, so they reflect whatever InitRegisters, SetFrameRate and SetExposure last left there.
 */
#include "sensors/ov7648_sensor.h"

#include <algorithm>
#include <cmath>

#include "imaging/asic_field_table.h"
#include "sensors/timing_arithmetic.h"
#include "sensors/omnivision_gain.h"

namespace vxcam {

namespace {

using namespace ov7648;
using Step = Sensor::PowerStep;

constexpr Sensor::BridgeProfile kBridge = {.slaveAddress = 0x21, .field2IsFlag34 = false,
                                           .field7 = 1, .field54 = 0, .field56 = 1,
                                           .field57 = 1, .field58 = 0, .field59 = 1};

// Out of standby, then two reset pulses.
constexpr Step kPowerUp[] = {
    {Step::Kind::Sensor, kStandby, 0}, {Step::Kind::Sensor, kReset, 1},
    {Step::Kind::Sleep, 0, 10},        {Step::Kind::Sensor, kReset, 0},
    {Step::Kind::Sensor, kReset, 1},   {Step::Kind::Sleep, 0, 10},
    {Step::Kind::Sensor, kReset, 0},
};
constexpr Step kPowerDown[] = {{Step::Kind::Sensor, kStandby, 1}};

// Each entry names an ID register and its accepted values; 0x0B lists two, the others one.
constexpr Sensor::ChipIdCheck kChipId[] = {
    {0x0A, 1, {0x76}}, {0x0B, 2, {0x48, 0x49}}, {0x1C, 1, {0x7F}}, {0x1D, 1, {0xA2}}};

constexpr Sensor::WindowPlacement kWindow = {0, 1, false};

constexpr double kMaxGain = 7.75;
constexpr Sensor::SettingRanges kRanges = {
    .gainFactor = {1.0, kMaxGain},
    .gainProduct = {0.0, kMaxGain},
    .colourFactor = {0.2, 1.8},
    .colourLimits = {{{0.2, 1.8}, {0.2, 1.8}, {0.2, 1.8}, {0.2, 1.8}, {0.2, 1.8}, {0.2, 1.8}}},
};

// One full-size frame of lines; SetDefaultExposure refuses larger values instead of clamping them,
// even at half size.
constexpr uint32_t kMaxDefaultExposure = 525;

// Frame timing: a line is 764 pixel clocks plus the extra clocks of 0x2A/0x2B, a frame 525
// lines (262 at half size) plus the extra lines of 0x1E/0x16.
constexpr uint32_t kLineClocks = 764;
constexpr uint32_t kLongestExposureLines = 780;  // the frame's lines plus 255 extra lines

uint32_t frameLines(uint16_t halfSize) { return halfSize == 1 ? 262 : 525; }

double clampTo(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

}  // namespace

SensorOV7648::SensorOV7648(AsicModel& bridge, EepromModel& eeprom)
    : SensorStorage(bridge, eeprom, kFields) {}

bool SensorOV7648::ConfigureBridge() { return ConfigureBridgeWith(kBridge); }

bool SensorOV7648::PowerUp() { return PowerUpBridge() && RunPowerSteps(kPowerUp); }

bool SensorOV7648::PowerDown() { return PowerDownWith(kPowerDown, true); }

bool SensorOV7648::InitRegisters() { return RunInitSequence(kInit); }

// Defect offsets come from the cached window start: column start times 4, row start times 2. The
// init value 0x1A in 0x17 gives a column offset of 104. After SetFlip writes 2 or 3 to 0x19, the
// row offset is 4 or 6.
bool SensorOV7648::LoadDefectPixels() {
    return LoadDefectList(uint16_t(4 * Cached(kColumnStart)), uint16_t(2 * Cached(kRowStart)));
}

bool SensorOV7648::CheckChipId() { return CheckIdRegisters(kChipId); }

bool SensorOV7648::GetWindow(int32_t& width, int32_t& height, int32_t& hStart, int32_t& vStart,
                             int32_t& scaleMode) {
    return GetWindowAt(kWindow, width, height, hStart, vStart, scaleMode);
}

bool SensorOV7648::SetWindow(int32_t width, int32_t height, int32_t hStart, int32_t vStart,
                             bool bypass, int32_t scaleMode) {
    return SetWindowAt(kWindow, width, height, hStart, vStart, bypass, scaleMode);
}

bool SensorOV7648::SetMirror(bool on) {
    mirror_ = on;
    return WriteField(kMirror, on, serial_options::kNone);
}

// Flipped rows start one row later.
bool SensorOV7648::SetFlip(bool on) {
    flip_ = on;
    const bool flipped = WriteField(kFlip, on, serial_options::kNone);
    // The row-start write stands first in the &&, so it runs whatever the flip write returned; the
    // result is true only if both succeeded.
    return WriteField(kRowStart, on ? 3 : 2, serial_options::kNone) && flipped;
}

bool SensorOV7648::SetDefaultExposure(uint32_t value) {
    if (value > kMaxDefaultExposure) {
        return false;
    }
    defaultExposure_ = value;
    return true;
}

// Up to one frame of lines (525, or 262 at half size) in 0x10 (four lines a step), the rest
// as extra lines in 0x16.
bool SensorOV7648::SetExposure(uint32_t value, int32_t options) {
    const bool half = Cached(kHalfSize) == 1;
    // Clamped to at least 1 line and at most a frame plus 255 extra lines: 262 + 255 = 517 at half
    // size, 525 + 255 = 780 at full size.
    const uint32_t b = std::min<uint32_t>(std::max<uint32_t>(value, 1), half ? 517 : 780);
    exposure_ = b;
    const uint32_t e = std::min<uint32_t>(b, half ? 262 : 525);
    // 0x10 counts four lines a step, rounded to nearest: e = 525 gives 527 >> 2 = 131. With b =
    // 700 at full size, e = 525 and the remaining 175 lines go to 0x16.
    const uint16_t aec = uint16_t(((e + 2) >> 2) & 0xFF);
    const uint16_t extra = uint16_t((b - e) & 0xFF);
    // The result tells whether any write was issued, always under forceWrite_, not whether a write
    // succeeded.
    bool written = forceWrite_;
    if (forceWrite_ || Cached(kExposure) != aec) {
        WriteField(kExposure, aec, options);
        written = true;
    }
    if (forceWrite_ || Cached(kExtraLines) != extra) {
        WriteField(kExtraLines, extra, options);
        written = true;
    }
    return written;
}

bool SensorOV7648::SetGainLimits(double factor, double max) {
    return SetGainLimitsIn(kRanges, factor, max);
}

bool SensorOV7648::SetGain(double gain, int32_t options) {
    if (!GainFactorUsable()) {
        return false;
    }
    const double x = clampTo(LimitedGain(gain) * gainFactor_, 1.0, kMaxGain);
    const uint16_t reg = omnivision::GainCode(x, false);
    bool written = false;
    if (forceWrite_ || Cached(kGain) != reg) {
        WriteField(kGain, reg, options);
        written = true;
    }
    // Read back from the cache, so achievedGain_ matches the code the register holds whether or
    // not a write happened, with gainFactor_ divided out again.
    achievedGain_ = omnivision::GainOfCode(Cached(kGain)) / gainFactor_;
    return written;
}

bool SensorOV7648::SetColourGainFactors(double r, double g, double b) {
    return SetColourGainFactorsIn(kRanges, r, g, b);
}

bool SensorOV7648::SetColourGainLimits(double rMax, double rMin, double gMax, double gMin,
                                       double bMax, double bMin) {
    return SetColourGainLimitsIn(kRanges, rMax, rMin, gMax, gMin, bMax, bMin);
}

// Below 1: thirteen steps of 0.8 / 13 from 0.2; above 1: steps of 0.05.
uint16_t SensorOV7648::ColourCode(double x) {
    if (x <= 1.0) {
        // Thirteen rounded steps over 0.2..1.0 (16.25 = 13 / 0.8), coded as index × 8 + 4: x = 0.2
        // gives 4, and x = 1.0 gives 13 × 8 + 4 = 108.
        return uint16_t(int32_t(std::trunc(0.5 + (x - 0.2) * 16.25)) * 8 + 4);
    }
    // Above 1, rounded twentieths: x = 1.8 gives d = 16 and code 252. Any x that rounds to d = 0
    // shares 1.0's code, 108.
    const int32_t d = int32_t(std::trunc((x - 1.0) * 20 + 0.5));
    return uint16_t(d != 0 ? d * 8 + 124 : 108);
}

double SensorOV7648::ColourGainOfCode(uint16_t code) {
    const int32_t c = code;
    if (c < 112) {
        return ((c / 4 - 1) >> 1) * (0.8 / 13) + 0.2;
    }
    // Codes 112 to 131 give 0; ColourCode never produces them. Code 132 maps to 1.05 and 252 to
    // 1.8.
    if (c < 132) {
        return 0.0;
    }
    return ((c / 4 - 31) >> 1) * 0.05 + 1.0;
}

// Red and blue on the chip; green entirely in the bridge.
bool SensorOV7648::SetColourGains(double r, double g, double b, int32_t options) {
    if (!ColourFactorsUsable()) {
        return false;
    }
    const double request[3] = {r, g, b};
    double p[3];
    for (uint32_t c = 0; c < 3; ++c) {
        p[c] = clampTo(LimitedToChannel(Channel(c), request[c]) * channel_[c].factor, 0.2, 1.8);
    }
    FieldWriteList list;
    AppendIfChanged(list, kBlueGain, ColourCode(p[kBlue]));
    AppendIfChanged(list, kRedGain, ColourCode(p[kRed]));
    WriteFields(list, options);
    const double s[3] = {ColourGainOfCode(Cached(kRedGain)), 1.0,
                         ColourGainOfCode(Cached(kBlueGain))};
    // The bridge is handed the Remainder of each target against the chip's share and returns the
    // gains it holds.
    const auto held =
        SetBridgeGains(Remainder(p[0], s[0]), Remainder(p[1], s[1]), Remainder(p[2], s[2]));
    for (uint32_t c = 0; c < 3; ++c) {
        // Red and blue totals are the chip share times the held bridge gain. Green's total is
        // recorded as its clamped target.
        colourGainTotal_[c] = c == kGreen ? p[c] : s[c] * held[c];
        colourGain_[c] = colourGainTotal_[c] / channel_[c].factor;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Clocks and frame timing

uint32_t SensorOV7648::GetPixelClock() {
    // Prescaler 0 divides the sensor clock by 2, 1 by 4, 63 by 128.
    return bridge_.SensorClockHz() / (2 * uint32_t(Cached(kPrescaler)) + 2);
}

uint32_t SensorOV7648::GetLineLength() {
    // Two high bits from 0x2A and eight from 0x2B, so at most 1023 extra clocks: 764 to 1787
    // clocks per line.
    return (uint32_t(Cached(kLineExtraHigh)) << 8 | Cached(kLineExtraLow)) + kLineClocks;
}

uint32_t SensorOV7648::GetFrameLength() {
    return (uint32_t(Cached(kExtraLinesHigh)) << 8 | Cached(kExtraLines)) +
           frameLines(Cached(kHalfSize));
}

// Exposure is the member `exposure_`, in lines.
double SensorOV7648::GetExposureTime() {
    return timing::Seconds(exposure_, GetLineLength(), GetPixelClock());
}

// The rate at prescaler `dividerStep` when `exposure` lines may stretch the frame. A step
// that leaves no positive divisor gives 0.
double SensorOV7648::GetFrameRateForExposure(uint32_t exposure, int32_t dividerStep) {
    // Step 0 divides by 2. Step -1 gives divisor 0 and any lower step a negative divisor; both
    // return 0.
    const int64_t divisor = 2 * int64_t(dividerStep) + 2;
    if (divisor <= 0) {
        return 0.0;
    }
    const uint32_t pclk = uint32_t(bridge_.SensorClockHz() / uint64_t(divisor));
    return timing::Rate(pclk, GetLineLength(),
                             std::max(exposure, frameLines(Cached(kHalfSize))));
}

double SensorOV7648::GetFrameRate() {
    return timing::Rate(GetPixelClock(), GetLineLength(), GetFrameLength());
}

// The bridge passes the master clock on undivided; the slowest prescaler that still reaches
// the rate is taken, and the line is lengthened to slow the frame to it.
double SensorOV7648::SetFrameRate(double fps) {
    // Shortest frame in clocks: 525 × 764 = 401100 at full size, 262 × 764 = 200168 at half size.
    const uint32_t q = frameLines(Cached(kHalfSize));
    const uint32_t minClocks = q * kLineClocks;
    const ClockChoice clock = ChooseMasterClock(fps, minClocks);
    if (!clock.usable) {
        return -1.0;
    }
    mclkDivider_ = 1;
    bridge_.WriteField(asic_field::kClockDivider, 1);
    const uint32_t half = clock.masterHz / 2;
    const uint32_t firstStep = clock.scale == 0 ? 2 : 1;  // half-clock divided by this
    const auto rateAt = [&](uint32_t d) { return double(half / d) / double(minClocks); };
    const double target = std::min(clock.fps, rateAt(firstStep));

    // The last divider before the first whose rate falls below the target (that first one
    // itself if it is the start; the last divider if none falls below).
    uint32_t d = kPrescalerSettings;
    // Example, assuming masterHz 48000000 with scale 0 and ChooseMasterClock keeping 15 fps: half
    // is 24000000 and rateAt(2) ≈ 29.92. rateAt(4) ≈ 14.96 is the first rate below 15, so d = 3,
    // the pixel clock is 8000000 and the prescaler is 2.
    for (uint32_t k = firstStep; k <= kPrescalerSettings; ++k) {
        if (rateAt(k) < target) {
            d = k == firstStep ? k : k - 1;
            break;
        }
    }
    const uint32_t pclk = half / d;
    const uint32_t prescaler = d - 1;
    firstDivider_ = int32_t(prescaler);
    WriteField(kPrescaler, uint16_t(prescaler), serial_options::kNone);

    // Clocks per line for the target, minus the base 764; a line that is already long enough gets
    // no extra. Continuing the example: 8000000 / 15 ≈ 533333 clocks over 525 lines gives 1015, so
    // 251 extra clocks and a rate of about 15.01.
    uint32_t extra = timing::TruncClocks(pclk / target) / q;
    extra = extra > kLineClocks - 1 ? extra - kLineClocks : 0;
    WriteField(kExtraLinesHigh, 0, serial_options::kNone);
    WriteField(kExtraLines, 0, serial_options::kNone);
    WriteField(kLineExtraHigh, uint16_t((extra >> 8) & 3), serial_options::kNone);
    WriteField(kLineExtraLow, uint16_t(extra & 0xFF), serial_options::kNone);
    frameLength_ = q;

    const uint32_t lineClocks = extra + kLineClocks;
    const uint32_t sensorHz = bridge_.SensorClockHz();
    // Entries below the chosen prescaler keep what earlier calls left. Each entry uses the longest
    // exposure, 780 lines, at this call's line length.
    for (uint32_t j = prescaler; j < kPrescalerSettings; ++j) {
        maxExposureTime_[j] = timing::Seconds(kLongestExposureLines * lineClocks,
                                                     (sensorHz / 2) / (j + 1));
    }
    return timing::Rate(pclk, lineClocks, q);
}

}  // namespace vxcam
