#include "sensors/igt99268_sensor.h"

#include <algorithm>
#include <cmath>

#include "imaging/asic_field_table.h"
#include "sensors/timing_arithmetic.h"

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

// Frame timing. The chip runs from the 48 MHz master clock divided by the bridge and
// multiplied by its own 0xCE (x1, x2 or x4); its pixel clock is a quarter of that.
constexpr double kMaxFrameRate = 15.0;
constexpr uint32_t kClocksPerFrame = 394497;  // pixel clocks of a frame, for the clock needed
constexpr uint32_t kMaxClocksNeeded = 12'000'000;
constexpr uint32_t kMaxBridgeDivider = 10;
constexpr uint16_t kMultiplierCode[] = {164, 165, 0, 167};  // by multiplier - 1
constexpr uint32_t kMinLineClocks = 769, kMaxLineClocks = 1024;
constexpr uint32_t kMinFrameLines = 513, kMaxFrameLines = 4096;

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

// ---------------------------------------------------------------------------------------
// Clocks and frame timing

// At most 15 frames a second. The clock is the lowest of (48 MHz / divider) x multiplier
// above four times the pixel clocks the rate needs and below 48 MHz; the frame is then
// shaped from lines of at least 769 clocks.
double SensorIGT99268::SetFrameRate(double fps) {
    if (!UsableFrameRate(fps)) {
        return -1.0;
    }
    fps = std::min(fps, kMaxFrameRate);
    const uint32_t need =
        std::min(timing::TruncClocks(fps * kClocksPerFrame), kMaxClocksNeeded) * 4;
    uint32_t best = AsicModel::kMasterClockHz;
    uint32_t divider = 1;
    uint32_t multiplier = 1;
    for (uint32_t g = 1; g <= kMaxBridgeDivider; ++g) {
        for (uint32_t s = 3; s-- > 0;) {  // x4, x2, x1
            const uint32_t c = (AsicModel::kMasterClockHz / g) << s;
            if (need < c && c < best) {
                divider = g;
                best = c;
                multiplier = 1u << s;
            }
        }
    }
    const uint32_t pclk = (AsicModel::kMasterClockHz / divider) * multiplier / 4;
    bridge_.WriteField(asic_field::kClockSelect48, 1);
    bridge_.WriteField(asic_field::kClockDivider, uint16_t(divider));
    WriteField(kClockMultiplier, kMultiplierCode[multiplier - 1], serial_options::kNone);

    const uint32_t frameClocks = timing::TruncClocks(pclk / fps);
    const uint32_t m = std::clamp(frameClocks / kMinFrameLines, kMinLineClocks, kMaxLineClocks);
    const uint32_t l = std::clamp(frameClocks / m, kMinFrameLines, kMaxFrameLines);
    lineClocks_ = int32_t(m);
    frameLines_ = int32_t(l);
    frameLength_ = l;
    WriteField(kLineClocksLow, uint16_t((m - 1) & 0xFF), serial_options::kNone);
    WriteField(kLineClocksHigh, uint16_t(((m - 1) >> 8) & 3), serial_options::kNone);
    WriteField(kFrameLinesLow, uint16_t((l - 1) & 0xFF), serial_options::kNone);
    WriteField(kFrameLinesHigh, uint16_t(((l - 1) >> 8) & 0x0F), serial_options::kNone);
    return timing::Rate(pclk, m, l);
}

}  // namespace vxcam
