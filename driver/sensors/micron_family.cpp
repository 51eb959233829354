/*
 * Implements the behaviour MI0360 and MT9V111 share, reading every chip-specific field through the
 * Layout reference each chip passes in. SetGain only records the limited global gain.
 * SetColourGains then multiplies it by the gain factor and each channel's factor, encodes each
 * channel into a register code, writes only the codes that changed, and decodes the cached codes
 * back. It hands what the codes could not express to the bridge gains. Frame timing combines each
 * chip's own line length and pixel clock with vertical blanking and the exposure.
 */
#include "sensors/micron_family.h"

#include <cmath>

#include "sensors/timing_arithmetic.h"

namespace vxcam {

namespace {

// Largest value the 12-bit exposure field 0x09[11:0] holds.
constexpr uint32_t kMaxExposure = 4095;  // lines
// Channel gains are clamped to 1..kMaxGain before encoding; since this stays below 15.9375,
// GainCode never reaches its 0 return.
constexpr double kMaxGain = 15.874;

constexpr Sensor::SettingRanges kRanges = {
    .gainFactor = {1.0, kMaxGain},
    .gainProduct = {0.0, kMaxGain},
    .colourFactor = {0.0, kMaxGain},
    .colourLimits = {{{0.5, 2.5}, {0.5, 2.5}, {0.5, 2.5}, {0.5, 2.5}, {0.5, 2.5}, {0.5, 2.5}}},
};

constexpr Sensor::WindowPlacement kWindow = {0, 2, false};

double clampTo(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

}  // namespace

bool MicronSensor::ReadRegisters(uint32_t start, uint16_t* out, uint32_t count, bool fromChip) {
    return ReadWordRegisters(start, out, count, fromChip);
}

bool MicronSensor::WriteRegisters(uint32_t start, const uint16_t* values, uint32_t count,
                                  int32_t options) {
    return WriteWordRegisters(start, values, count, options);
}

// The bridge is set up from the chip's own profile in its layout.
bool MicronSensor::ConfigureBridge() { return ConfigureBridgeWith(layout_.bridge); }

bool MicronSensor::GetWindow(int32_t& width, int32_t& height, int32_t& hStart, int32_t& vStart,
                             int32_t& scaleMode) {
    return GetWindowAt(kWindow, width, height, hStart, vStart, scaleMode);
}

bool MicronSensor::SetWindow(int32_t width, int32_t height, int32_t hStart, int32_t vStart,
                             bool bypass, int32_t scaleMode) {
    return SetWindowAt(kWindow, width, height, hStart, vStart, bypass, scaleMode);
}

bool MicronSensor::SetMirror(bool on) {
    // The flag records the request even when the register write fails.
    mirror_ = on;
    return WriteField(layout_.mirror, on, serial_options::kNone);
}

bool MicronSensor::SetFlip(bool on) {
    flip_ = on;
    return WriteField(layout_.flip, on, serial_options::kNone);
}

bool MicronSensor::SetDefaultExposure(uint32_t value) {
    if (value > kMaxExposure) {
        return false;
    }
    defaultExposure_ = value;
    return true;
}

bool MicronSensor::SetExposure(uint32_t value, int32_t options) {
    // Example: 0 becomes 1 and 5000 becomes 4095. An unchanged value returns false without writing
    // unless forceWrite_ is set; the WriteField result is not checked.
    const uint32_t e = value < 1 ? 1 : (value > kMaxExposure ? kMaxExposure : value);
    if (!forceWrite_ && e == exposure_) {
        return false;
    }
    exposure_ = e;
    WriteField(layout_.exposure, uint16_t(e), options);
    return true;
}

bool MicronSensor::SetGainLimits(double factor, double max) {
    return SetGainLimitsIn(kRanges, factor, max);
}

// The global gain reaches the chip through SetColourGains only.
bool MicronSensor::SetGain(double gain, int32_t /*options*/) {
    // Nothing is written here; the stored value takes effect at the next SetColourGains.
    achievedGain_ = LimitedGain(gain);
    return true;
}

bool MicronSensor::SetColourGainFactors(double r, double g, double b) {
    return SetColourGainFactorsIn(kRanges, r, g, b);
}

bool MicronSensor::SetColourGainLimits(double rMax, double rMin, double gMax, double gMin,
                                       double bMax, double bMin) {
    return SetColourGainLimitsIn(kRanges, rMax, rMin, gMax, gMin, bMax, bMin);
}

// Steps of 1/32 below 2, 1/16 below 8, 1/8 below 16.
uint16_t MicronSensor::GainCode(double x) {
    // Example: 1.5 gives 48 (0x30); 3.0 gives 48 | 0x80 = 176; 10.0 gives 80 | 0x180 = 464.
    if (x < 1.984375) {
        return uint16_t(std::trunc(0.5 + 32 * x));
    }
    if (x < 7.96875) {
        return uint16_t(uint16_t(std::trunc(0.5 + 16 * x)) | 0x80);
    }
    if (x < 15.9375) {
        return uint16_t(uint16_t(std::trunc(8 * x + 0.5)) | 0x180);
    }
    return 0;
}

// Inverse of GainCode: 176 is in 160..255, and 176 & 0x7F = 48, so 48 / 16 = 3.0. 464 gives 80 / 8
// = 10.0. Codes outside the listed bands, such as 64..159, read as 1.0.
double MicronSensor::GainOfCode(uint16_t c) {
    const double low = c & 0x7F;
    if (c < 64) return c / 32.0;
    if (c >= 160 && c < 256) return low / 16;
    if (c >= 448 && c < 512) return low / 8;
    if (c >= 960 && c < 1024) return low / 4;
    if (c >= 1984 && c < 2048) return low / 2;
    return 1.0;
}

bool MicronSensor::SetColourGains(double r, double g, double b, int32_t options) {
    const double t = achievedGain_ * gainFactor_;
    // A zero, negative or NaN total gain returns before any register is written.
    if (!(t > 0.0) || !ColourFactorsUsable()) {
        return false;
    }
    const double request[3] = {r, g, b};
    double p[3];
    uint16_t code[3];
    for (uint32_t c = 0; c < 3; ++c) {
        p[c] = clampTo(t * channel_[c].factor * LimitedToChannel(Channel(c), request[c]), 1.0,
                       kMaxGain);
        code[c] = GainCode(p[c]);
    }
    FieldWriteList list;
    AppendIfChanged(list, layout_.green1, code[kGreen]);
    AppendIfChanged(list, layout_.blue, code[kBlue]);
    AppendIfChanged(list, layout_.red, code[kRed]);
    // Both green registers get the green code.
    AppendIfChanged(list, layout_.green2, code[kGreen]);
    // The result says whether any code changed, not whether the write succeeded.
    const bool written = list.Count() > 0;
    WriteFields(list, options);
    // Reading back from the cache means s reflects what the registers hold; the bridge takes p /
    // s, and the totals use whatever the bridge kept.
    const double s[3] = {GainOfCode(Cached(layout_.red)), GainOfCode(Cached(layout_.green1)),
                         GainOfCode(Cached(layout_.blue))};
    const auto held =
        SetBridgeGains(Remainder(p[0], s[0]), Remainder(p[1], s[1]), Remainder(p[2], s[2]));
    for (uint32_t c = 0; c < 3; ++c) {
        colourGainTotal_[c] = s[c] * held[c];
        colourGain_[c] = colourGainTotal_[c] / (t * channel_[c].factor);
    }
    return written;
}

// ---------------------------------------------------------------------------------------
// Clock and frame timing; the line length and pixel clock are each chip's own.

uint32_t MicronSensor::GetFrameLength() {
    const uint32_t frame = Cached(layout_.vBlank) + layout_.frameBase;
    // Example with frameBase 483 and vertical blanking 28: 511 lines; an exposure of 600 lines
    // stretches the frame to 601.
    return exposure_ < frame ? frame : exposure_ + 1;
}

double MicronSensor::GetExposureTime() {
    return timing::Seconds(exposure_ * GetLineLength(), GetPixelClock());
}

double MicronSensor::GetFrameRateForExposure(uint32_t exposure, int32_t dividerStep) {
    // Computed in 64 bits so INT32_MAX + 2 cannot overflow; any step of -2 or less returns 0.
    const int64_t divisor = int64_t(dividerStep) + 2;
    if (divisor <= 0) {
        return 0.0;
    }
    const uint32_t frame = Cached(layout_.vBlank) + layout_.frameBase;
    const uint32_t lines = exposure < frame ? frame : exposure + 1;
    return timing::Rate(uint32_t(bridge_.SensorClockHz() / divisor), GetLineLength() * lines);
}

double MicronSensor::GetFrameRate() {
    // Uses the cached registers and exposure_ as they stand now.
    return timing::Rate(GetPixelClock(), GetLineLength() * GetFrameLength());
}

}  // namespace vxcam
