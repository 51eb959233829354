// Per class: window, mirror and flip, exposure, gains, colour gains, the settings setters'
// ranges, forced writes, defect pixels, and two cameras side by side.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "sensor_rig.h"
#include "sensors/hv7131r_registers.h"
#include "sensors/ov7648_registers.h"

namespace vxcam::test {
namespace {

// Same helper as in the chip test: consecutive registers from first, in the order a multi-register
// transfer is logged.
Writes run(uint16_t first, std::initializer_list<uint16_t> values) {
    Writes w;
    for (uint16_t v : values) w.emplace_back(first++, v);
    return w;
}

// Concatenates in order, used to build expected write lists piece by piece.
Writes operator+(Writes a, const Writes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct WindowCase {
    // h and v are the bytes expected in bridge registers 0x12 and 0x13 after the same SetWindow
    // call.
    uint32_t type;
    uint8_t h, v;
};

// Every class gets SetWindow(800, 240, 2, 3, false, 0). The width is limited to 640, and the size
// goes to 0x15 and 0x16 in units of 16 (640 gives 40, 240 gives 15). The start bytes differ by
// class, and the sensor chip is never accessed. For OV7630, h is x + 4 = 6.
TEST(SensorWindow, EachClassPlacesTheBridgeWindow) {
    const WindowCase cases[] = {
        {sensor_type::kHV7131R, 2, 4}, {sensor_type::kHV7131GP, 2, 4}, {sensor_type::kMI0360, 2, 5},
        {sensor_type::kMT9V111, 2, 5}, {sensor_type::kOV7648, 2, 4},   {sensor_type::kOV7630, 6, 4},
        {sensor_type::kIGT99268, 1, 1}, {sensor_type::kOV7660, 3, 4},  {sensor_type::kICM105C, 106, 19},
        {sensor_type::kPAS202, 6, 3},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(chipModels()[c.type].name);
        Rig rig(c.type);
        ASSERT_TRUE(rig.sensor->SetWindow(800, 240, 2, 3, false, 0));
        EXPECT_EQ(rig.bus.reg(0x12), c.h);
        EXPECT_EQ(rig.bus.reg(0x13), c.v);
        EXPECT_EQ(rig.bus.reg(0x15), 40);  // width limited to 640
        EXPECT_EQ(rig.bus.reg(0x16), 15);
        EXPECT_TRUE(rig.chip.log.empty());
        rig.clearLogs();
        // With the fifth argument true the call is refused and the bridge gets no write, so the
        // earlier window stays.
        EXPECT_FALSE(rig.sensor->SetWindow(320, 240, 2, 3, true, 0));
        EXPECT_TRUE(rig.bus.bridgeWrites.empty());
        int32_t w = 0, h = 0, x = -1, y = -1, scale = -1;
        // GetWindow reports the limited width, the height and scale 0. The offsets come back as
        // given except on IGT99268, and PAS202 reports nothing at all.
        if (c.type != sensor_type::kPAS202) {
            ASSERT_TRUE(rig.sensor->GetWindow(w, h, x, y, scale));
            EXPECT_EQ(w, 640);
            EXPECT_EQ(h, 240);
            EXPECT_EQ(scale, 0);
            if (c.type != sensor_type::kIGT99268) {
                EXPECT_EQ(x, 2);
                EXPECT_EQ(y, 3);
            }
        } else {
            EXPECT_FALSE(rig.sensor->GetWindow(w, h, x, y, scale));
        }
    }
}

// OV7630 starts a mirrored picture one column later than the window SetWindow chose.
TEST(SensorWindow, Ov7630MirrorShiftsTheWindowStart) {
    // With x = 10 the OV7630 start byte is 14, which is x + 4 as in the table above. Mirroring
    // adds one column, and clearing the mirror returns the byte to 14.
    Rig rig(sensor_type::kOV7630);
    ASSERT_TRUE(rig.sensor->SetWindow(640, 480, 10, 0, false, 0));
    ASSERT_EQ(rig.bus.reg(0x12), 14);
    ASSERT_TRUE(rig.sensor->SetMirror(true));
    EXPECT_EQ(rig.bus.reg(0x12), 15);
    ASSERT_TRUE(rig.sensor->SetMirror(false));
    EXPECT_EQ(rig.bus.reg(0x12), 14);
}

struct OrientationCase {
    // Expected return values and chip writes for SetMirror(true) and SetFlip(true); an empty list
    // goes with a refused call.
    uint32_t type;
    bool mirrorResult;
    Writes mirrorOn;
    bool flipResult;
    Writes flipOn;
};

// Separate rigs for mirror and flip keep the two write lists apart. Mirror() and Flip() must then
// report the same value the setter returned, so a class that refuses reports false.
TEST(SensorOrientation, RegistersEachClassWrites) {
    const OrientationCase cases[] = {
        {sensor_type::kHV7131R, true, {{0x01, 0x02}}, true, {{0x01, 0x01}}},
        {sensor_type::kHV7131GP, true, {{0x01, 0x08}}, true, {{0x01, 0x04}}},
        {sensor_type::kMI0360, true, {{0x20, 0x4000}}, true, {{0x20, 0x8000}}},
        {sensor_type::kMT9V111, true, {{0x20, 0x4000}}, true, {{0x20, 0x8000}}},
        {sensor_type::kOV7648, true, {{0x12, 0x40}}, true, {{0x75, 0x80}, {0x19, 3}}},
        {sensor_type::kOV7630, true, {{0x12, 0x00}, {0x12, 0x10}}, true, {{0x75, 0x00}}},
        {sensor_type::kIGT99268, true, {{0x24, 0x01}}, false, {}},
        {sensor_type::kOV7660, true, {{0x1E, 0x20}}, true,
         {{0x1E, 0x10}, {0x03, 0x01}, {0x03, 0x05}}},
        {sensor_type::kICM105C, false, {}, false, {}},
        {sensor_type::kPAS202, false, {}, false, {}},
    };
    for (const OrientationCase& c : cases) {
        SCOPED_TRACE(chipModels()[c.type].name);
        Rig m(c.type);
        EXPECT_EQ(m.sensor->SetMirror(true), c.mirrorResult);
        EXPECT_EQ(m.chip.writes(), c.mirrorOn);
        EXPECT_EQ(m.sensor->Mirror(), c.mirrorResult);
        Rig f(c.type);
        EXPECT_EQ(f.sensor->SetFlip(true), c.flipResult);
        EXPECT_EQ(f.chip.writes(), c.flipOn);
        EXPECT_EQ(f.sensor->Flip(), c.flipResult);
    }
    // Off again, in the chips' own sense.
    Rig ov30(sensor_type::kOV7630);
    ov30.sensor->SetMirror(false);
    ov30.sensor->SetFlip(false);
    EXPECT_EQ(ov30.chip.writes(), (Writes{{0x12, 0x40}, {0x12, 0x40}, {0x75, 0x80}}));
    Rig ov48(sensor_type::kOV7648);
    ov48.sensor->SetFlip(false);
    EXPECT_EQ(ov48.chip.writes(), (Writes{{0x75, 0x00}, {0x19, 2}}));
}

struct ExposureCase {
    // value is passed to SetExposure with options 0; result is the call's return, and writes are
    // the chip writes it causes.
    uint32_t type;
    uint32_t value;
    bool result;
    Writes writes;
};

// The HV classes spread exposure over three 8-bit registers, high byte first: 0x123456 becomes
// 0x12, 0x34, 0x56. HV7131R writes 0 as 1 and caps 0x1000000 at 0xFFFFFF. MI0360 caps 5000 at
// 0x0FFF = 4095. IGT99268 refuses and writes nothing.
TEST(SensorExposure, RegistersEachClassWrites) {
    const ExposureCase cases[] = {
        {sensor_type::kHV7131R, 0, true, run(0x25, {0, 0, 1})},
        {sensor_type::kHV7131R, 0x1000000, true, run(0x25, {0xFF, 0xFF, 0xFF})},
        {sensor_type::kHV7131GP, 0x123456, true, run(0x63, {0x12, 0x34, 0x56})},
        {sensor_type::kMI0360, 5000, true, {{0x09, 0x0FFF}}},
        {sensor_type::kMT9V111, 100, true, {{0x09, 100}}},
        {sensor_type::kOV7648, 600, true, {{0x10, 131}, {0x16, 75}}},
        {sensor_type::kOV7630, 600, true, {{0x10, 131}}},
        {sensor_type::kIGT99268, 600, false, {}},
        {sensor_type::kOV7660, 600, true, {{0x10, 128}, {0x2D, 90}, {0x2E, 0}}},
        {sensor_type::kICM105C, 600, true, {{0x1C, 0xF4}, {0x1D, 0x01}, {0x00, 0x84}}},
        // 1000 clocks of 644-clock lines: 1 line; frame 488 lines (0x04 = 7, 0x05 = 40),
        // the remaining 487 as 0x0E bit 0 = 1, 0x0F = 243; then the latch.
        {sensor_type::kPAS202, 1000, true,
         run(0x04, {7, 40, 0, 0, 0, 0, 0, 0, 0, 0, 1, 243}) + run(0x11, {1})},
    };
    for (const ExposureCase& c : cases) {
        SCOPED_TRACE(chipModels()[c.type].name);
        Rig rig(c.type);
        EXPECT_EQ(rig.sensor->SetExposure(c.value, 0), c.result);
        EXPECT_EQ(rig.chip.writes(), c.writes);
        if (c.type == sensor_type::kICM105C) continue;  // always written
        rig.clearLogs();
        EXPECT_FALSE(rig.sensor->SetExposure(c.value, 0));  // unchanged
        EXPECT_TRUE(rig.chip.log.empty());
    }
}

TEST(SensorExposure, HalfSizeAndOptions) {
    // Half-size is set through WriteField first, then the logs are cleared so only the exposure
    // writes count. 600 is reduced to the half-size maximum, 262 + 255 = 517, which Exposure()
    // then reports.
    Rig ov(sensor_type::kOV7648);
    ASSERT_TRUE(ov.sensor->WriteField(ov7648::kHalfSize, 1, 0));
    ov.clearLogs();
    ASSERT_TRUE(ov.sensor->SetExposure(600, 0));  // at most 517: 262 lines, 255 extra
    EXPECT_EQ(ov.chip.writes(), (Writes{{0x10, 66}, {0x16, 255}}));
    EXPECT_EQ(ov.sensor->Exposure(), 517u);

    // OV7660: a new 0x10 goes with options 0 when the extra lines change too.
    Rig ov60(sensor_type::kOV7660);
    // options is register 0x0F bits 3..0 at the moment each transfer ran, as FakeSerialBus
    // captures them.
    ASSERT_TRUE(ov60.sensor->SetExposure(600, serial_options::kExposure));
    ASSERT_EQ(ov60.bus.transfers.size(), 2u);
    EXPECT_EQ(ov60.bus.transfers[0].options, 0x0);
    EXPECT_EQ(ov60.bus.transfers[1].options, 0x6);

    // PAS202 with options: one transfer carries them, no separate latch.
    Rig pas(sensor_type::kPAS202);
    ASSERT_TRUE(pas.sensor->SetExposure(1000, serial_options::kExposure));
    // Without options, the PAS202 run in the table ends with the 0x11 latch. With options, the
    // last chip write is 0x0F instead.
    EXPECT_EQ(pas.chip.writes().back().first, 0x0F);
}

struct GainCase {
    // gainFactor and maxGain are passed to loadSettings; achieved is what AchievedGain reports
    // after the call.
    uint32_t type;
    double gainFactor, maxGain, gain;
    bool result;
    Writes writes;
    double achieved;
};

TEST(SensorGain, RegistersEachClassWrites) {
    const GainCase cases[] = {
        {sensor_type::kHV7131R, 1.0, 4.0, 1.0, true, {{0x30, 8}}, 1.0},
        {sensor_type::kHV7131R, 1.0, 4.0, 0.2, true, {{0x30, 8}}, 1.0},
        {sensor_type::kHV7131R, 1.0, 4.0, 10.0, true, {{0x30, 56}}, 4.0},
        {sensor_type::kHV7131GP, 1.0, 4.0, 2.0, true, {{0x17, 24}}, 2.0},
        {sensor_type::kOV7648, 1.0, 7.75, 3.875, true, {{0x00, 0x1F}}, 3.875},
        {sensor_type::kOV7630, 1.0, 7.75, 3.875, true, {{0x00, 0x30}}, 4.0},
        {sensor_type::kOV7660, 1.0, 31.0, 20.0, true, {{0x00, 0xF4}}, 20.0},
        {sensor_type::kOV7660, 2.0, 4.0, 1.5, true, {{0x00, 0x18}}, 1.5},
        {sensor_type::kPAS202, 1.0, 4.0, 2.0, true, {{0x10, 8}, {0x11, 1}}, 2.0},
        {sensor_type::kMI0360, 1.0, 4.0, 3.0, true, {}, 3.0},
        {sensor_type::kICM105C, 1.0, 4.0, 5.0, true, {}, 4.0},
        {sensor_type::kIGT99268, 1.0, 4.0, 2.0, false, {}, 0.0},
    };
    for (const GainCase& c : cases) {
        SCOPED_TRACE(chipModels()[c.type].name);
        Rig rig(c.type);
        rig.loadSettings(1.0, 0.5, 1.5, c.gainFactor, c.maxGain);
        EXPECT_EQ(rig.sensor->SetGain(c.gain, 0), c.result);
        EXPECT_EQ(rig.chip.writes(), c.writes);
        EXPECT_DOUBLE_EQ(rig.sensor->AchievedGain(), c.achieved);
    }
    // The register already holds the value: nothing written, unless forced (below).
    Rig rig(sensor_type::kHV7131R);
    rig.loadSettings(1.0, 0.5, 1.5, 1.0, 4.0);
    ASSERT_TRUE(rig.sensor->SetGain(1.0, 0));
    rig.clearLogs();
    // serial_options::kGain alone does not force the write: an unchanged value returns false and
    // nothing is logged.
    EXPECT_FALSE(rig.sensor->SetGain(1.0, serial_options::kGain));
    EXPECT_TRUE(rig.chip.log.empty());
}

struct ColourCase {
    // bridgeRedBlue and bridgeGreen are the bridge bytes expected afterwards; 32 is the default
    // for every case except OV7630.
    uint32_t type;
    double min, max, request;
    Writes writes;
    uint8_t bridgeRedBlue = 32;  // registers 0x05, 0x06
    uint8_t bridgeGreen = 32;    // register 0x07
};

// Gain 1.0 is set first and the logs are cleared, so only the colour writes are compared. Whatever
// the sensor does not carry goes to the bridge, and ColourGainTotal must return the request within
// 1e-9 for each channel. PAS202 ends with the 0x11 latch, as in its exposure case. ICM105C writes
// register pairs, then 0x00 = 128.
TEST(SensorColourGains, SensorPartAndBridgeRemainder) {
    const ColourCase cases[] = {
        {sensor_type::kHV7131R, 0.5, 2.46875, 1.0, run(0x31, {16, 16, 16})},
        {sensor_type::kHV7131GP, 0.5, 2.46875, 1.0, run(0x14, {16, 16, 16})},
        {sensor_type::kMI0360, 0.5, 2.5, 2.0, run(0x2B, {160, 160, 160, 160})},
        {sensor_type::kMT9V111, 0.5, 2.5, 1.0, run(0x2B, {32, 32, 32, 32})},
        {sensor_type::kOV7648, 0.2, 1.8, 1.0, run(0x01, {108, 108})},
        // Code 16 << 3 stands for 16/31 + 0.5 = 1.016; the bridge takes 0.984: trunc(30.99).
        {sensor_type::kOV7630, 0.5, 1.5, 1.0, run(0x01, {128, 128}), 30},
        {sensor_type::kOV7660, 0.3, 1.6, 1.0, run(0x01, {120, 120})},
        {sensor_type::kPAS202, 0.5, 2.0, 2.0, run(0x07, {8, 8, 8}) + run(0x11, {1})},
        {sensor_type::kICM105C, 1.0, 1.0, 1.0,
         {{0x24, 0}, {0x25, 1}, {0x22, 0}, {0x23, 1}, {0x20, 0}, {0x21, 1}, {0x26, 0},
          {0x27, 1}, {0x00, 128}}},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(chipModels()[c.type].name);
        Rig rig(c.type);
        rig.loadSettings(1.0, c.min, c.max, 1.0, 4.0);
        rig.sensor->SetGain(1.0, 0);
        rig.clearLogs();
        EXPECT_TRUE(rig.sensor->SetColourGains(c.request, c.request, c.request, 0));
        EXPECT_EQ(rig.chip.writes(), c.writes);
        EXPECT_EQ(rig.bus.reg(0x05), c.bridgeRedBlue);
        EXPECT_EQ(rig.bus.reg(0x06), c.bridgeRedBlue);
        EXPECT_EQ(rig.bus.reg(0x07), c.bridgeGreen);
        for (Channel ch : {kRed, kGreen, kBlue}) {
            EXPECT_NEAR(rig.sensor->ColourGainTotal(ch), c.request, 1e-9);
        }
    }
}

// MI0360 1.5x red on top of a global gain of 2: 3.0 on the chip (code 0x80 | 48), the
// bridge at 1.0; the per-channel gain is reported relative to the global part.
TEST(SensorColourGains, MicronCarriesTheGlobalGain) {
    Rig rig(sensor_type::kMI0360);
    rig.loadSettings(1.0, 0.5, 2.5, 1.0, 4.0);
    ASSERT_TRUE(rig.sensor->SetGain(2.0, 0));
    ASSERT_TRUE(rig.sensor->SetColourGains(1.5, 1.0, 1.0, 0));
    // Green stays at 1.0 but still carries the global 2, giving 0x80 | 32, the same code the table
    // gives MI0360 for a request of 2.0.
    EXPECT_EQ(rig.chip.reg(0x2D), 0x80 | 48);
    EXPECT_EQ(rig.chip.reg(0x2B), 0x80 | 32);
    EXPECT_DOUBLE_EQ(rig.sensor->ColourGain(kRed), 1.5);
    rig.clearLogs();
    EXPECT_FALSE(rig.sensor->SetColourGains(1.5, 1.0, 1.0, 0));  // nothing changed
    EXPECT_TRUE(rig.chip.log.empty());
}

TEST(SensorColourGains, IgtGainsAreTheBridgesAlone) {
    // No loadSettings is needed for this class. Red 1.5, green 1.0 and blue 0.75 land on the
    // bridge as 64, 32 and 16.
    Rig rig(sensor_type::kIGT99268);
    ASSERT_TRUE(rig.sensor->SetColourGains(1.5, 1.0, 0.75, 0));
    EXPECT_EQ(rig.bus.reg(0x05), 64);
    EXPECT_EQ(rig.bus.reg(0x07), 32);
    EXPECT_EQ(rig.bus.reg(0x06), 16);
    // 0.1 drops to 0 and 9.0 stops at 127, and the sensor chip is never written.
    ASSERT_TRUE(rig.sensor->SetColourGains(0.1, 9.0, 0.5, 0));  // limited, never wrapped
    EXPECT_EQ(rig.bus.reg(0x05), 0);
    EXPECT_EQ(rig.bus.reg(0x07), 127);
    EXPECT_TRUE(rig.chip.log.empty());
}

TEST(SensorColourGains, RefusedUntilSettingsAreLoaded) {
    // Before loadSettings, every class except IGT99268 refuses colour gains and leaves the chip
    // untouched.
    for (uint32_t type = 0; type < sensor_type::kCount; ++type) {
        if (type == sensor_type::kIGT99268) continue;
        Rig rig(type);
        EXPECT_FALSE(rig.sensor->SetColourGains(1.0, 1.0, 1.0, 0)) << type;
        EXPECT_TRUE(rig.chip.log.empty());
    }
}

// A refused value keeps the old one; the ends of each range as the setters state them.
struct RangeCase {
    const char* what;
    // what labels the trace; set calls one setter, and accepted is its expected return.
    uint32_t type;
    std::function<bool(Sensor&)> set;
    bool accepted;
};

TEST(SensorSettingsRanges, RefusalsKeepTheOldValues) {
    using S = Sensor;
    // HV boundaries in numbers: factor × max = 8.2 × 2 = 16.4 passes, while 8.21875 × 2 = 16.4375
    // is refused, as is a factor of 16.4375 on its own. MI0360 allows 7.937 × 2 = 15.874 but not
    // 7.94 × 2 = 15.88. A NaN factor is refused.
    const RangeCase cases[] = {
        {"HV gain factor at the open end", sensor_type::kHV7131R,
         [](S& s) { return s.SetGainLimits(16.4375, 2.0); }, false},
        {"HV product just below", sensor_type::kHV7131R,
         [](S& s) { return s.SetGainLimits(8.2, 2.0); }, true},
        {"HV product at the open end", sensor_type::kHV7131R,
         [](S& s) { return s.SetGainLimits(8.21875, 2.0); }, false},
        {"HV max below 2", sensor_type::kHV7131R, [](S& s) { return s.SetGainLimits(1.0, 1.9); },
         false},
        {"MI product at the closed end", sensor_type::kMI0360,
         [](S& s) { return s.SetGainLimits(7.937, 2.0); }, true},
        {"MI product above", sensor_type::kMI0360,
         [](S& s) { return s.SetGainLimits(7.94, 2.0); }, false},
        {"PAS factor NaN", sensor_type::kPAS202,
         [](S& s) { return s.SetGainLimits(std::nan(""), 2.0); }, false},
        {"HV colour factor at the open end", sensor_type::kHV7131R,
         [](S& s) { return s.SetColourGainFactors(1.0, 2.46875, 1.0); }, false},
        {"OV7630 colour factor below", sensor_type::kOV7630,
         [](S& s) { return s.SetColourGainFactors(1.0, 1.0, 0.49); }, false},
        {"OV7660 green limit 1.1", sensor_type::kOV7660,
         [](S& s) { return s.SetColourGainLimits(1.6, 0.3, 1.1, 1.0, 1.6, 0.3); }, false},
        {"ICM blue max 3", sensor_type::kICM105C,
         [](S& s) { return s.SetColourGainLimits(1.6, 0.3, 1.0, 1.0, 3.0, 0.3); }, true},
        {"ICM blue min 3", sensor_type::kICM105C,
         [](S& s) { return s.SetColourGainLimits(1.6, 0.3, 1.0, 1.0, 3.0, 3.0); }, false},
        {"max below min", sensor_type::kHV7131R,
         [](S& s) { return s.SetColourGainLimits(1.0, 1.5, 2.0, 1.0, 2.0, 1.0); }, false},
        {"IGT limits", sensor_type::kIGT99268,
         [](S& s) { return s.SetColourGainLimits(3.96, 0.5, 3.96, 0.5, 3.96, 0.5); }, true},
        {"IGT factors", sensor_type::kIGT99268,
         [](S& s) { return s.SetColourGainFactors(1.0, 1.0, 1.0); }, false},
        {"HV default exposure 24 bits", sensor_type::kHV7131R,
         [](S& s) { return s.SetDefaultExposure(0x1000000); }, false},
        {"MI default exposure 4096", sensor_type::kMI0360,
         [](S& s) { return s.SetDefaultExposure(4096); }, false},
        {"OV7648 default exposure 526", sensor_type::kOV7648,
         [](S& s) { return s.SetDefaultExposure(526); }, false},
        {"IGT default exposure", sensor_type::kIGT99268,
         [](S& s) { return s.SetDefaultExposure(10); }, false},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.type);
        // As the checks below read them, the arguments set channel factor 1.25, channel minimum
        // 0.75, channel maximum 1.25, gain factor 1.5, maximum gain 2.5 and default exposure 321.
        // A refused call must leave all six as loaded.
        rig.loadSettings(1.25, 0.75, 1.25, 1.5, 2.5, 321);
        Sensor& s = *rig.sensor;
        EXPECT_EQ(c.set(s), c.accepted);
        if (!c.accepted) {
            EXPECT_DOUBLE_EQ(s.GainFactor(), 1.5);
            EXPECT_DOUBLE_EQ(s.MaxGain(), 2.5);
            EXPECT_DOUBLE_EQ(s.ChannelGainFactor(kGreen), 1.25);
            EXPECT_DOUBLE_EQ(s.ChannelGainMax(kRed), 1.25);
            EXPECT_DOUBLE_EQ(s.ChannelGainMin(kBlue), 0.75);
            EXPECT_EQ(s.DefaultExposure(), 321u);
        }
        // Accepted or refused, the setters only store values; no serial transfer reaches the bus.
        EXPECT_TRUE(rig.bus.transfers.empty());
    }
    // Clamping classes store the limit instead.
    Rig ov60(sensor_type::kOV7660);
    EXPECT_TRUE(ov60.sensor->SetDefaultExposure(600));
    EXPECT_EQ(ov60.sensor->DefaultExposure(), 510u);
    Rig icm(sensor_type::kICM105C);
    EXPECT_TRUE(icm.sensor->SetDefaultExposure(600));
    EXPECT_EQ(icm.sensor->DefaultExposure(), 520u);
}

// ApplySettings writes exposure, gain and colour gains even when the registers hold them.
TEST(SensorApplySettings, ForcesTheWrites) {
    Rig rig(sensor_type::kHV7131R);
    // Exposure, gain and colour gains are set normally first, so the registers already hold every
    // value ApplySettings writes.
    rig.loadSettings(1.0, 0.5, 2.0, 1.0, 4.0, 100);
    ASSERT_TRUE(rig.sensor->SetExposure(100, 0));
    ASSERT_TRUE(rig.sensor->SetGain(1.0, 0));
    ASSERT_TRUE(rig.sensor->SetColourGains(1.0, 1.0, 1.0, 0));
    rig.clearLogs();
    rig.sensor->ApplySettings();
    const Writes w = rig.chip.writes();
    // In order: 0x01 twice with 0 (the register the HV7131R orientation writes use), the exposure
    // run 0x25..0x27 = 0, 0, 100, gain code 8, then the three colour registers at 16.
    const Writes want = Writes{{0x01, 0x00}, {0x01, 0x00}} + run(0x25, {0, 0, 100}) +
                        Writes{{0x30, 8}} + run(0x31, {16, 16, 16});
    EXPECT_EQ(w, want);
    // ForceWrite reports false once ApplySettings has returned.
    EXPECT_FALSE(rig.sensor->ForceWrite());
}

// Two cameras of the same kind keep their own state: the second writes its gains although
// the first just wrote the same codes.
TEST(SensorIndependence, TwoCamerasDoNotShareState) {
    // Both rigs get identical settings and gain. If the second object saw the first one's register
    // shadow, its colour writes would be skipped as unchanged; so b's log must equal a's, and a's
    // must not be empty. Exposure set on a leaves b at 0.
    for (uint32_t type : {sensor_type::kICM105C, sensor_type::kHV7131R, sensor_type::kPAS202}) {
        SCOPED_TRACE(chipModels()[type].name);
        Rig a(type);
        Rig b(type);
        for (Rig* r : {&a, &b}) r->loadSettings(1.0, 1.0, 1.0, 1.0, 4.0);
        a.sensor->SetGain(1.0, 0);
        b.sensor->SetGain(1.0, 0);
        a.clearLogs();
        b.clearLogs();
        ASSERT_TRUE(a.sensor->SetColourGains(1.5, 1.5, 1.5, 0));
        ASSERT_TRUE(b.sensor->SetColourGains(1.5, 1.5, 1.5, 0));
        EXPECT_FALSE(a.chip.writes().empty());
        EXPECT_EQ(b.chip.writes(), a.chip.writes());
        ASSERT_TRUE(a.sensor->SetExposure(5000, 0));
        EXPECT_EQ(b.sensor->Exposure(), 0u);
    }
}

class SensorDefectPixels : public ::testing::Test {
protected:
    // EEPROM: signature, two entries (100, 200) and (0, 0).
    void program(Rig& rig) {
        // Bytes 0..3 form the signature, byte 9 holds the entry count shifted left by one (2 << 1
        // = 4), and bytes 12 and 14 hold the first entry's coordinates. The second entry stays at
        // zero.
        const uint8_t bytes[] = {0x01, 0x12, 0x23, 0x34};
        for (uint16_t i = 0; i < 4; ++i) rig.eepromChip.setReg(i, bytes[i]);
        rig.eepromChip.setReg(9, 2 << 1);
        rig.eepromChip.setReg(12, 100);
        rig.eepromChip.setReg(14, 200);
        // The serial clock is set before Load, which reads the list through the bridge.
        rig.asic.SetSerialClock(1);
        rig.eeprom.Load();
        rig.sensor->ConfigureBridge();  // the load borrowed the slave address
    }
};

// HV7131R with the window at (2, 4) and origin (0, 0): (100, 200) → (99, 197); (0, 0)
// wraps to (0xFFFF, 0xFFFD), of which the bridge keeps 10 bits.
TEST_F(SensorDefectPixels, CoordinatesRelativeToTheWindow) {
    Rig rig(sensor_type::kHV7131R);
    program(rig);
    // For HV7131R, a window at (2, 3) puts bridge starts 2 and 4, per the window test. Each
    // coordinate becomes value − start + 1: 100 − 2 + 1 = 99 and 200 − 4 + 1 = 197. For the zero
    // entry, 0 − 2 + 1 = −1 and 0 − 4 + 1 = −3, or 0xFFFF and 0xFFFD as 16-bit values. 0x40 takes
    // the low bytes and 0x41 the top two of the ten kept bits: 0, 0, 3, 3.
    ASSERT_TRUE(rig.sensor->SetWindow(640, 480, 2, 3, false, 0));
    rig.clearLogs();
    ASSERT_TRUE(rig.sensor->LoadDefectPixels());
    EXPECT_EQ(rig.bus.writesTo(0x40), (std::vector<uint8_t>{99, 197, 0xFF, 0xFD}));
    EXPECT_EQ(rig.bus.writesTo(0x41), (std::vector<uint8_t>{0, 0, 3, 3}));
    EXPECT_EQ(rig.bus.reg(0x01) & 0x04, 0);     // video output off again
    EXPECT_EQ(rig.bus.reg(0x17) & 0x80, 0x80);  // serial clock back on
}

TEST_F(SensorDefectPixels, OriginFromTheSensorWindowRegisters) {
    Rig rig(sensor_type::kOV7648);
    program(rig);
    ASSERT_TRUE(rig.sensor->WriteField(ov7648::kColumnStart, 0x10, 0));  // col0 = 64
    ASSERT_TRUE(rig.sensor->WriteField(ov7648::kRowStart, 0x08, 0));     // row0 = 16
    rig.clearLogs();
    ASSERT_TRUE(rig.sensor->LoadDefectPixels());
    // Window start (0, 0): x = 100 - 64 + 1, y = 200 - 16 + 1.
    EXPECT_EQ(rig.bus.writesTo(0x40).front(), 37);
    EXPECT_EQ(rig.bus.writesTo(0x40)[1], 185);
}

TEST_F(SensorDefectPixels, NothingWithoutSerialClockOrList) {
    Rig rig(sensor_type::kHV7131R);
    // Before program() the EEPROM list is empty: the call succeeds with no bridge write.
    EXPECT_TRUE(rig.sensor->LoadDefectPixels());  // empty list
    EXPECT_TRUE(rig.bus.bridgeWrites.empty());
    program(rig);
    AsicTuning off;
    // Tuning entries 4 to 6 at 10000 leave the serial clock off, so LoadDefectPixels succeeds
    // without touching the bridge.
    off.values[4] = off.values[5] = off.values[6] = 10000;
    rig.asic.LoadTuning(&off);  // tuning value 1 = 0
    rig.clearLogs();
    EXPECT_TRUE(rig.sensor->LoadDefectPixels());
    EXPECT_TRUE(rig.bus.bridgeWrites.empty());
    Rig igt(sensor_type::kIGT99268);
    // IGT99268 and PAS202 refuse defect pixels outright, while ICM105C accepts with its list
    // empty.
    EXPECT_FALSE(igt.sensor->LoadDefectPixels());
    Rig pas(sensor_type::kPAS202);
    EXPECT_FALSE(pas.sensor->LoadDefectPixels());
    Rig icm(sensor_type::kICM105C);
    EXPECT_TRUE(icm.sensor->LoadDefectPixels());
}

}  // namespace
}  // namespace vxcam::test
