// The per-sensor exposure loops, run by the camera controller on the driver's own sensor
// classes with the chip on a fake serial bus.
#include "imaging/exposure_loop.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "imaging/asic_field_table.h"
#include "imaging/camera_controller.h"
#include "sensors/icm105c_sensor.h"
#include "sensors/igt99268_sensor.h"
#include "sensors/ov7660_sensor.h"
#include "sensors/sensor_rig.h"

namespace vxcam {
namespace {

using Writes = test::Writes;

// The exposure state's tuning: the installation's values (automatic, indoors at 100
// half-periods a second, band 0.87 .. 1.15, products 0.0001 .. 0.2 s) with the window weights
// at 0, so that the mean luminance is the mean of the four corner windows, and a target of
// 90.
struct AeTuning {
    bool automatic = true;
    bool indoor = true;
    bool keepGain = false;
    bool lowLight = false;
    uint32_t target = 900000;      // x 10^-4
    uint32_t stepMin = 3000;       // x 10^-4
    uint32_t minEG = 100000000;    // 10^4 / minEG seconds
};

std::array<uint32_t, ExposureState::kTuningWords> aeWords(const AeTuning& t) {
    std::array<uint32_t, ExposureState::kTuningWords> w{};
    w[0] = t.automatic;
    w[1] = t.indoor;
    w[2] = 100;
    w[3] = 1;  // minPeriods
    w[4] = t.target;
    w[5] = 11500;  // highRatio 1.15
    w[6] = 8700;   // lowRatio 0.87
    w[7] = t.stepMin;
    w[8] = 12000;  // stepGrowth
    w[9] = 8000;   // stepDecay
    w[10] = t.minEG;
    w[11] = 50000;  // maxEG 0.2 s
    w[12] = t.keepGain;
    w[13] = t.lowLight;
    w[14] = 20000;  // maxEGLowLight 0.5 s
    w[15] = 1;
    w[17] = 2;      // holdDark
    w[18] = 20000;  // maxFactor 2
    w[19] = 5000;   // minFactor 0.5
    w[20] = 4;      // holdBright
    return w;
}

// White balance off, manual gains 1.0.
std::array<uint32_t, WhiteBalanceEngine::kTuningWords> awbWords(bool enabled = false) {
    return {enabled, 5000,   10000, 10000, 10000, 15000, 7000,  15000, 7000,
            450000,  200,    100,   40,    80,    138,   118,   148,   108,
            138,     118,    148,   108,   12000, 8000,  12000, 8000};
}

// A camera of `type` with its chip on the bus, brought up and configured for 640 x 480 at 30
// frames a second (period 6 frames, frame-rate floor half of it). Channel gains are held at
// 1.0; gain factor 1.0, maximum gain 4.0.
struct LoopCamera {
    explicit LoopCamera(uint32_t type, const AeTuning& ae = {}, uint32_t defaultExposure = 100)
        : chip(test::chipModels()[type]),
          eepromChip(test::eepromModel()),
          controller(bus, type, stats) {
        bus.attach(chip);
        bus.attach(eepromChip);
        AsicTuning tuning;
        tuning.values[AsicTuning::kSerialClock] = 1;
        tuning.values[4] = tuning.values[5] = tuning.values[6] = 10000;
        controller.Bridge()->LoadTuning(&tuning);
        const uint32_t block[Sensor::kSettingsWords] = {
            10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000,
            10000, 40000, defaultExposure, 0, 0};
        controller.GetSensor()->LoadSettings(block);
        bool wake = false;
        controller.Initialise(wake);
        const auto words = aeWords(ae);
        uint32_t aeTable[ExposureState::kTuningWords];
        std::copy(words.begin(), words.end(), aeTable);
        controller.Exposure().LoadAeSettings(aeTable);
        const auto awb = awbWords();
        uint32_t awbTable[WhiteBalanceEngine::kTuningWords];
        std::copy(awb.begin(), awb.end(), awbTable);
        controller.LoadAwbSettings(awbTable);
        const uint32_t asc[CameraController::kAscWords] = {6, 300000, 5000, 0, 1,
                                                           100, 50, 3, 4, 2};
        controller.LoadAscSettings(asc);
        controller.ApplyWindow(640, 480, 0, 0, false, 0);
        controller.ConfigureCamera();
        luminance(90.0);
    }

    // Corner sums that give mean luminance y.
    void luminance(double y) {
        const double pixels = controller.Exposure().Values().windowPixels;
        const auto s = uint32_t(std::lround(y * pixels / 288.0));
        stats.aeSum[0] = stats.aeSum[2] = stats.aeSum[6] = stats.aeSum[8] = s;
    }
    void frame() { controller.ProcessFrame(1000); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            frame();
        }
    }
    // Frames up to and including the next period start.
    void toPeriodStart() {
        while (controller.Loop().periodCounter != 0) {
            frame();
        }
        frame();
    }
    void clearLogs() {
        chip.log.clear();
        bus.transfers.clear();
        bus.bridgeWrites.clear();
    }
    // Sensor register writes as (first register, option bits) per transfer.
    std::vector<std::pair<uint8_t, uint8_t>> sensorTransfers() const {
        std::vector<std::pair<uint8_t, uint8_t>> t;
        for (const auto& x : bus.transfersTo(chip.address())) {
            if (!x.read && x.count > 0) {
                t.emplace_back(x.window[0], x.options);
            }
        }
        return t;
    }
    FrameState& state() { return controller.MutableState(); }
    CameraController::LoopState& loop() { return controller.Loop(); }
    Sensor& sensor() { return *controller.GetSensor(); }

    test::FakeSerialBus bus;
    test::FakeChip chip;
    test::FakeChip eepromChip;
    FrameStatistics stats;
    CameraController controller;
};

// The option bits a sensor write with `options` leaves in the bridge's register 0x0F.
uint8_t optionBits(int32_t options) {
    test::Rig rig(sensor_type::kHV7131R);
    rig.sensor->WriteField(0, 0, options);
    return rig.bus.transfers.back().options;
}

// ---------------------------------------------------------------------------------------
// Dispatch

TEST(ExposureLoopDispatch, OneLoopPerClassAndNoneAboveTypeTen) {
    for (uint32_t type = 0; type < sensor_type::kCount; ++type) {
        EXPECT_NE(ExposureLoopFor(type), nullptr) << type;
    }
    EXPECT_EQ(ExposureLoopFor(sensor_type::kMI0360), ExposureLoopFor(sensor_type::kMI0360B));
    EXPECT_NE(ExposureLoopFor(sensor_type::kHV7131R), ExposureLoopFor(sensor_type::kHV7131GP));
    EXPECT_EQ(ExposureLoopFor(11), nullptr);
    EXPECT_EQ(ExposureLoopFor(0xFFFFFFFF), nullptr);
}

// ---------------------------------------------------------------------------------------
// The automatic branch

// HV7131R indoors, 100 half-periods a second, keeping the gain, on a 24 MHz sensor clock:
// the exposure of 402,000 clocks at gain 1 (0.0335 s) with the luminance on target leaves the
// product at 0.0335 s: three half-periods of 120,000 clocks at the 12 MHz pixel clock, and
// the rest in the gain.
struct HV7131RAtTarget : LoopCamera {
    HV7131RAtTarget() : LoopCamera(sensor_type::kHV7131R, {.keepGain = true}, 402000) {
        controller.Bridge()->WriteField(asic_field::kClockDivider, 1);  // 24 MHz to the sensor
    }
};

TEST(ExposureLoopAutomatic, HV7131RIndoorsSplitsTheProductIntoHalfPeriodsAndGain) {
    HV7131RAtTarget cam;
    ASSERT_EQ(cam.controller.Bridge()->SensorClockHz(), 24000000u);
    ASSERT_EQ(cam.controller.Exposure().Values().windowPixels, 640 * 480);
    cam.frame();  // ends the configured period
    ASSERT_EQ(cam.loop().periodCounter, 0u);
    cam.clearLogs();
    cam.frame();

    EXPECT_NEAR(cam.controller.Exposure().Values().egTarget, 0.0335, 1e-12);
    const FrameState& s = cam.state();
    EXPECT_EQ(s.requestedExposure, 360000u);  // 3 x 12,000,000 / 100
    EXPECT_EQ(s.unitsPerHalfPeriod, 120000);
    EXPECT_NEAR(s.requestedGain, 0.0335 * 12e6 / 360000, 1e-9);  // 1.1167
    EXPECT_EQ(s.appliedExposure, 402000u);
    EXPECT_DOUBLE_EQ(s.appliedGain, 1.0);
    EXPECT_EQ(s.frameLengthSeen, cam.sensor().FrameLengthValue());
    EXPECT_DOUBLE_EQ(s.frameRateNow, cam.sensor().GetFrameRate());
    // The luminance expected: meanY over the quantised product (3 half-periods) times the new.
    EXPECT_NEAR(s.predictedY, 90.0 / 0.03 * 0.0335, 1e-9);
    EXPECT_TRUE(cam.loop().exposureChanged);
    EXPECT_EQ(s.skipOutput, 0);

    // Exposure 0x057E40 in 0x25..0x27 with the exposure options, then the gain code
    // trunc((1.1167 - 0.5) x 16 + 0.5) = 10 in 0x30 with the gain options.
    EXPECT_EQ(cam.chip.writes(), (Writes{{0x25, 0x05}, {0x26, 0x7E}, {0x27, 0x40}, {0x30, 10}}));
    const auto transfers = cam.sensorTransfers();
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[0], std::make_pair(uint8_t(0x25), optionBits(serial_options::kExposure)));
    EXPECT_EQ(transfers[1], std::make_pair(uint8_t(0x30), optionBits(serial_options::kGain)));
}

TEST(ExposureLoopAutomatic, FrameRateChangeRestartsThePeriodAndMovesTheDividerByTheStep) {
    HV7131RAtTarget cam;
    cam.frames(2);  // the step above
    cam.frames(2);
    ASSERT_EQ(cam.loop().periodCounter, 3u);
    const ExposureState::Members before = cam.controller.Exposure().Values();

    // Every divider step's longest exposure exceeds 0.0335 s: the search stops at step 0 and
    // moves on by the two steps asked for. The pixel clock is then 24 MHz >> 3.
    cam.state().frameRateStep = 2;
    cam.state().frameRateChanged = 1;
    cam.clearLogs();
    cam.frame();

    EXPECT_EQ(cam.controller.Exposure().Values(), before);  // not stepped
    EXPECT_EQ(cam.loop().periodCounter, 1u);                // restarted at 0
    EXPECT_EQ(cam.state().frameRateChanged, 0);
    EXPECT_EQ(cam.chip.reg(0x01) >> 4 & 7, 2);
    EXPECT_EQ(cam.state().requestedExposure, 90000u);  // 3 x 3,000,000 / 100
    EXPECT_EQ(cam.state().unitsPerHalfPeriod, 30000);
    EXPECT_NEAR(cam.state().requestedGain, 0.0335 * 3e6 / 90000, 1e-9);
    EXPECT_DOUBLE_EQ(cam.state().frameRateNow, cam.sensor().GetFrameRate());
}

// Outdoors and with exposures too short to count in whole units, the loop still asks for at
// least one unit, with the gain that brings the product to the target.
TEST(ExposureLoopAutomatic, AnExposureOfNoUnitsBecomesOneWithAFiniteGain) {
    // Target 0 with the full step weight drives the product to its floor at once:
    // 10^4 / 4,000,000,000 = 2.5 microseconds, below one line of the MI0360.
    LoopCamera cam(sensor_type::kMI0360,
                   {.indoor = false, .keepGain = true, .target = 0, .stepMin = 10000,
                    .minEG = 4000000000u},
                   240);
    cam.toPeriodStart();
    const double e = cam.controller.Exposure().Values().egTarget;
    ASSERT_NEAR(e, 2.5e-6, 1e-12);
    const double lineTime = double(cam.sensor().GetLineLength()) /
                            double(cam.controller.Bridge()->SensorClockHz() /
                                   (uint32_t(cam.sensor().FirstDivider()) + 2));
    ASSERT_LT(e, lineTime);
    EXPECT_EQ(cam.state().requestedExposure, 1u);
    EXPECT_TRUE(std::isfinite(cam.state().requestedGain));
    EXPECT_NEAR(cam.state().requestedGain, e / lineTime, 1e-9);
    EXPECT_EQ(cam.chip.reg(0x09), 1);
    EXPECT_EQ(cam.state().unitsPerHalfPeriod, 1);
}

// ---------------------------------------------------------------------------------------
// The manual branch

TEST(ExposureLoopManual, ManualExposureInHalfPeriodsWithNoneRaisedToOneClock) {
    struct Case {
        int32_t manual;       // 1/8 half-periods
        uint32_t exposure;    // clocks at 12 MHz
    };
    const Case cases[] = {
        {24, 360000},  // 3 half-periods
        {16, 240000},
        {7, 1},        // no whole half-period: one clock rather than none
    };
    for (const Case& c : cases) {
        LoopCamera cam(sensor_type::kHV7131R, {.automatic = false}, 402000);
        cam.controller.Bridge()->WriteField(asic_field::kClockDivider, 1);
        ASSERT_EQ(cam.controller.Exposure().Values().manualUnit, ExposureState::kManualUnit);
        cam.controller.Exposure().SetManualExposure(c.manual);
        cam.frames(2);
        EXPECT_EQ(cam.sensor().Exposure(), c.exposure) << c.manual;
        const uint32_t reg = uint32_t(cam.chip.reg(0x25)) << 16 | cam.chip.reg(0x26) << 8 |
                             cam.chip.reg(0x27);
        EXPECT_EQ(reg, c.exposure) << c.manual;
        EXPECT_EQ(cam.state().unitsPerHalfPeriod, 120000) << c.manual;
        EXPECT_DOUBLE_EQ(cam.sensor().AchievedGain(), 1.0) << c.manual;  // no gain written
    }
}

TEST(ExposureLoopManual, ClassesWithoutAManualBranchTakeAFrameRateChangeAsSeen) {
    LoopCamera cam(sensor_type::kOV7648, {.automatic = false});
    cam.toPeriodStart();
    cam.frames(2);
    cam.state().frameRateStep = 2;
    cam.state().frameRateChanged = 1;
    cam.clearLogs();
    cam.frame();
    EXPECT_EQ(cam.state().frameRateChanged, 0);
    EXPECT_EQ(cam.loop().periodCounter, 1u);  // the period runs on
    EXPECT_TRUE(cam.chip.writes().empty());   // exposure and divider as configured
}

// ---------------------------------------------------------------------------------------
// Transition frames

TEST(ExposureLoopTransitions, APictureOutsideTheLuminancesAroundAChangeIsNotDelivered) {
    struct Case {
        uint32_t type;
        uint32_t counter;
        bool changed;
        std::array<double, 5> history;  // lumaHistory[0..4] before the frame
        double predicted;
        double meanY;                   // this frame's, stored at the counter first
        bool skip;
    };
    constexpr uint32_t kHV = sensor_type::kHV7131R;
    constexpr uint32_t kOV = sensor_type::kOV7648;
    const Case cases[] = {
        // Counter 3: lumaHistory[2] against lumaHistory[0] = 100 and predictedY = 150.
        {kHV, 3, true, {100, 0, 160, 0, 0}, 150, 90, true},   // above 1.05 x 150 = 157.5
        {kHV, 3, true, {100, 0, 150, 0, 0}, 150, 90, false},
        {kHV, 3, true, {100, 0, 96, 0, 0}, 150, 90, false},   // not below 0.95 x 100 = 95
        {kHV, 3, true, {100, 0, 94, 0, 0}, 150, 90, true},
        {kHV, 3, true, {150, 0, 200, 0, 0}, 150, 90, false},  // a = b: nothing to compare
        {kHV, 3, false, {100, 0, 160, 0, 0}, 150, 90, false}, // no exposure change
        // Counter 4: lumaHistory[3] against lumaHistory[0] and this frame's luminance.
        {kHV, 4, true, {100, 0, 0, 80, 0}, 0, 90, true},      // below 0.95 x 90
        {kHV, 4, true, {100, 0, 0, 95, 0}, 0, 90, false},
        {kHV, 2, true, {100, 300, 0, 0, 0}, 150, 90, false},  // no check at counter 2
        // OV7648: counter 2 against lumaHistory[0] and predictedY, 3 and 4 against [1].
        {kOV, 2, true, {100, 160, 0, 0, 0}, 150, 90, true},
        {kOV, 2, true, {100, 120, 0, 0, 0}, 150, 90, false},
        {kOV, 3, true, {0, 100, 80, 0, 0}, 0, 90, true},
        {kOV, 4, true, {0, 100, 0, 110, 0}, 0, 90, true},     // above 1.05 x 100
        // The MI0360 marks no transition frames.
        {sensor_type::kMI0360, 3, true, {100, 0, 160, 0, 0}, 150, 90, false},
    };
    for (const Case& c : cases) {
        LoopCamera cam(c.type);
        cam.loop().periodCounter = c.counter;
        cam.loop().exposureChanged = c.changed;
        std::copy(c.history.begin(), c.history.end(), cam.loop().lumaHistory.begin());
        cam.state().predictedY = c.predicted;
        cam.luminance(c.meanY);
        cam.frame();
        EXPECT_EQ(cam.state().skipOutput != 0, c.skip)
            << c.type << " counter " << c.counter << " h " << c.history[c.counter - 1];
    }
}

// ---------------------------------------------------------------------------------------
// Class writes

TEST(ExposureLoopWrites, MI0360MarksEveryPeriodStartOnTheChip) {
    LoopCamera cam(sensor_type::kMI0360);
    cam.toPeriodStart();
    cam.frames(8);  // settled: the later period starts change nothing else
    while (cam.loop().periodCounter != 0) {
        cam.frame();
    }
    for (int period = 0; period < 3; ++period) {
        for (uint32_t counter = 0; counter < 6; ++counter) {
            ASSERT_EQ(cam.loop().periodCounter, counter);
            cam.clearLogs();
            cam.frame();
            const Writes w = cam.chip.writes();
            if (counter != 0) {
                EXPECT_TRUE(w.empty()) << counter;
                continue;
            }
            ASSERT_GE(w.size(), 2u);
            EXPECT_EQ(w.front().first, 0x07);
            EXPECT_EQ(w.front().second & 1, 1);
            EXPECT_EQ(w.back().first, 0x07);
            EXPECT_EQ(w.back().second & 1, 0);
        }
    }
}

TEST(ExposureLoopWrites, PAS202WritesDividerAndExposureOnlyWhenTheyChangeAndLatchesEach) {
    LoopCamera cam(sensor_type::kPAS202, {}, 20000);
    cam.frame();
    cam.clearLogs();
    cam.frame();  // the first step: a new exposure
    ASSERT_NE(cam.state().requestedExposure, cam.state().appliedExposure);
    const uint8_t exposureBits = optionBits(2);
    const uint8_t gainBits = optionBits(4);
    const uint8_t latchBits = optionBits(5);
    auto t = cam.sensorTransfers();
    ASSERT_GE(t.size(), 3u);
    // The exposure run (frame lines 0x04.., shutter ..0x0F) with the exposure options, the
    // latch with them, then the gain (when its code changed) and the latch with the gain's.
    EXPECT_EQ(t[0], std::make_pair(uint8_t(0x04), exposureBits));
    size_t i = 0;
    while (i < t.size() && t[i].first != 0x11) {
        EXPECT_EQ(t[i].second, exposureBits);
        ++i;
    }
    ASSERT_LT(i, t.size());
    EXPECT_EQ(t[i++], std::make_pair(uint8_t(0x11), exposureBits));
    if (t[i].first == 0x10) {
        EXPECT_EQ(t[i++].second, gainBits);
    }
    ASSERT_EQ(i + 1, t.size());
    EXPECT_EQ(t[i], std::make_pair(uint8_t(0x11), latchBits));
    EXPECT_EQ(cam.chip.reg(0x11) & 1, 1);

    // The same product again (a frame-rate change): divider and exposure stay; the gain is
    // latched all the same.
    cam.state().frameRateChanged = 1;
    cam.clearLogs();
    cam.frame();
    EXPECT_EQ(cam.sensorTransfers(),
              (std::vector<std::pair<uint8_t, uint8_t>>{{0x11, latchBits}}));
}

TEST(ExposureLoopWrites, IGT99268SwitchesLowLightAndRestoresTheFrameLines) {
    LoopCamera cam(sensor_type::kIGT99268);
    cam.frame();
    const uint32_t lines = cam.sensor().GetFrameLength();
    ASSERT_GT(lines, 256u);
    const uint32_t counterBefore = cam.loop().periodCounter;

    const auto lowLightWrites = [](uint16_t h17, uint16_t l16, bool on) {
        Writes w = {{0x9D, 93}, {0x17, h17}, {0x16, l16}};
        const std::array<std::array<uint16_t, 3>, 16> rows = {{
            {0x18, 1, 0},     {0x19, 48, 176},  {0x2A, 59, 61},   {0x2B, 0, 0},
            {0x2C, 187, 191}, {0x2D, 2, 2},     {0x2E, 26, 20},   {0x2F, 0, 0},
            {0x30, 220, 250}, {0x31, 3, 1},     {0x29, 1, 3},     {0xDB, 95, 0},
            {0xDC, 0, 3},     {0xDD, 159, 39},  {0xE5, 158, 190}, {0xEF, 133, 36},
        }};
        for (const auto& r : rows) {
            w.emplace_back(r[0], on ? r[1] : r[2]);
        }
        return w;
    };
    cam.controller.Exposure().SetLowLight(true);
    cam.clearLogs();
    cam.frame();
    EXPECT_EQ(cam.chip.writes(), lowLightWrites(4, 0, true));
    cam.clearLogs();
    cam.frame();
    EXPECT_TRUE(cam.chip.writes().empty());  // unchanged: nothing

    cam.controller.Exposure().SetLowLight(false);
    cam.clearLogs();
    cam.frame();
    EXPECT_EQ(cam.chip.writes(),
              lowLightWrites(uint16_t((lines - 1) >> 8), uint16_t((lines - 1) & 0xFF), false));
    EXPECT_EQ(cam.loop().periodCounter, counterBefore);  // the period is not this loop's
}

TEST(ExposureLoopWrites, IGT99268ModesFollowTheSwitchesOfEachCameraAlone) {
    LoopCamera a(sensor_type::kIGT99268, {.automatic = false});
    LoopCamera b(sensor_type::kIGT99268, {.automatic = false});
    // The first frames write the modes as configured; after them nothing changes.
    a.frame();
    b.frame();
    a.clearLogs();
    a.frame();
    EXPECT_TRUE(a.chip.writes().empty());

    // Automatic exposure on in one camera, then in the other: each writes its own chip.
    for (LoopCamera* cam : {&a, &b}) {
        cam->controller.Exposure().SetAutoExposure(true);
        cam->clearLogs();
        cam->frame();
        EXPECT_EQ(cam->chip.writes(), (Writes{{0x8D, 7}}));
    }
    a.controller.Exposure().SetAutoExposure(false);
    a.clearLogs();
    a.frame();
    EXPECT_EQ(a.chip.writes(), (Writes{{0x8D, 4}, {0x9B, 18}, {0x9C, 2}, {0xA1, 58}, {0xA2, 64}}));

    // The chip's white balance, and the bridge gains it leaves to the driver.
    b.controller.SetEnabled(true);
    b.clearLogs();
    b.frame();
    EXPECT_EQ(b.chip.writes(), (Writes{{0x65, 0xA5}}));
    uint16_t red = 0;
    b.controller.Bridge()->ReadField(asic_field::kGainRed, red, false);
    EXPECT_EQ(red, 32);  // 1.0
}

// Every capture start initialises the chip again, whose initial values are neither mode: the
// first frame after each configuration writes all three modes as the switches stand.
TEST(ExposureLoopWrites, IGT99268WritesEveryModeAfterEachConfiguration) {
    LoopCamera cam(sensor_type::kIGT99268, {.automatic = false});
    const uint32_t lines = cam.sensor().GetFrameLength();
    const auto modeRegisters = [&cam] {
        std::vector<uint16_t> seen;
        for (const auto& [reg, value] : cam.chip.writes()) {
            if (reg == 0x8D || reg == 0x9D || reg == 0x65) {
                seen.push_back(uint16_t(reg << 8 | value));
            }
        }
        return seen;
    };
    const std::vector<uint16_t> offModes = {0x8D04, 0x9D5D, 0x65A4};
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "second start");
        cam.clearLogs();
        cam.frame();
        EXPECT_EQ(modeRegisters(), offModes);
        const Writes writes = cam.chip.writes();
        EXPECT_NE(std::find(writes.begin(), writes.end(),
                            std::pair<uint16_t, uint16_t>(0x16, uint16_t((lines - 1) & 0xFF))),
                  writes.end());
        cam.clearLogs();
        cam.frame();
        EXPECT_TRUE(modeRegisters().empty());
        cam.controller.ConfigureCamera();
    }
}

// ---------------------------------------------------------------------------------------
// The sensors' own exposure writes

TEST(SensorExposureWrites, OV7660ExposureExactWritesWhatChangedLineExact) {
    test::Rig rig(sensor_type::kOV7660);
    auto& sensor = static_cast<SensorOV7660&>(*rig.sensor);
    const uint8_t none = optionBits(0);
    const uint8_t given = optionBits(3);
    struct Case {
        uint32_t value;
        bool result;
        Writes writes;  // (register, value); 0x04 holds bits 1..0 of the frame's part
        std::vector<uint8_t> options;  // per transfer
    };
    // No dummy lines: the frame's part is at most 510 lines; the rest goes to 0x2D/0x2E.
    const Case cases[] = {
        {400, true, {{0x10, 100}, {0x04, 0}}, {given, given}},
        {401, true, {{0x10, 100}, {0x04, 1}}, {given, given}},  // within 0x10's four lines
        {401, false, {}, {}},
        {700, true, {{0x10, 127}, {0x04, 2}, {0x2D, 190}, {0x2E, 0}}, {none, none, given}},
        {800, true, {{0x2D, 34}, {0x2E, 1}}, {given}},
        {0, true, {{0x10, 0}, {0x04, 1}, {0x2D, 0}, {0x2E, 0}}, {none, none, given}},
    };
    for (const Case& c : cases) {
        rig.clearLogs();
        EXPECT_EQ(sensor.SetExposureExact(c.value, 25, 3), c.result) << c.value;
        EXPECT_EQ(rig.chip.writes(), c.writes) << c.value;
        std::vector<uint8_t> options;
        for (const auto& t : rig.bus.transfersTo(rig.chip.address())) {
            options.push_back(t.options);
        }
        EXPECT_EQ(options, c.options) << c.value;
        EXPECT_EQ(sensor.Exposure(), std::max<uint32_t>(c.value, 1));
    }
}

TEST(SensorExposureWrites, ICM105CExposureAndFrameGrowsTheFrameFirstAndShrinksItLast) {
    test::Rig rig(sensor_type::kICM105C);
    auto& sensor = static_cast<SensorICM105C&>(*rig.sensor);
    ASSERT_EQ(sensor.FrameLinesSet(), 0);  // no frame rate chosen: the exposure sets the frame
    struct Case {
        uint32_t value;
        bool result;
        Writes writes;
    };
    const Case cases[] = {
        // Grows to 104 lines: frame, latch 0x80, then exposure, latch 4.
        {100, true, {{0x0E, 104}, {0x0F, 0}, {0x00, 0x80}, {0x1C, 100}, {0x1D, 0}, {0x00, 4}}},
        {100, false, {}},
        // Shrinks: exposure first.
        {50, true, {{0x1C, 50}, {0x1D, 0}, {0x00, 4}, {0x0E, 54}, {0x0F, 0}, {0x00, 0x80}}},
        // Past 520 lines the first time: 0x01 = 1 before anything else.
        {600, true, {{0x01, 1}, {0x0E, 0x5C}, {0x0F, 2}, {0x00, 0x80}, {0x1C, 0x58}, {0x1D, 2},
                     {0x00, 4}}},
        {700, true, {{0x0E, 0xC0}, {0x0F, 2}, {0x00, 0x80}, {0x1C, 0xBC}, {0x1D, 2}, {0x00, 4}}},
        {0, true, {{0x1C, 1}, {0x1D, 0}, {0x00, 4}, {0x0E, 5}, {0x0F, 0}, {0x00, 0x80}}},
    };
    for (const Case& c : cases) {
        rig.clearLogs();
        EXPECT_EQ(sensor.SetExposureAndFrame(c.value), c.result) << c.value;
        EXPECT_EQ(rig.chip.writes(), c.writes) << c.value;
        EXPECT_EQ(sensor.Exposure(), std::max<uint32_t>(c.value, 1));
    }
    // The configuration's setter holds the exposure at 500 lines; the loop's next write of
    // the same 600 lines still reaches the chip.
    ASSERT_TRUE(sensor.SetExposureAndFrame(600));
    sensor.SetExposure(600, 0);
    ASSERT_EQ(rig.chip.reg(0x1C) | rig.chip.reg(0x1D) << 8, 500);
    EXPECT_TRUE(sensor.SetExposureAndFrame(600));
    EXPECT_EQ(rig.chip.reg(0x1C) | rig.chip.reg(0x1D) << 8, 600);
}

}  // namespace
}  // namespace vxcam
