#include "sensors/mi0360_sensor.h"

#include <algorithm>

#include "sensors/timing_arithmetic.h"

namespace vxcam {

namespace {

using namespace mi0360;
using Step = Sensor::PowerStep;

constexpr MicronSensor::Layout kLayout = {
    .bridge = {.slaveAddress = 0x5D, .field2IsFlag34 = true, .field7 = 1, .field54 = 1,
               .clearField55 = true, .field56 = 0, .field57 = 1, .field58 = 1, .field59 = 0},
    .exposure = kExposure,
    .mirror = kMirror,
    .flip = kFlip,
    .green1 = kGreen1Gain,
    .blue = kBlueGain,
    .red = kRedGain,
    .green2 = kGreen2Gain,
    .hBlank = kHBlank,
    .vBlank = kVBlank,
    .frameBase = 483,
};

// Chip enable, then two reset pulses.
constexpr Step kPowerUp[] = {
    {Step::Kind::Sensor, kChipEnable, 1}, {Step::Kind::Sensor, kReset, 1},
    {Step::Kind::Sleep, 0, 20},           {Step::Kind::Sensor, kReset, 0},
    {Step::Kind::Sleep, 0, 20},           {Step::Kind::Sensor, kReset, 1},
    {Step::Kind::Sleep, 0, 20},           {Step::Kind::Sensor, kReset, 0},
};
constexpr Step kPowerDown[] = {{Step::Kind::Sensor, kChipEnable, 0}};

// MI0360 revisions 0x8221 and 0x8232, MI0360B 0x8243.
constexpr Sensor::ChipIdCheck kChipId[] = {{0x00, 3, {0x8221, 0x8232, 0x8243}}};

// Frame timing as the frame-rate choice counts it: a line is w + overhead + 642 clocks
// (w = 0x05, at least 9), a frame v + 482 lines (v = 0x06, at least 28).
constexpr uint32_t kBridgeDivider = 2;
constexpr uint32_t kLineBase = 642;
constexpr uint32_t kFrameBase = 482;
constexpr uint32_t kMinHBlank = 9;
constexpr uint32_t kMinVBlank = 28;
constexpr uint32_t kMinLineExtra = kLineBase + kMinHBlank;    // 651 clocks beyond the overhead
constexpr uint32_t kMinFrameLines = kFrameBase + kMinVBlank;  // 510
constexpr uint32_t kPrescalerSettings = 32;
// The prescaler search: the prescaler grows while frames of the tallest blanking, 4577 lines
// of L x (3 + i) / (i + 2) clocks, would still be shorter than the rate asked for.
constexpr uint32_t kSearchLines = 4577;
constexpr uint32_t kMaxExposureLines = 4095;

}  // namespace

SensorMI0360::SensorMI0360(AsicModel& bridge, EepromModel& eeprom)
    : SensorStorage(bridge, eeprom, kFields, kLayout) {}

bool SensorMI0360::PowerUp() { return PowerUpBridge() && RunPowerSteps(kPowerUp); }

bool SensorMI0360::PowerDown() { return PowerDownWith(kPowerDown, true); }

bool SensorMI0360::InitRegisters() { return RunInitSequence(kInit); }

bool SensorMI0360::LoadDefectPixels() {
    return LoadDefectList(Cached(kColumnStart), Cached(kRowStart));
}

bool SensorMI0360::CheckChipId() { return CheckIdRegisters(kChipId); }

uint32_t SensorMI0360::lineOverhead() const {
    if (Cached(kLineOverheadBit1)) {
        return 121;
    }
    return Cached(kLineOverheadBit0) ? 113 : 107;
}

uint32_t SensorMI0360::GetPixelClock() {
    return bridge_.SensorClockHz() / (Cached(kPrescaler) + 2u);
}

uint32_t SensorMI0360::GetLineLength() {
    return Cached(kHBlank) + Cached(kWindowWidth) + 1u + lineOverhead();
}

double SensorMI0360::SetFrameRate(double fps) {
    const uint32_t overhead = lineOverhead();
    const uint32_t minLine = overhead + kMinLineExtra;
    const ClockChoice clock = ChooseMasterClock(fps, kMinFrameLines * minLine);
    if (!clock.usable) {
        return -1.0;
    }
    const uint32_t m = clock.masterHz;
    mclkDivider_ = kBridgeDivider;
    bridge_.WriteField(asic_field::kClockDivider, uint16_t(kBridgeDivider));
    const double rate = std::min(clock.fps, timing::Rate(m >> 2, kMinFrameLines * minLine));

    uint32_t i = 0;
    uint32_t pclk = 0;
    for (;; ++i) {
        pclk = (m >> 1) / (i + 2);
        const uint32_t clocks = ((minLine * (3 + i)) / (i + 2)) * kSearchLines;
        if (timing::Rate(pclk, clocks) <= rate || i + 1 == kPrescalerSettings) {
            break;
        }
    }
    firstDivider_ = int32_t(i);
    WriteField(kPrescaler, uint16_t(i), serial_options::kNone);

    // Vertical blanking takes the frame time in lines of the shortest length; the line
    // takes what is left over (all of it once vertical blanking is at its largest). Both
    // blanks are held to what their registers hold.
    const int64_t t = timing::TruncClocks(double(pclk) / rate);
    const uint32_t v = uint32_t(
        std::clamp<int64_t>(t / minLine - kFrameBase, kMinVBlank, Field(kVBlank).Mask()));
    const uint32_t lines = v + kFrameBase;
    const uint32_t w = uint32_t(std::clamp<int64_t>(t / lines - overhead - kLineBase, kMinHBlank,
                                                    Field(kHBlank).Mask()));
    frameLength_ = lines;
    WriteField(kVBlank, uint16_t(v), serial_options::kNone);
    WriteField(kHBlank, uint16_t(w), serial_options::kNone);

    // The exposure register holds 4095 lines.
    for (uint32_t j = i; j < maxExposureTime_.size(); ++j) {
        maxExposureTime_[j] =
            timing::Seconds(GetLineLength() * kMaxExposureLines, (m / kBridgeDivider) / (j + 2));
    }
    return timing::Rate(pclk, lines * (w + overhead + kLineBase));
}

}  // namespace vxcam
