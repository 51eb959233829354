#include "sensors/mt9v111_sensor.h"

#include <algorithm>
#include <span>

#include "sensors/timing_arithmetic.h"

namespace vxcam {

namespace {

using namespace mt9v111;
using Step = Sensor::PowerStep;

constexpr MicronSensor::Layout kLayout = {
    .bridge = {.slaveAddress = 0x5C, .field2IsFlag34 = true, .field7 = 1, .field54 = 1,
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
    .frameBase = 489,
};

// One reset pulse.
constexpr Step kPowerUp[] = {
    {Step::Kind::Sensor, kReset, 1}, {Step::Kind::Sleep, 0, 20}, {Step::Kind::Sensor, kReset, 0}};

constexpr Sensor::ChipIdCheck kChipId[] = {{0x36, 1, {0x823A}}};

// Frame timing as the frame-rate choice counts it: a line is hb + 768 clocks (hb = 0x05, at
// least 9), a frame vb + 487 lines (vb = 0x06, at least 3).
constexpr uint32_t kBridgeDivider = 2;
constexpr uint32_t kLineBase = 768;
constexpr uint32_t kFrameBase = 487;
constexpr uint32_t kMinHBlank = 9;
constexpr uint32_t kMinVBlank = 3;
constexpr uint32_t kMinLineClocks = kLineBase + kMinHBlank;  // 777
// Clocks a frame for the bandwidth and clock limits: 515 lines of the shortest line.
constexpr uint32_t kLimitFrameClocks = 400'155;
// The divider search: the divider k grows while frames of the tallest blanking, 4582 lines
// of (u / k) clocks, would still be shorter than the rate asked for.
constexpr uint32_t kSearchLines = 4582;
constexpr uint32_t kSearchEnd = 26418;  // u after the last divider tried

}  // namespace

SensorMT9V111::SensorMT9V111(AsicModel& bridge, EepromModel& eeprom)
    : SensorStorage(bridge, eeprom, kFields, kLayout) {}

bool SensorMT9V111::PowerUp() { return PowerUpBridge() && RunPowerSteps(kPowerUp); }

bool SensorMT9V111::PowerDown() { return PowerDownWith(std::span<const PowerStep>(), true); }

bool SensorMT9V111::InitRegisters() { return RunInitSequence(kInit); }

bool SensorMT9V111::LoadDefectPixels() {
    return LoadDefectList(Cached(kColumnStart), Cached(kRowStart));
}

bool SensorMT9V111::CheckChipId() { return CheckIdRegisters(kChipId); }

uint32_t SensorMT9V111::GetPixelClock() { return bridge_.SensorClockHz() >> 1; }

uint32_t SensorMT9V111::GetLineLength() { return Cached(kHBlank) + Cached(kWindowWidth) + 114u; }

double SensorMT9V111::SetFrameRate(double fps) {
    const ClockChoice clock = ChooseMasterClock(fps, kLimitFrameClocks);
    if (!clock.usable) {
        return -1.0;
    }
    mclkDivider_ = kBridgeDivider;
    bridge_.WriteField(asic_field::kClockDivider, uint16_t(kBridgeDivider));
    const uint32_t sensorClock = clock.masterHz / kBridgeDivider;
    // The chip always halves its clock and no register divides it further: the blanking and
    // the rate come from that pixel clock, whatever divider the search below settles on
    // (counting from 1 on a scaled bridge, or from a larger divider at low rates, set the
    // blanking for a pixel clock the chip does not run at, and reported a rate it did not).
    const uint32_t chipClock = sensorClock / 2;
    const uint32_t k0 = 2;
    const double rate = std::min(clock.fps, timing::Rate(chipClock, kLimitFrameClocks));

    uint32_t k = k0;
    uint32_t u = (k + 3) * kMinLineClocks;
    uint32_t pclk = 0;
    for (;;) {
        pclk = sensorClock / k;
        const uint32_t clocks = (u / k) * kSearchLines;
        if (timing::Rate(pclk, clocks) <= rate || u + kMinLineClocks > kSearchEnd) {
            break;
        }
        u += kMinLineClocks;
        ++k;
    }
    // The divider is only kept for the exposure loop.
    firstDivider_ = int32_t(k);

    // Vertical blanking takes the frame time in lines of the shortest length; the line
    // takes what is left over (all of it once vertical blanking is at its largest). Both
    // blanks are held to what their registers hold.
    const int64_t t = timing::TruncClocks(double(chipClock) / rate);
    const uint32_t vb = uint32_t(
        std::clamp<int64_t>(t / kMinLineClocks - kFrameBase, kMinVBlank, Field(kVBlank).Mask()));
    const uint32_t lines = vb + kFrameBase;
    const uint32_t hb =
        uint32_t(std::clamp<int64_t>(t / lines - kLineBase, kMinHBlank, Field(kHBlank).Mask()));
    frameLength_ = lines;
    WriteField(kVBlank, uint16_t(vb), serial_options::kNone);
    WriteField(kHBlank, uint16_t(hb), serial_options::kNone);
    return timing::Rate(chipClock, (hb + kLineBase) * lines);
}

}  // namespace vxcam
