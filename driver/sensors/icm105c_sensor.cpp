#include "sensors/icm105c_sensor.h"

#include <algorithm>
#include <cmath>

#include "core/driver_memory.h"
#include "imaging/asic_field_table.h"
#include "sensors/timing_arithmetic.h"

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
constexpr uint16_t kLatchFrame = 128;
constexpr uint16_t kLatchExposureOnly = 4;

// Frame timing: line length and frame lines are the chip's registers as they stand.
constexpr uint32_t kMinFrameClocks = 400400;  // a frame at the least blanking, 520 x 770
constexpr uint32_t kMinLineClocks = 770;
constexpr uint32_t kMinFrameLines = 520;
constexpr uint32_t kMaxFrameLines = 65280;
constexpr uint32_t kMaxFrameRegister = 0xFFFF;  // 0x0E/0x0F
constexpr uint32_t kExposureMargin = 4;          // lines a frame has beyond its exposure
constexpr uint32_t kMaxExtraLines = 65535;  // the longest exposure adds these to the frame
constexpr uint32_t kFirstFlickerPeriods = 4;
// The half-clock share at which the divider search stops.
constexpr double kDividerRatePerClock = 1.0 / 183893760;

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
    // Kept for SetExposureAndFrame, so that it writes its exposure again after this one.
    exposureWritten_ = e;
    WriteField(kExposureLow, uint16_t(e & 0xFF), serial_options::kNone);
    WriteField(kExposureHigh, uint16_t(e >> 8), serial_options::kNone);
    WriteField(kLatch, kLatchExposure, serial_options::kNone);
    return true;
}

bool SensorICM105C::SetExposureAndFrame(uint32_t value) {
    // Held so that the frame, four lines longer, still fits its 16-bit registers.
    const uint32_t b = std::clamp<uint32_t>(value, 1, kMaxFrameRegister - kExposureMargin);
    uint32_t lines = uint32_t(std::max(frameLinesSet_, 0));
    if (b + kExposureMargin > lines) {
        lines = b + kExposureMargin;
    }
    if (lines > kMinFrameLines && !longFrameSeen_) {
        WriteField(kMode, 1, serial_options::kNone);
        longFrameSeen_ = true;
    }
    exposure_ = b;
    const auto writeFrame = [&] {
        frameLines_ = int32_t(lines);
        WriteField(kFrameLinesLow, uint16_t(lines & 0xFF), serial_options::kNone);
        WriteField(kFrameLinesHigh, uint16_t(lines >> 8), serial_options::kNone);
        WriteField(kLatch, kLatchFrame, serial_options::kNone);
    };
    const auto writeExposure = [&] {
        if (exposureWritten_ == b) {
            return false;
        }
        exposureWritten_ = b;
        WriteField(kExposureLow, uint16_t(b & 0xFF), serial_options::kNone);
        WriteField(kExposureHigh, uint16_t(b >> 8), serial_options::kNone);
        WriteField(kLatch, kLatchExposureOnly, serial_options::kNone);
        return true;
    };
    const uint32_t current = uint32_t(std::max(frameLines_, 0));
    if (current < lines) {
        writeFrame();
        return writeExposure();
    }
    const bool written = writeExposure();
    if (current != lines) {
        writeFrame();
    }
    return written;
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

// ---------------------------------------------------------------------------------------
// Clocks and frame timing

uint32_t SensorICM105C::GetPixelClock() { return bridge_.SensorClockHz() >> 1; }

uint32_t SensorICM105C::GetLineLength() {
    return uint32_t(Cached(kLineClocksHigh)) << 8 | Cached(kLineClocksLow);
}

uint32_t SensorICM105C::GetFrameLength() {
    return uint32_t(Cached(kFrameLinesHigh)) << 8 | Cached(kFrameLinesLow);
}

// Exposure is the member `exposure_`, in lines.
double SensorICM105C::GetExposureTime() {
    return timing::Seconds(exposure_, GetLineLength(), GetPixelClock());
}

// `dividerStep` is the bridge divider itself; 0 or less gives 0.
double SensorICM105C::GetFrameRateForExposure(uint32_t exposure, int32_t dividerStep) {
    if (dividerStep <= 0) {
        return 0.0;
    }
    const uint32_t masterHz = BridgeCached(asic_field::kClockSelect48) != 0
                                  ? AsicModel::kMasterClockHz
                                  : AsicModel::kHalfClockHz;
    const uint32_t pclk = (masterHz / uint32_t(dividerStep)) >> 1;
    return timing::Rate(pclk, GetLineLength(), std::max(exposure, GetFrameLength()));
}

double SensorICM105C::GetFrameRate() {
    return timing::Rate(GetPixelClock(), GetLineLength(), GetFrameLength());
}

// The bridge divider sets the pixel clock; the frame is then shaped from lines of about 770
// clocks, and with a flicker frequency set its lines are rounded up to whole flicker periods
// (at least four). The divider search divides by dividers from 1 up, never 0.
double SensorICM105C::SetFrameRate(double fps) {
    const ClockChoice clock = ChooseMasterClock(fps, kMinFrameClocks);
    if (!clock.usable) {
        return -1.0;
    }
    const BridgeClockedFrame frame =
        ChooseBridgeDivider(clock, kMinFrameClocks, kDividerRatePerClock);
    const uint32_t divider = frame.divider;
    const uint32_t pclk = frame.pixelClock;
    const uint32_t frameClocks = frame.frameClocks;
    const uint32_t lines =
        std::clamp(timing::TruncClocks(0.5 + frameClocks / double(kMinLineClocks)),
                   kMinFrameLines, kMaxFrameLines);
    const uint32_t lineClocks =
        std::max(timing::TruncClocks(0.5 + frameClocks / double(lines)), kMinLineClocks);

    // Lines written: the first multiple of a flicker period's lines, from four periods on,
    // that exceeds the frame's lines or reaches 65280. Without a flicker frequency (0) there
    // is nothing to round to and the lines stay as they are; so too when a flicker period is
    // shorter than a line.
    uint32_t linesSet = lines;
    const uint32_t periodDivisor = uint32_t(flickerHz_) * lineClocks;
    if (lines > kMinFrameLines && lines < kMaxFrameLines && flickerHz_ > 0 &&
        periodDivisor != 0) {
        const uint32_t periodLines = pclk / periodDivisor;
        if (periodLines != 0) {
            for (uint32_t k = kFirstFlickerPeriods;; ++k) {
                linesSet = k * periodLines;
                if (linesSet > lines || linesSet >= kMaxFrameLines) {
                    break;
                }
            }
        }
    }
    frameLinesSet_ = int32_t(linesSet);
    lineClocks_ = int32_t(lineClocks);
    frameLines_ = int32_t(lines);
    frameLength_ = lines;

    WriteField(kLineClocksLow, uint16_t(lineClocks & 0xFF), serial_options::kNone);
    WriteField(kLineClocksHigh, uint16_t(lineClocks >> 8), serial_options::kNone);
    WriteField(kFrameLinesLow, uint16_t(linesSet & 0xFF), serial_options::kNone);
    WriteField(kFrameLinesHigh, uint16_t(linesSet >> 8), serial_options::kNone);
    WriteField(kLatch, kLatchFrame, serial_options::kNone);

    for (uint32_t j = divider; j < kDividerSettings; ++j) {
        maxExposureTime_[j] = timing::Seconds((lines + kMaxExtraLines) * lineClocks,
                                                     (clock.masterHz / j) / 2);
    }
    // Reported 0.1 frame a second above the rate the registers give (GetFrameRate).
    return 0.1 + timing::Rate(pclk, lineClocks, linesSet);
}

}  // namespace vxcam
