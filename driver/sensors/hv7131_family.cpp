/*
 * Register work shared by the Hynix sensors, through a per-chip Layout of field numbers: power
 * steps, the defect-list origin, window, mirror and flip, exposure, analog and colour gains, and
 * the frame-rate search. Reads such as the blanking, the divider and the achieved gains come from
 * Cached register values, not from the requests. Timing is reckoned in pixel clocks.
 * SetFrameRateInto picks the bridge divider and the blanking, and GetFrameRate and GetExposureTime
 * read those registers back.
 */
#include "sensors/hv7131_family.h"

#include <algorithm>
#include <cmath>

#include "sensors/timing_arithmetic.h"

namespace vxcam {

namespace {

// Three 8-bit exposure registers: high, middle and low.
constexpr uint32_t kMaxExposure = 0xFFFFFF;  // 24 bits of pixel clocks
// 0.5 + 255 / 16, the top of the 8-bit gain field; kMaxColourGain below is 0.5 + 63 / 32 for the
// 6-bit colour fields.
constexpr double kMaxAnalogGain = 16.4375;
constexpr double kMinAnalogGain = 0.5;
constexpr double kMaxColourGain = 2.46875;

// Ranges the base class checks in SetGainLimitsIn, SetColourGainFactorsIn and
// SetColourGainLimitsIn; every colour channel shares 0.5..2.46875.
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

// Frame timing, in pixel clocks: a line is hb + 642, a frame vb + 484 lines.
constexpr uint32_t kLineBase = 642;
constexpr uint32_t kFrameBase = 484;
constexpr uint32_t kMinHBlank = 208;
constexpr uint32_t kMinVBlank = 8;
constexpr uint32_t kMaxBlank = 0xFFFF;                       // two 8-bit registers each
constexpr uint32_t kMinLineClocks = kLineBase + kMinHBlank;  // 850
constexpr uint32_t kMinFrameClocks = kMinLineClocks * (kFrameBase + kMinVBlank);  // 418200
// The frame extension: 4 x hb + 2048 clocks, 2880 at the shortest line.
constexpr uint32_t kExtensionBase = 2048;
constexpr uint32_t kMinExtension = 4 * kMinHBlank + kExtensionBase;
// The bridge-divider search: the divider grows while frames of the longest blanking,
// 66020 lines of (u / k) clocks, would still be shorter than the rate asked for.
constexpr uint32_t kSearchLines = 66020;
// u is always (k + 1) x 850, so 27200 = 32 x 850 stops the search after k = 31.
constexpr uint32_t kSearchEnd = 27200;  // u after the last divider tried (31)

}  // namespace

bool HynixSensor::ConfigureBridge() { return ConfigureBridgeWith(layout_.bridge); }

// If PowerUpBridge fails, the sensor steps are skipped. Otherwise standby is cleared, then a
// pause, then the bridge's ready field is set.
bool HynixSensor::PowerUp() {
    const PowerStep steps[] = {
        {PowerStep::Kind::Sensor, uint16_t(layout_.standby), 0},
        {PowerStep::Kind::Sleep, 0, 10},
        {PowerStep::Kind::Bridge, kBridgeSensorReady, 1},
    };
    return PowerUpBridge() && RunPowerSteps(steps);
}

bool HynixSensor::PowerDown() {
    // The sensor is put into standby before the rest of the power-down sequence.
    const PowerStep first[] = {{PowerStep::Kind::Sensor, uint16_t(layout_.standby), 1}};
    return PowerDownWith(first, true);
}

bool HynixSensor::LoadDefectPixels() {
    // Joins a cached high and low register into one 16-bit value; column start is passed first,
    // row start second.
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
    // The flag is stored whatever the write returns.
    mirror_ = on;
    return WriteField(layout_.mirror, on, serial_options::kNone);
}

bool HynixSensor::SetFlip(bool on) {
    flip_ = on;
    return WriteField(layout_.flip, on, serial_options::kNone);
}

bool HynixSensor::SetDefaultExposure(uint32_t value) {
    // Only the 24-bit ceiling is checked; 0 is kept as given, while SetExposure raises anything
    // below 1.
    if (value > kMaxExposure) {
        return false;
    }
    defaultExposure_ = value;
    return true;
}

bool HynixSensor::SetExposure(uint32_t value, int32_t options) {
    // Clamped to 1..0xFFFFFF. An unchanged value writes nothing and returns false unless
    // forceWrite_ is set. Example: 0x012345 goes out as 0x01, 0x23, 0x45.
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
    // The gain, with the chip's factor applied, is clamped to 0.5..16.4375 before conversion.
    double x = LimitedGain(gain) * gainFactor_;
    x = x >= kMaxAnalogGain ? kMaxAnalogGain : (x <= kMinAnalogGain ? kMinAnalogGain : x);
    // Rounds to the nearest 1/16 step: x = 2.03 gives 24.48 + 0.5, cut to 24, which is 2.0.
    const uint16_t reg = uint16_t(std::trunc((x - 0.5) * 16 + 0.5));
    bool written = false;
    if (forceWrite_ || Cached(layout_.gain) != reg) {
        WriteField(layout_.gain, reg, options);
        written = true;
    }
    // Computed from the cached register whether or not a write happened, and divided back by
    // gainFactor_ to return to the caller's units: register 24 with factor 2.0 gives 1.0.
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
        // Each request is limited per channel, scaled by its factor and clamped to what the 6-bit
        // fields reach. The code rounds to the nearest 1/32 step, so 1.0 gives 16.
        p[c] = clampTo(LimitedToChannel(Channel(c), request[c]) * channel_[c].factor, 0.5,
                       kMaxColourGain);
        AppendIfChanged(list, field[c], uint16_t(std::trunc(0.5 + (p[c] - 0.5) * 32)));
    }
    WriteFields(list, options);
    double s[3];
    for (uint32_t c = 0; c < 3; ++c) {
        // The steps actually held are read back. Remainder of each request against its held step
        // goes to the bridge, and the totals multiply the held sensor step by what SetBridgeGains
        // reports it holds.
        s[c] = 0.5 + Cached(field[c]) * 0.03125;
    }
    const auto held =
        SetBridgeGains(Remainder(p[0], s[0]), Remainder(p[1], s[1]), Remainder(p[2], s[2]));
    for (uint32_t c = 0; c < 3; ++c) {
        colourGainTotal_[c] = s[c] * held[c];
        // Divides the factor back out, as achievedGain_ does for the global gain.
        colourGain_[c] = colourGainTotal_[c] / channel_[c].factor;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Clock and frame timing.

uint32_t HynixSensor::horizontalBlank() const {
    return uint32_t(Cached(layout_.hBlankHigh)) << 8 | Cached(layout_.hBlankLow);
}

uint32_t HynixSensor::verticalBlank() const {
    return uint32_t(Cached(layout_.vBlankHigh)) << 8 | Cached(layout_.vBlankLow);
}

uint32_t HynixSensor::frameClocks(uint32_t exposure) const {
    const uint32_t hb = horizontalBlank();
    const uint32_t vb = verticalBlank();
    // The extension counts only when the chip has the bit and its cached value is set.
    const bool extended = layout_.frameExtension != kNoField && Cached(layout_.frameExtension);
    const uint32_t extension = extended ? 4 * hb + kExtensionBase : 0;
    const uint32_t frame = extension + (hb + kLineBase) * (vb + kFrameBase);
    // Example: hb 208, vb 8 and no extension give 850 x 492 = 418200. An exposure of 500000
    // outgrows that, and the frame becomes 500000 + 8 x 850 = 506800.
    return exposure < frame ? frame : exposure + vb * (hb + kLineBase);
}

uint32_t HynixSensor::GetPixelClock() {
    // Divider setting 0 halves the sensor clock; setting 2 divides it by 8.
    return bridge_.SensorClockHz() >> (Cached(layout_.divider) + 1);
}

double HynixSensor::GetExposureTime() { return timing::Seconds(exposure_, GetPixelClock()); }

double HynixSensor::GetFrameRateForExposure(uint32_t exposure, int32_t dividerStep) {
    const int64_t shift = int64_t(dividerStep) + 1;
    // The shift is kept in 0..31, so dividerStep -1 gives the undivided clock; any step outside
    // -1..30 rates 0.0.
    if (shift < 0 || shift > 31) {
        return 0.0;
    }
    return timing::Rate(bridge_.SensorClockHz() >> shift, frameClocks(exposure));
}

double HynixSensor::GetFrameRate() { return timing::Rate(GetPixelClock(), frameClocks(exposure_)); }

double HynixSensor::SetFrameRateInto(double fps,
                                     std::span<double, kDividerSettings> maxExposureTime) {
    const bool extended = layout_.frameExtension != kNoField && Cached(layout_.frameExtension);
    const uint32_t extension = extended ? kMinExtension : 0;
    const uint32_t frameClocksAtMinimum = kMinFrameClocks + extension;
    // The shortest frame sets the highest rate the clock choice must reach; -1.0 reports that no
    // clock was usable.
    const ClockChoice clock = ChooseMasterClock(fps, frameClocksAtMinimum);
    if (!clock.usable) {
        return -1.0;
    }
    const uint32_t m = clock.masterHz;
    // The bridge divider starts at 2 for unscaled pictures, at 1 when the bridge scales.
    const uint32_t firstBridgeDivider = clock.scale == 0 ? 2 : 1;
    // Capped at the clock choice's own rate and at the fastest frame the first divider allows.
    const double rate =
        std::min(clock.fps, timing::Rate((m / firstBridgeDivider) >> 1, frameClocksAtMinimum));

    uint32_t k = firstBridgeDivider;
    uint32_t u = (k + 1) * kMinLineClocks;
    uint32_t pclk = 0;
    // Each pass raises the divider by one. The loop stops at the first divider whose
    // longest-blanking frame is no faster than the rate, or at 31.
    for (;;) {
        pclk = (m / k) >> 1;
        const uint32_t clocks = (u / k) * kSearchLines + extension;
        if (timing::Rate(pclk, clocks) <= rate || u + kMinLineClocks > kSearchEnd) {
            break;
        }
        u += kMinLineClocks;
        ++k;
    }
    firstDivider_ = 0;
    mclkDivider_ = k;
    bridge_.WriteField(asic_field::kClockDivider, uint16_t(k));
    // The sensor divider is set to 0, so the bridge divider alone sets the pixel clock.
    WriteField(layout_.divider, 0, serial_options::kNone);

    // Vertical blanking takes the frame time in lines of the shortest length; the line
    // takes what is left over (all of it once vertical blanking is at its largest). Both
    // blanks are held to what their registers hold.
    const int64_t t = int64_t(timing::TruncClocks(double(pclk) / rate)) - extension;
    const uint32_t vb =
        uint32_t(std::clamp<int64_t>(t / kMinLineClocks - kFrameBase, kMinVBlank, kMaxBlank));
    const uint32_t lines = vb + kFrameBase;
    const uint32_t hb = uint32_t(std::clamp<int64_t>(t / lines - kLineBase, kMinHBlank, kMaxBlank));
    // Built from the clamped blanks, so the returned rate may differ from fps when a clamp
    // applies.
    frameLength_ = (hb + kLineBase) * lines + extension;
    WriteField(layout_.hBlankHigh, uint16_t(hb >> 8), serial_options::kNone);
    WriteField(layout_.hBlankLow, uint16_t(hb & 0xFF), serial_options::kNone);
    WriteField(layout_.vBlankHigh, uint16_t(vb >> 8), serial_options::kNone);
    WriteField(layout_.vBlankLow, uint16_t(vb & 0xFF), serial_options::kNone);

    // The exposure registers hold 24 bits of pixel clocks.
    for (uint32_t i = 0; i < kDividerSettings; ++i) {
        // Entry i is the time 0xFFFFFF clocks last at the clock sensor setting i would give. Each
        // step halves the clock, so each entry is twice the one before.
        maxExposureTime[i] = timing::Seconds(kMaxExposure, (m / k) >> (i + 1));
    }
    return timing::Rate(pclk, frameLength_);
}

}  // namespace vxcam
