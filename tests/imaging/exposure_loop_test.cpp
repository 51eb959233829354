// The per-sensor exposure loops, run by the camera controller on the driver's own sensor
// classes with the chip on a fake serial bus.
#include "imaging/exposure_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "imaging/asic_field_table.h"
#include "imaging/camera_controller.h"
#include "sensors/icm105c_sensor.h"
#include "sensors/igt99268_sensor.h"
#include "sensors/ov7630_sensor.h"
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

// How a camera treats colour: automatic white balance on or off, and the sensor's red and
// blue channel gains held at 1.0 or free within 0.5 .. 1.6 (green is held at 1.0 either way).
struct ColourSetup {
    bool whiteBalance = false;
    bool freeChannels = false;
};

// A camera of `type` with its chip on the bus, brought up and configured for 640 x 480 at 30
// frames a second (period 6 frames, frame-rate floor half of it). Channel gains as `colour`
// says; gain factor 1.0, maximum gain 4.0.
struct LoopCamera {
    explicit LoopCamera(uint32_t type, const AeTuning& ae = {}, uint32_t defaultExposure = 100,
                        const ColourSetup& colour = {})
        : chip(test::chipModels()[type]),
          eepromChip(test::eepromModel()),
          controller(bus, type, stats) {
        bus.attach(chip);
        bus.attach(eepromChip);
        AsicTuning tuning;
        tuning.values[AsicTuning::kSerialClock] = 1;
        tuning.values[4] = tuning.values[5] = tuning.values[6] = 10000;
        controller.Bridge()->LoadTuning(&tuning);
        const uint32_t low = colour.freeChannels ? 5000 : 10000;
        const uint32_t high = colour.freeChannels ? 16000 : 10000;
        const uint32_t block[Sensor::kSettingsWords] = {
            low,   high,  10000,  // red: min, max, factor
            10000, 10000, 10000,  // green
            low,   high,  10000,  // blue
            10000, 40000, defaultExposure, 0, 0};
        controller.GetSensor()->LoadSettings(block);
        bool wake = false;
        controller.Initialise(wake);
        const auto words = aeWords(ae);
        uint32_t aeTable[ExposureState::kTuningWords];
        std::copy(words.begin(), words.end(), aeTable);
        controller.Exposure().LoadAeSettings(aeTable);
        const auto awb = awbWords(colour.whiteBalance);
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

// ---------------------------------------------------------------------------------------
// The colour step

using Gains = WhiteBalanceEngine::Gains;

// The colour sums the white-balance engine reads every frame.
enum class Scene : uint8_t {
    // A picture with G/R 1.5 and G/B 1.25, outside the grey window 0.8 .. 1.2: the grey-world
    // branch runs. With the speed 0.5 from colour gains 1.0 it proposes
    // R 1.0 x (1 - 0.5 + 0.5 x 1.5) = 1.25, G 1.0, B 1.0 x (1 - 0.5 + 0.5 x 1.25) = 1.125.
    Tinted,
    // A grey picture (both ratios 1.0) whose white region has G/R 2.5 and G/B 0.4: the
    // white-region branch runs. The smoothed ratios pass the limits 1.5 and 0.7 from the second
    // frame on (2.5 - 1.5 / 4 = 2.125, 0.4 + 0.6 / 4 = 0.55), so the first step aims at
    // R 0.5 x (1.5 + 1.0) = 1.25, B 0.5 x (0.7 + 1.0) = 0.85, and the second at
    // R 0.5 x (1.5 + 1.25) = 1.375, B 0.5 x (0.7 + 0.85) = 0.775.
    WhiteRegion,
};

void paint(FrameStatistics& stats, Scene scene) {
    const bool tinted = scene == Scene::Tinted;
    stats.pictureSum[0] = 100000;
    stats.pictureSum[1] = tinted ? 150000 : 100000;
    stats.pictureSum[2] = tinted ? 120000 : 100000;
    stats.whiteSum[0] = tinted ? 0 : 40000;
    stats.whiteSum[1] = tinted ? 0 : 100000;
    stats.whiteSum[2] = tinted ? 0 : 250000;
}

// The colour gains a frame leaves on the chip.
enum class Applied : uint8_t {
    None,   // no SetColourGains: the chip keeps the gains set before the frame (1.5, 1.0, 1.5)
    One,    // 1.0, 1.0, 1.0: the manual gains, or the grey-world gains as configured
    Grey1,  // 1.25, 1.0, 1.125: the first grey-world step
    Grey2,  // 1.5625, 1.0, 1.265625: the second step, from the gains the first one reached
};

constexpr Gains kAppliedGains[] = {
    {1.5, 1.0, 1.5}, {1.0, 1.0, 1.0}, {1.25, 1.0, 1.125}, {1.5625, 1.0, 1.265625}};

// The chip's colour registers and their values for each Applied, by the class's encoding.
struct ColourRegisters {
    uint32_t type;
    std::vector<uint8_t> registers;
    uint16_t mask;
    std::array<std::vector<uint16_t>, 4> values;  // by Applied
};

const std::vector<ColourRegisters>& colourRegisters() {
    static const std::vector<ColourRegisters> table = {
        // trunc(0.5 + (x - 0.5) x 32) in R, G, B: 1.5 -> 32, 1.0 -> 16, 1.25 -> 24,
        // 1.125 -> 20.
        {sensor_type::kHV7131R,
         {0x31, 0x32, 0x33},
         0x3F,
         {{{32, 16, 32}, {16, 16, 16}, {24, 16, 20}, {}}}},
        {sensor_type::kHV7131GP,
         {0x14, 0x15, 0x16},
         0x3F,
         {{{32, 16, 32}, {16, 16, 16}, {24, 16, 20}, {}}}},
        // R 0x02, B 0x01. Above 1: d = trunc((x - 1) x 20 + 0.5), d x 8 + 124 (1.5 -> 204,
        // 1.25 -> 164, 1.125 -> 148); 1.0: trunc(0.5 + 0.8 x 16.25) x 8 + 4 = 108.
        {sensor_type::kOV7648, {0x02, 0x01}, 0xFF, {{{204, 204}, {108, 108}, {164, 148}, {}}}},
        // trunc(0.5 + (x - 0.5) x 31) << 3: 1.5 -> 248, 1.0 -> 128, 1.25 -> 184, 1.125 -> 152.
        {sensor_type::kOV7630, {0x02, 0x01}, 0xFF, {{{248, 248}, {128, 128}, {184, 152}, {}}}},
        // Above 1: (trunc((x - 1) x 14 / 0.6 + 0.5) + 17) << 3 (1.5 -> 232, 1.25 -> 184,
        // 1.125 -> 160); 1.0: trunc(0.5 + 0.7 x 15 / 0.7) << 3 = 120.
        {sensor_type::kOV7660, {0x02, 0x01}, 0xFF, {{{232, 232}, {120, 120}, {184, 160}, {}}}},
        // R 0x09, G 0x08, B 0x07, bits 3..0: trunc((x - 1) x 8): 1.5 -> 4, 1.0 -> 0,
        // 1.25 -> 2, 1.125 -> 1, 1.5625 -> 4, 1.265625 -> 2.
        {sensor_type::kPAS202,
         {0x09, 0x08, 0x07},
         0x0F,
         {{{4, 0, 4}, {0, 0, 0}, {2, 0, 1}, {4, 0, 2}}}},
    };
    return table;
}

// What the colour registers hold, and what they would hold for `a`. The ICM105C's codes carry
// the global gain t (its achievedGain): trunc(256 x t x x) in G 0x20/0x21, R 0x22/0x23,
// B 0x24/0x25 and G again 0x26/0x27, red and blue held to 0.3 .. 7, green to 1 .. 7.
std::vector<uint16_t> colourRegistersNow(LoopCamera& cam, uint32_t type) {
    std::vector<uint16_t> v;
    if (type == sensor_type::kICM105C) {
        for (uint8_t r = 0x20; r < 0x28; r += 2) {
            v.push_back(uint16_t(cam.chip.reg(r) | cam.chip.reg(uint8_t(r + 1)) << 8));
        }
        return v;
    }
    for (const ColourRegisters& c : colourRegisters()) {
        if (c.type == type) {
            for (uint8_t r : c.registers) {
                v.push_back(uint16_t(cam.chip.reg(r) & c.mask));
            }
        }
    }
    return v;
}

std::vector<uint16_t> colourRegistersFor(LoopCamera& cam, uint32_t type, Applied a) {
    if (type == sensor_type::kICM105C) {
        const double t = cam.sensor().AchievedGain();
        const Gains& x = kAppliedGains[size_t(a)];
        const auto code = [t](double p, double low) {
            return uint16_t(std::trunc(256.0 * std::clamp(t * p, low, 7.0)));
        };
        return {code(x.g, 1.0), code(x.r, 0.3), code(x.b, 0.3), code(x.g, 1.0)};
    }
    for (const ColourRegisters& c : colourRegisters()) {
        if (c.type == type) {
            return c.values[size_t(a)];
        }
    }
    return {};
}

const char* appliedName(Applied a) {
    constexpr const char* kNames[] = {"none", "1.0", "grey step 1", "grey step 2"};
    return kNames[size_t(a)];
}

// Frames 2, 3, 8 and 9 after the configuration: counters 0 and 1 of the first period (the
// forced step: the automatic branch runs, the exposure state is adjusting) and of the second
// (the luminance on target ends the adjustment; nothing changed, so no automatic branch).
// Before each of them the sensor is given the colour gains 1.5, 1.0, 1.5 directly, so that
// any SetColourGains of the loop shows on the chip.
TEST(ExposureLoopColour, GainsReachTheChipAndTheBridgeAtTheCountersOfTheClass) {
    using A = Applied;
    constexpr Gains kWhite1{1.25, 1.0, 0.85};
    constexpr Gains kWhite2{1.375, 1.0, 0.775};
    struct Case {
        uint32_t type;
        bool whiteBalance;
        Scene scene;
        std::array<Applied, 4> applied;  // frames 2, 3, 8, 9
        // The dynamic gains each frame gives the bridge (its colour matrix 0x84.. rewritten),
        // none when it leaves them.
        std::array<std::optional<Gains>, 4> dynamic;
        int32_t options;  // of the colour write at counter 1
        bool latched;     // followed by field 28 (0x11 bit 0) <- 1 with options 5
    };
    using namespace sensor_type;
    const std::optional<Gains> no;
    const Case cases[] = {
        // Stepped at counter 0 and applied at counter 1 once the exposure has settled; the
        // grey-world gains only after the grey-world branch; options 1.
        {kHV7131R, true, Scene::Tinted, {A::None, A::None, A::None, A::Grey1}, {}, 1, false},
        {kHV7131GP, true, Scene::Tinted, {A::None, A::None, A::None, A::Grey1}, {}, 1, false},
        {kOV7648, true, Scene::Tinted, {A::None, A::None, A::None, A::Grey1}, {}, 1, false},
        {kOV7630, true, Scene::Tinted, {A::None, A::None, A::None, A::Grey1}, {}, 1, false},
        {kOV7660, true, Scene::Tinted, {A::None, A::None, A::None, A::Grey1}, {}, 1, false},
        {kHV7131R,
         true,
         Scene::WhiteRegion,
         {A::None, A::None, A::None, A::None},
         {no, no, no, kWhite1},
         1,
         false},
        {kOV7648,
         true,
         Scene::WhiteRegion,
         {A::None, A::None, A::None, A::None},
         {no, no, no, kWhite1},
         1,
         false},
        {kOV7630,
         true,
         Scene::WhiteRegion,
         {A::None, A::None, A::None, A::None},
         {no, no, no, kWhite1},
         1,
         false},
        {kOV7660,
         true,
         Scene::WhiteRegion,
         {A::None, A::None, A::None, A::None},
         {no, no, no, kWhite1},
         1,
         false},
        // Not enabled: the manual gains, with the manual options, at the same counter.
        {kHV7131R, false, Scene::Tinted, {A::None, A::None, A::None, A::One}, {}, 1, false},
        {kOV7630, false, Scene::Tinted, {A::None, A::None, A::None, A::One}, {}, 1, false},
        // The ICM105C also applies in the frame of the automatic branch (the grey-world gains
        // as configured, 1.0), and whatever branch the step took. Its registers take no
        // options.
        {kICM105C, true, Scene::Tinted, {A::One, A::None, A::None, A::Grey1}, {}, 0, false},
        {kICM105C,
         true,
         Scene::WhiteRegion,
         {A::One, A::None, A::None, A::One},
         {no, no, no, kWhite1},
         0,
         false},
        {kICM105C, false, Scene::Tinted, {A::One, A::None, A::None, A::One}, {}, 0, false},
        // The PAS202 steps at every period start and applies at every counter 1, adjusting or
        // not: the grey-world gains with options 4 and the latch, the manual ones with 1.
        {kPAS202, true, Scene::Tinted, {A::None, A::Grey1, A::None, A::Grey2}, {}, 4, true},
        {kPAS202,
         true,
         Scene::WhiteRegion,
         {A::None, A::None, A::None, A::None},
         {no, kWhite1, no, kWhite2},
         4,
         false},
        {kPAS202, false, Scene::Tinted, {A::None, A::One, A::None, A::One}, {}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " white balance "
                                          << c.whiteBalance << " scene " << int(c.scene));
        LoopCamera cam(c.type, {}, 100, {.whiteBalance = c.whiteBalance, .freeChannels = true});
        paint(cam.stats, c.scene);
        ASSERT_EQ(cam.loop().periodCounter, 5u);
        cam.frame();  // frame 1 ends the configured period
        size_t observed = 0;
        for (int frame = 2; frame <= 9; ++frame) {
            const uint32_t counter = cam.loop().periodCounter;
            const bool watched = frame == 2 || frame == 3 || frame == 8 || frame == 9;
            if (!watched) {
                cam.frame();
                continue;
            }
            SCOPED_TRACE(::testing::Message() << "frame " << frame << " counter " << counter);
            cam.sensor().SetColourGains(1.5, 1.0, 1.5, serial_options::kNone);
            const Gains dynamicBefore = [&cam] {
                const auto& d = cam.controller.Bridge()->GetSettings().dynamicGain;
                return Gains{d[0], d[1], d[2]};
            }();
            ASSERT_EQ(colourRegistersNow(cam, c.type), colourRegistersFor(cam, c.type, A::None));
            cam.clearLogs();
            cam.frame();

            const Applied expected = c.applied[observed];
            EXPECT_EQ(colourRegistersNow(cam, c.type), colourRegistersFor(cam, c.type, expected))
                << "expected " << appliedName(expected);
            if (expected != A::None) {
                // The gains the sensor reached are the step's starting point.
                const FrameState& s = cam.state();
                EXPECT_DOUBLE_EQ(s.colourGains[kRed], cam.sensor().ColourGain(kRed));
                EXPECT_DOUBLE_EQ(s.colourGains[kBlue], cam.sensor().ColourGain(kBlue));
            }
            if (counter == 1 && expected != A::None) {
                auto transfers = cam.sensorTransfers();
                ASSERT_FALSE(transfers.empty());
                if (c.latched) {
                    EXPECT_EQ(transfers.back(), std::make_pair(uint8_t(0x11), optionBits(5)));
                    transfers.pop_back();
                }
                for (const auto& [reg, bits] : transfers) {
                    EXPECT_EQ(bits, optionBits(c.options)) << "register " << int(reg);
                }
            }

            const auto& d = cam.controller.Bridge()->GetSettings().dynamicGain;
            const Gains dynamicAfter{d[0], d[1], d[2]};
            bool matrixWritten = false;
            for (const auto& [reg, value] : cam.bus.bridgeWrites) {
                matrixWritten = matrixWritten || (reg >= 0x84 && reg <= 0x95);
            }
            if (const auto& want = c.dynamic[observed]) {
                EXPECT_NEAR(dynamicAfter.r, want->r, 1e-12);
                EXPECT_NEAR(dynamicAfter.g, want->g, 1e-12);
                EXPECT_NEAR(dynamicAfter.b, want->b, 1e-12);
                EXPECT_TRUE(matrixWritten);
            } else {
                EXPECT_EQ(dynamicAfter, dynamicBefore);
                EXPECT_FALSE(matrixWritten);
            }
            ++observed;
        }
        // The engine took the branch the scene asks for.
        if (c.whiteBalance) {
            EXPECT_EQ(cam.controller.Values().greyActive, c.scene == Scene::Tinted);
            EXPECT_EQ(cam.controller.Values().whiteActive, c.scene == Scene::WhiteRegion);
        }
    }
}

// Dark frames counted by the exposure state (not yet enough to adjust) hold the colour gains
// of the classes that wait for a settled exposure; the PAS202 applies them all the same.
TEST(ExposureLoopColour, DarkFramesHoldTheGainsOfTheClassesThatWaitForSettling) {
    struct Case {
        uint32_t type;
        bool applied;  // at counter 1 of the dark period
    };
    using namespace sensor_type;
    const Case cases[] = {{kHV7131R, false}, {kHV7131GP, false}, {kOV7648, false}, {kOV7630, false},
                          {kOV7660, false},  {kICM105C, false},  {kPAS202, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type);
        LoopCamera cam(c.type, {}, 100, {.whiteBalance = true, .freeChannels = true});
        paint(cam.stats, Scene::Tinted);
        cam.frames(9);  // two periods: settled, the first grey-world gains applied
        ASSERT_EQ(cam.loop().periodCounter, 2u);
        ASSERT_FALSE(cam.controller.Exposure().Values().adjusting);
        while (cam.loop().periodCounter != 0) {
            cam.frame();
        }
        // 50 is below (2 x 0.87 - 1) x 90 = 66.6: one dark frame, two tolerated.
        cam.luminance(50.0);
        cam.frame();
        ASSERT_EQ(cam.controller.Exposure().Values().darkCount, 1);
        ASSERT_FALSE(cam.controller.Exposure().Values().adjusting);
        ASSERT_TRUE(cam.controller.Values().greyActive);
        cam.sensor().SetColourGains(1.5, 1.0, 1.5, serial_options::kNone);
        const auto disturbed = colourRegistersNow(cam, c.type);
        cam.frame();  // counter 1
        EXPECT_EQ(colourRegistersNow(cam, c.type) != disturbed, c.applied);
    }
}

// ---------------------------------------------------------------------------------------
// The OV7630's stretched line

// The OV7630 counts its exposure in lines of a frame whose line count stays (525 here): an
// exposure longer than the frame lengthens the line instead. The sensor is configured at
// prescaler step 1 (the first), 764-clock lines and a 24 MHz sensor clock, so the pixel clock
// is 24 MHz / (2 x 1 + 2) = 6 MHz at step 1 and 4 MHz at step 2, whose longest exposures are
// 0.156 s and 0.235 s; a frame of 764-clock lines lasts 764 x 525 = 401,100 clocks.
//
// The target 0 with the full step weight sends the product to its floor minEG: outdoors
// E = minEG; indoors x = max(minEG, k2 x 1.02 / 100) with k2 = trunc(100 x minEG x 1.02).
// The chip's gain is set to 2.0 (0x00 = 0x10) before the step, so that the step's gain shows.
TEST(ExposureLoopOV7630, LongExposuresStretchTheLineAndTheGainMakesUpTheRest) {
    struct Case {
        bool indoor;
        uint32_t minEG;  // 10^4 / minEG seconds
        double e;        // egTarget
        uint8_t divider;
        uint32_t lineExtra;  // lineLen - 764; the line registers are written only when it moves
        uint32_t exposure;   // lines
        uint8_t aec;         // 0x10 = (exposure + 2) >> 2
        int32_t units;
        double gain;
    };
    const Case cases[] = {
        // minEG 0.04, k2 = 4: E = 0.0408, k = 4, t = 0.04. c = trunc(0.04 x 6e6) = 240,000 is
        // below 401,100: lineLen = 764, lt = 764 / 6e6; exposure = trunc(0.04 / lt) =
        // trunc(314.14) = 314; units trunc(6e6 / 764 / 100) = trunc(78.53) = 78;
        // gain = 0.0408 / (314 x 764 / 6e6) = 244,800 / 239,896 = 1.02044.
        {true, 250000, 0.0408, 1, 0, 314, 79, 78, 244800.0 / 239896.0},
        // minEG 0.08, k2 = 8: E = 0.0816, k = 8, t = 0.08. c = 480,000 >= 401,100:
        // lineLen = 480,000 / 525 = 914 (extra 150: 0x2A bits 6..5 = 0, 0x2B = 150);
        // exposure = trunc(0.08 x 6e6 / 914) = trunc(525.16) = 525; units
        // trunc(6e6 / 914 / 100) = trunc(65.65) = 65; gain = 489,600 / (525 x 914) = 1.02032.
        {true, 125000, 0.0816, 1, 150, 525, 131, 65, 489600.0 / 479850.0},
        // Outdoors, minEG 0.16: E = 0.16 > 0.156, so prescaler step 2, pixel clock 4 MHz, and
        // the 764-clock line (the configured line holds for step 1 only). c = 640,000:
        // lineLen = 640,000 / 525 = 1219 (extra 455 = 0x1C7: 0x2A bits 6..5 = 1,
        // 0x2B = 0xC6); exposure = trunc(0.16 x 4e6 / 1219) = trunc(525.02) = 525; units 1;
        // gain = 640,000 / (525 x 1219) = 1.00004.
        {false, 62500, 0.16, 2, 455, 525, 131, 1, 640000.0 / 639975.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "minEG " << c.minEG << " indoor " << c.indoor);
        LoopCamera cam(sensor_type::kOV7630,
                       {.indoor = c.indoor, .target = 0, .stepMin = 10000, .minEG = c.minEG});
        auto& sensor = static_cast<SensorOV7630&>(cam.sensor());
        ASSERT_EQ(cam.controller.Bridge()->SensorClockHz(), 24000000u);
        ASSERT_EQ(sensor.FirstDivider(), 1);
        ASSERT_EQ(sensor.LineClocks(), 764);
        ASSERT_EQ(sensor.FrameLengthValue(), 525u);
        ASSERT_EQ(cam.chip.reg(0x11) & 0x3F, 1);
        ASSERT_EQ(cam.chip.reg(0x2A) >> 5 & 3, 0);
        ASSERT_EQ(cam.chip.reg(0x2B), 0);
        ASSERT_LT(sensor.MaxExposureTime(1), 0.16);
        ASSERT_GT(sensor.MaxExposureTime(2), 0.16);
        cam.frame();
        sensor.SetGain(2.0, serial_options::kNone);
        ASSERT_EQ(cam.chip.reg(0x00) & 0x3F, 0x10);
        cam.clearLogs();
        cam.frame();  // the period start

        EXPECT_NEAR(cam.controller.Exposure().Values().egTarget, c.e, 1e-12);
        EXPECT_EQ(cam.state().requestedExposure, c.exposure);
        EXPECT_EQ(sensor.Exposure(), c.exposure);
        EXPECT_EQ(cam.state().unitsPerHalfPeriod, c.units);
        EXPECT_NEAR(cam.state().requestedGain, c.gain, 1e-9);
        EXPECT_DOUBLE_EQ(cam.state().appliedGain, 2.0);
        EXPECT_EQ(cam.chip.reg(0x2A) >> 5 & 3, c.lineExtra >> 8 & 3);
        EXPECT_EQ(cam.chip.reg(0x2B), c.lineExtra & 0xFE);
        EXPECT_EQ(cam.chip.reg(0x11) & 0x3F, c.divider);
        EXPECT_EQ(cam.chip.reg(0x10), c.aec);
        EXPECT_EQ(cam.chip.reg(0x00) & 0x3F, 0);  // trunc((gain - 1) x 16 + 0.5) = 0

        // In this order: the line (options 0) when it moved, the prescaler (options 0) when
        // it moved, the exposure (2), the gain (4).
        std::vector<std::pair<uint8_t, uint8_t>> expected;
        const auto transfers = cam.sensorTransfers();
        for (const auto& t : transfers) {
            if (t.first == 0x2A || t.first == 0x2B) {
                expected.emplace_back(t.first, optionBits(0));
            }
        }
        EXPECT_EQ(expected.empty(), c.lineExtra == 0);
        if (c.divider != 1) {
            expected.emplace_back(0x11, optionBits(0));
        }
        expected.emplace_back(0x10, optionBits(2));
        expected.emplace_back(0x00, optionBits(4));
        EXPECT_EQ(transfers, expected);
    }
}

// ---------------------------------------------------------------------------------------
// The two-step gain of the OV7660 and ICM105C

// At the period start the gain goes half-way from the gain the sensor holds to the step's; at
// counter 2 it goes the whole way, in every period, automatic exposure or not.
//
// Both sensors run at the bridge divider 2 of the 24 MHz clock: pixel clock (24 MHz / 2) / 2 =
// 6 MHz; their longest exposures there are seconds, so the divider stays. Indoors with the
// product at its floor minEG 0.08: E = max(0.08, trunc(100 x 0.08 x 1.02) x 1.02 / 100) =
// 0.0816, k = 8 half-periods (0.08 s), whose frame rate is above the floor. The sensor is
// given the gain 3.0 before the step.
TEST(ExposureLoopTwoStepGain, HalfWayAtThePeriodStartInFullAtCounterTwo) {
    struct Case {
        uint32_t type;
        uint32_t lineClocks;
        uint32_t exposure;  // trunc(0.08 x 6e6 / lineClocks)
        double gain;        // 0.0816 x 6e6 / (exposure x lineClocks)
        // The gain the sensor holds after counters 0, 1, 2, and its register.
        std::array<double, 3> achieved;
        std::array<uint16_t, 3> code;
        uint16_t codeBefore;
    };
    const Case cases[] = {
        // 784-clock lines: 612 lines, gain 489,600 / 479,808 = 1.02041. Half-way
        // (1.02041 + 3.0) x 0.5 = 2.01020: range 0x10, trunc(0.5 + (2.0102 / 2 - 1) x 16) = 0,
        // gain 2.0; in full 0x00, gain 1.0. 3.0 was 0x18 (range 0x10, 1.5 -> 8).
        {sensor_type::kOV7660,
         784,
         612,
         489600.0 / 479808.0,
         {2.0, 2.0, 1.0},
         {0x10, 0x10, 0x00},
         0x18},
        // 770-clock lines: 623 lines, gain 489,600 / 479,710 = 1.02062. Half-way 2.01031 is
        // kept as it is and reaches the chip with the colour gains the automatic branch's
        // frame applies: green code trunc(256 x 2.01031) = 514 in 0x20/0x21. In full at
        // counter 2 only in the sensor (the chip sees it with the next colour gains).
        {sensor_type::kICM105C,
         770,
         623,
         489600.0 / 479710.0,
         {(489600.0 / 479710.0 + 3.0) * 0.5, (489600.0 / 479710.0 + 3.0) * 0.5,
          489600.0 / 479710.0},
         {514, 514, 514},
         768},
    };
    const auto gainCode = [](LoopCamera& cam, uint32_t type) -> uint16_t {
        if (type == sensor_type::kICM105C) {
            return uint16_t(cam.chip.reg(0x20) | cam.chip.reg(0x21) << 8);
        }
        return cam.chip.reg(0x00);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type);
        LoopCamera cam(c.type, {.target = 0, .stepMin = 10000, .minEG = 125000});
        uint16_t divider = 0;
        cam.controller.Bridge()->ReadField(asic_field::kClockDivider, divider, false);
        ASSERT_EQ(divider, 2);
        ASSERT_EQ(cam.sensor().FirstDivider(), 2);
        ASSERT_EQ(cam.sensor().GetLineLength(), c.lineClocks);
        cam.frame();
        cam.sensor().SetGain(3.0, serial_options::kNone);
        if (c.type == sensor_type::kICM105C) {
            cam.sensor().SetColourGains(1.0, 1.0, 1.0, serial_options::kNone);
        }
        ASSERT_EQ(gainCode(cam, c.type), c.codeBefore);

        for (uint32_t counter = 0; counter < 3; ++counter) {
            SCOPED_TRACE(::testing::Message() << "counter " << counter);
            ASSERT_EQ(cam.loop().periodCounter, counter);
            cam.clearLogs();
            cam.frame();
            if (counter == 0) {
                EXPECT_NEAR(cam.controller.Exposure().Values().egTarget, 0.0816, 1e-12);
                EXPECT_EQ(cam.state().requestedExposure, c.exposure);
                EXPECT_NEAR(cam.state().requestedGain, c.gain, 1e-9);
                EXPECT_DOUBLE_EQ(cam.state().appliedGain, 3.0);
            }
            EXPECT_NEAR(cam.sensor().AchievedGain(), c.achieved[counter], 1e-9);
            EXPECT_EQ(gainCode(cam, c.type), c.code[counter]);
            if (c.type == sensor_type::kOV7660) {
                // Each gain write with the gain options.
                for (const auto& t : cam.sensorTransfers()) {
                    if (t.first == 0x00) {
                        EXPECT_EQ(t.second, optionBits(4));
                    }
                }
            }
        }

        // Later periods, with the exposure settled (the target now the luminance: no further
        // change, no automatic branch) and with automatic exposure off: the gain is set again
        // at counter 2, and only there.
        ASSERT_TRUE(cam.controller.Exposure().SetTarget(90.0));
        for (const bool automatic : {true, false}) {
            SCOPED_TRACE(automatic ? "automatic, settled" : "manual");
            cam.controller.Exposure().SetAutoExposure(automatic);
            while (cam.loop().periodCounter != 0) {
                cam.frame();
            }
            cam.sensor().SetGain(3.0, serial_options::kNone);
            for (uint32_t counter = 0; counter < 3; ++counter) {
                cam.frame();
                EXPECT_DOUBLE_EQ(cam.sensor().AchievedGain(), counter < 2 ? 3.0 : c.achieved[2])
                    << "counter " << counter;
            }
            if (c.type == sensor_type::kOV7660) {
                EXPECT_EQ(gainCode(cam, c.type), 0x00);
            }
        }
    }
}

}  // namespace
}  // namespace vxcam
