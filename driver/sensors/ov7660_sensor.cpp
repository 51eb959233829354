/*
 * Drives an OV7660 through the same sensor base as the other OmniVision parts, handing it tables
 * for the bridge, power-up, ID and window. Exposure is split between 0x10, which covers up to the
 * frame's lines, and a 16-bit extra-line count in 0x2D/0x2E. Gain is coded as a power-of-two range
 * plus sixteenths, and colour gain keeps red and blue on the chip while green stays at 1.
 * SetFrameRate picks a bridge divider, fills the frame with dummy lines, then longer lines, and
 * records the longest exposure per divider. Setters compare against cached registers and read them
 * back for the achieved values.
 */
#include "sensors/ov7660_sensor.h"

#include <algorithm>
#include <cmath>

#include "imaging/asic_field_table.h"
#include "sensors/timing_arithmetic.h"

namespace vxcam {

namespace {

using namespace ov7660;
using Step = Sensor::PowerStep;

constexpr Sensor::BridgeProfile kBridge = {.slaveAddress = 0x21, .field2IsFlag34 = false,
                                           .field7 = 1, .field54 = 0, .field56 = 1,
                                           .field57 = 1, .field58 = 1, .field59 = 0,
                                           .fields177 = {64, 56, 48, 40, 32}};

// Register reset, then the output format and the control defaults.
constexpr Step kPowerUp[] = {
    {Step::Kind::Sensor, kFormat, 128},
    {Step::Kind::Sleep, 0, 20},
    {Step::Kind::Sensor, kFormat, 5},
    {Step::Kind::Sensor, kControl, 184},
};

// Same ID pattern as the OV7648, but 0x0B has a single accepted value.
constexpr Sensor::ChipIdCheck kChipId[] = {
    {0x0A, 1, {0x76}}, {0x0B, 1, {0x60}}, {0x1C, 1, {0x7F}}, {0x1D, 1, {0xA2}}};

constexpr Sensor::WindowPlacement kWindow = {1, 1, false};

// 16 × (1 + 15/16) = 31, the top of the x16 range in SetGain.
constexpr double kMaxGain = 31.0;
// Green's limits are pinned at 1.0, matching the fixed green gain in SetColourGains.
constexpr Sensor::SettingRanges kRanges = {
    .gainFactor = {1.0, kMaxGain},
    .gainProduct = {0.0, kMaxGain},
    .colourFactor = {0.3, 1.6},
    .colourLimits = {{{0.3, 1.6}, {0.3, 1.6}, {1.0, 1.0}, {1.0, 1.0}, {0.3, 1.6}, {0.3, 1.6}}},
};

constexpr uint32_t kMaxDefaultExposure = 510;
constexpr uint32_t kFrameLines = 510;  // lines of a frame before dummy lines
// 510 frame lines plus at most 511 dummy lines; this is the most SetExposure puts in 0x10.
constexpr uint32_t kMaxLines = 1021;

// Frame timing: a line is 784 pixel clocks plus the extra clocks of 0x2A/0x2B; a frame is
// 510 lines plus the dummy lines of 0x92/0x93 (at most 511) and the exposure's extra lines.
constexpr uint32_t kLineClocks = 784;
constexpr uint32_t kMaxDummyLines = 511;
constexpr uint32_t kMinFrameClocks = 399840;  // a frame at the least blanking, 510 x 784
// The longest exposure of a frame: its lines plus the 65535 extra lines of 0x2D/0x2E.
constexpr uint32_t kLongestExposureLines = kFrameLines + 65535;
// The half-clock share at which the divider search stops.
constexpr double kDividerRatePerClock = 1.0 / 2890451;
constexpr uint16_t kNoPrescaler = 0x40;  // 0x11 bit 6: the pixel clock is the input halved

// A request is taken down to the highest of these rates it reaches, or to the lowest.
constexpr double kRateSteps[] = {28, 25, 20, 18, 15, 12};
constexpr double kLowestRate = 6;

// Examples: 27 gives 25, 13 gives 12, and 5 is raised to 6. A NaN matches no step and gives 6.
double snapRate(double fps) {
    for (double step : kRateSteps) {
        if (fps >= step) {
            return step;
        }
    }
    return kLowestRate;
}

double clampTo(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

}  // namespace

SensorOV7660::SensorOV7660(AsicModel& bridge, EepromModel& eeprom)
    : SensorStorage(bridge, eeprom, kFields) {}

bool SensorOV7660::ConfigureBridge() { return ConfigureBridgeWith(kBridge); }

bool SensorOV7660::PowerUp() { return PowerUpBridge() && RunPowerSteps(kPowerUp); }

bool SensorOV7660::PowerDown() { return PowerDownWith(std::span<const PowerStep>(), true); }

bool SensorOV7660::InitRegisters() { return RunInitSequence(kInit); }

// The window start is rebuilt from high and low fields, column high × 8 + low and row high × 4 +
// low, so column high 2 with low 1 gives 17.
bool SensorOV7660::LoadDefectPixels() {
    return LoadDefectList(uint16_t(Cached(kColumnStart) << 3 | Cached(kColumnStartLow)),
                          uint16_t(Cached(kRowStart) << 2 | Cached(kRowStartLow)));
}

bool SensorOV7660::CheckChipId() { return CheckIdRegisters(kChipId); }

bool SensorOV7660::GetWindow(int32_t& width, int32_t& height, int32_t& hStart, int32_t& vStart,
                             int32_t& scaleMode) {
    return GetWindowAt(kWindow, width, height, hStart, vStart, scaleMode);
}

bool SensorOV7660::SetWindow(int32_t width, int32_t height, int32_t hStart, int32_t vStart,
                             bool bypass, int32_t scaleMode) {
    return SetWindowAt(kWindow, width, height, hStart, vStart, bypass, scaleMode);
}

bool SensorOV7660::SetMirror(bool on) {
    mirror_ = on;
    return WriteField(kMirror, on, serial_options::kNone);
}

bool SensorOV7660::SetFlip(bool on) {
    flip_ = on;
    // Each write is stored before the results are combined, so all three run even if one fails.
    // Setting the row-start low bit moves the start, and with it the LoadDefectPixels row offset,
    // by one.
    const bool a = WriteField(kFlip, on, serial_options::kNone);
    const bool b = WriteField(kRowStartLow, on, serial_options::kNone);
    const bool c = WriteField(kFlipRows, on, serial_options::kNone);
    return a && b && c;
}

bool SensorOV7660::SetDefaultExposure(uint32_t value) {
    defaultExposure_ = std::min(value, kMaxDefaultExposure);
    return true;
}

// Up to the frame's lines (510 plus dummy lines, at most 1021) in 0x10, four lines a step;
// the rest as extra lines in 0x2D/0x2E.
bool SensorOV7660::SetExposure(uint32_t value, int32_t options) {
    // The frame's line count depends on the dummy lines SetFrameRate last wrote.
    const uint32_t dummy = uint32_t(Cached(kDummyLinesHigh) << 8 | Cached(kDummyLinesLow));
    const uint32_t b = std::clamp<uint32_t>(value, 1, 0xFFFF);
    exposure_ = b;
    const uint32_t cur = uint32_t(Cached(kExtraLinesHigh) << 8 | Cached(kExtraLinesLow));
    // Example with no dummy lines and b = 2000: e = 510, 0x10 gets 512 >> 2 = 128, and 1490 extra
    // lines go to 0x2D/0x2E. 1021 lines rounds to 255, the largest 0x10 value.
    const uint32_t e = std::min({b, dummy + kFrameLines, kMaxLines});
    const uint16_t aec = uint16_t(((e + 2) >> 2) & 0xFF);
    const uint32_t extra = b - e;
    if (forceWrite_) {
        WriteField(kExposure, aec, options);
        WriteField(kExtraLinesLow, uint16_t(extra & 0xFF), options);
        WriteField(kExtraLinesHigh, uint16_t(extra >> 8), options);
        return true;
    }
    // When both parts change, the 0x10 write goes without the caller's options, which ride only on
    // the extra-line write that ends the update. When neither changes, nothing is written and
    // false is returned.
    if (aec != Cached(kExposure)) {
        if (extra == cur) {
            WriteField(kExposure, aec, options);
            return true;
        }
        WriteField(kExposure, aec, serial_options::kNone);
    } else if (extra == cur) {
        return false;
    }
    FieldWriteList list;
    list.Append(kExtraLinesLow, uint16_t(extra & 0xFF));
    list.Append(kExtraLinesHigh, uint16_t(extra >> 8));
    WriteFields(list, options);
    return true;
}

bool SensorOV7660::SetExposureExact(uint32_t value, int32_t /*step*/, int32_t options) {
    const uint32_t dummy = uint32_t(Cached(kDummyLinesHigh) << 8 | Cached(kDummyLinesLow));
    const uint32_t b = std::clamp<uint32_t>(value, 1, 0xFFFF);
    exposure_ = b;
    const uint32_t cur = uint32_t(Cached(kExtraLinesHigh) << 8 | Cached(kExtraLinesLow));
    const uint32_t e = std::min({b, dummy + kFrameLines, kMaxLines});
    const uint32_t extra = b - e;
    // Unlike SetExposure, the frame's lines are split exactly, not rounded: 510 gives 127 in 0x10
    // and 2 in the low bits.
    const uint16_t high = uint16_t(e >> 2);
    const uint16_t low = uint16_t(e & 3);
    if (forceWrite_) {
        WriteField(kExposure, high, options);
        WriteField(kExposureLowBits, low, options);
        WriteField(kExtraLinesLow, uint16_t(extra & 0xFF), options);
        WriteField(kExtraLinesHigh, uint16_t((extra >> 8) & 0xFF), options);
        return true;
    }
    // The frame's part is compared whole: with only 0x10 compared, a change within its four
    // lines would never reach the chip.
    if (high != Cached(kExposure) || low != Cached(kExposureLowBits)) {
        // The caller's options go on these writes only when no extra-line write follows.
        const int32_t lineOptions = extra == cur ? options : serial_options::kNone;
        WriteField(kExposure, high, lineOptions);
        WriteField(kExposureLowBits, low, lineOptions);
        if (extra == cur) {
            return true;
        }
    } else if (extra == cur) {
        return false;
    }
    FieldWriteList list;
    list.Append(kExtraLinesLow, uint16_t(extra & 0xFF));
    list.Append(kExtraLinesHigh, uint16_t((extra >> 8) & 0xFF));
    WriteFields(list, options);
    return true;
}

bool SensorOV7660::SetGainLimits(double factor, double max) {
    return SetGainLimitsIn(kRanges, factor, max);
}

// Bits 7..4 select x1, x2, x4, x8 or x16; bits 3..0 add steps of 1/16.
bool SensorOV7660::SetGain(double gain, int32_t options) {
    if (!GainFactorUsable()) {
        return false;
    }
    double x = clampTo(LimitedGain(gain) * gainFactor_, 1.0, kMaxGain);
    struct GainRange {
        double from;
        uint16_t bits;
        double factor;
    };
    // Each threshold is 63/64 of its factor, the point where the lower range's rounded steps would
    // reach 16 and wrap out of four bits. At 15.75, x8 would round to 16 steps, while x16 gives
    // step 0: code 0xF0, gain 16.
    constexpr GainRange kRangesByGain[] = {
        {15.75, 0xF0, 16}, {7.875, 0x70, 8}, {3.9375, 0x30, 4}, {1.96875, 0x10, 2}};
    uint16_t range = 0;
    for (const GainRange& r : kRangesByGain) {
        if (x >= r.from) {
            range = r.bits;
            x /= r.factor;
            break;
        }
    }
    // Example: x = 5 takes x4 (bits 0x30), leaving 1.25, which rounds to 4 steps: code 0x34 and
    // gain 4 × 1.25 = 5. Below 1.96875 no range matches and the range bits stay 0 (x1).
    const uint16_t reg = uint16_t(range | (uint16_t(std::trunc(0.5 + (x - 1) * 16)) & 0x0F));
    bool written = false;
    if (forceWrite_ || Cached(kGain) != reg) {
        WriteField(kGain, reg, options);
        written = true;
    }
    const uint16_t inPlace = Cached(kGain);
    double factor = 1.0;
    for (const GainRange& r : kRangesByGain) {
        if ((inPlace & 0xF0) == r.bits) {
            factor = r.factor;
        }
    }
    achievedGain_ = factor * ((inPlace & 0x0F) * 0.0625 + 1) / gainFactor_;
    return written;
}

bool SensorOV7660::SetColourGainFactors(double r, double g, double b) {
    return SetColourGainFactorsIn(kRanges, r, g, b);
}

bool SensorOV7660::SetColourGainLimits(double rMax, double rMin, double gMax, double gMin,
                                       double bMax, double bMin) {
    return SetColourGainLimitsIn(kRanges, rMax, rMin, gMax, gMin, bMax, bMin);
}

// Below 1: fifteen steps of 0.7 / 15 from 0.3; above 1: steps of 0.6 / 14; in bits 7..3.
uint16_t SensorOV7660::ColourCode(double x) {
    if (x <= 1.0) {
        // x = 0.3 gives index 0 and code 0; x = 1.0 gives 15 and code 120. Callers clamp x to
        // 0.3..1.6 first.
        return uint16_t(uint16_t(std::trunc(0.5 + (x - 0.3) * 15 / 0.7)) << 3);
    }
    const int32_t d = int32_t(std::trunc((x - 1.0) * 14 / 0.6 + 0.5));
    // x = 1.6 gives d = 14 and code 31 << 3 = 248, d = 1 gives 144, and d = 0 shares 1.0's code,
    // 120.
    return uint16_t((d != 0 ? d + 17 : 15) << 3);
}

double SensorOV7660::ColourGainOfCode(uint16_t c) {
    // c / 8 is integer division, so the low three bits are ignored: code 120 gives 15 steps, 1.0.
    // Codes 128 to 143 give 0, and 144 gives about 1.043.
    if (c < 128) {
        return (c / 8) * 0.7 / 15 + 0.3;
    }
    if (c < 144) {
        return 0.0;
    }
    return (c / 8 - 17) * 0.6 / 14 + 1.0;
}

// Red and blue on the chip; green is held at exactly 1.
bool SensorOV7660::SetColourGains(double r, double /*g*/, double b, int32_t options) {
    if (!ColourFactorsUsable()) {
        return false;
    }
    // The green request is ignored: green's target is 1.0, and its chip share is 1, so green's
    // bridge share comes from Remainder(1.0, 1.0).
    const double p[3] = {
        clampTo(LimitedToChannel(kRed, r) * channel_[kRed].factor, 0.3, 1.6), 1.0,
        clampTo(LimitedToChannel(kBlue, b) * channel_[kBlue].factor, 0.3, 1.6)};
    FieldWriteList list;
    AppendIfChanged(list, kBlueGain, ColourCode(p[kBlue]));
    AppendIfChanged(list, kRedGain, ColourCode(p[kRed]));
    WriteFields(list, options);
    const double s[3] = {ColourGainOfCode(Cached(kRedGain)), 1.0,
                         ColourGainOfCode(Cached(kBlueGain))};
    const auto held =
        SetBridgeGains(Remainder(p[0], s[0]), Remainder(p[1], s[1]), Remainder(p[2], s[2]));
    for (uint32_t c = 0; c < 3; ++c) {
        // Green's total is recorded as exactly 1; red and blue as the chip share times the held
        // bridge gain.
        colourGainTotal_[c] = c == kGreen ? p[c] : s[c] * held[c];
        colourGain_[c] = colourGainTotal_[c] / channel_[c].factor;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Clocks and frame timing

uint32_t SensorOV7660::GetPixelClock() {
    const uint16_t clock = Cached(kClock);
    // With bit 6 set, the prescaler bits are ignored. Otherwise the low six bits n divide by 2n +
    // 2, so n = 1 gives a quarter.
    if ((clock & kNoPrescaler) != 0) {
        return bridge_.SensorClockHz() >> 1;
    }
    return bridge_.SensorClockHz() / (2 * uint32_t(clock & 0x3F) + 2);
}

uint32_t SensorOV7660::GetLineLength() {
    return (uint32_t(Cached(kLineExtraHigh)) << 8 | Cached(kLineExtraLow)) + kLineClocks;
}

uint32_t SensorOV7660::GetFrameLength() {
    // Extra exposure lines lengthen the frame, so a long exposure lowers GetFrameRate.
    const uint32_t extra = uint32_t(Cached(kExtraLinesHigh)) * 256 + Cached(kExtraLinesLow);
    const uint32_t dummy = uint32_t(Cached(kDummyLinesHigh)) << 8 | Cached(kDummyLinesLow);
    return extra + dummy + kFrameLines;
}

// Exposure is the member `exposure_`, in lines.
double SensorOV7660::GetExposureTime() {
    return timing::Seconds(exposure_, GetLineLength(), GetPixelClock());
}

// `dividerStep` is the bridge divider itself; 0 or less gives 0.
double SensorOV7660::GetFrameRateForExposure(uint32_t exposure, int32_t dividerStep) {
    if (dividerStep <= 0) {
        return 0.0;
    }
    // The clock comes from the bridge's cached clock-select field, not from the sensor clock the
    // other getters use.
    const uint32_t masterHz = BridgeCached(asic_field::kClockSelect48) != 0
                                  ? AsicModel::kMasterClockHz
                                  : AsicModel::kHalfClockHz;
    const uint32_t pclk = (masterHz / uint32_t(dividerStep)) >> 1;
    const uint32_t dummy = uint32_t(Cached(kDummyLinesHigh)) << 8 | Cached(kDummyLinesLow);
    // The frame is at least 510 lines plus the dummy lines; an exposure beyond that stretches it.
    return timing::Rate(pclk, GetLineLength(), std::max(exposure, dummy + kFrameLines));
}

double SensorOV7660::GetFrameRate() {
    return timing::Rate(GetPixelClock(), GetLineLength(), GetFrameLength());
}

// The bridge divider sets the pixel clock; the frame is then stretched first with dummy
// lines, then with line clocks. The divider search divides by dividers from 1 up, never 0.
double SensorOV7660::SetFrameRate(double fps) {
    if (!UsableFrameRate(fps)) {
        return -1.0;
    }
    // The request is snapped to a rate step before the clock is chosen, so 27 fps is planned as
    // 25.
    const ClockChoice clock = ChooseMasterClock(snapRate(fps), kMinFrameClocks);
    if (!clock.usable) {
        return -1.0;
    }
    const BridgeClockedFrame frame =
        ChooseBridgeDivider(clock, kMinFrameClocks, kDividerRatePerClock);
    const uint32_t divider = frame.divider;
    const uint32_t pclk = frame.pixelClock;
    const uint32_t frameClocks = frame.frameClocks;
    // Lines at the base 784 clocks, rounded. Dummy lines take whatever exceeds 510, up to 511, and
    // fewer than 510 lines gives none.
    const uint32_t lines = timing::TruncClocks(0.5 + frameClocks / double(kLineClocks));
    const uint32_t dummy = lines < kFrameLines
                               ? 0
                               : std::min(lines - kFrameLines, kMaxDummyLines);
    frameLength_ = dummy + kFrameLines;
    // Whatever the dummy lines cannot absorb lengthens the line, never below 784 clocks. Example:
    // 1200000 frame clocks give 1531 lines, dummy lines capped at 511, so 1021 lines, then 1175
    // clocks a line and 391 extra.
    const uint32_t lineClocks =
        std::max(timing::TruncClocks(0.5 + frameClocks / double(dummy + kFrameLines)),
                 kLineClocks);
    const uint32_t extra = lineClocks - kLineClocks;

    WriteField(kDummyLinesHigh, uint16_t(dummy >> 8), serial_options::kNone);
    WriteField(kDummyLinesLow, uint16_t(dummy & 0xFF), serial_options::kNone);
    // Only the low three bits of the high part are written, so eleven bits of extra clocks reach
    // the chip.
    WriteField(kLineExtraHigh, uint16_t((extra >> 8) & 7), serial_options::kNone);
    WriteField(kLineExtraLow, uint16_t(extra & 0xFF), serial_options::kNone);

    // Entries from the chosen divider up are filled; lower entries keep earlier values. Each uses
    // the longest exposure (dummy lines + 510 + 65535) at this call's line length, with a pixel
    // clock of (masterHz / j) / 2.
    for (uint32_t j = divider; j < kDividerSettings; ++j) {
        maxExposureTime_[j] = timing::Seconds(
            (extra + kLineClocks) * (dummy + kLongestExposureLines), (clock.masterHz / j) / 2);
    }
    // Reported 0.1 frame a second above the rate the registers give (GetFrameRate).
    return timing::Rate(pclk, extra + kLineClocks, dummy + kFrameLines) + 0.1;
}

}  // namespace vxcam
