/*
 * Checks a camera controller that, for a sensor type, builds a bridge model, an EEPROM model and a
 * sensor. It configures them and then, on each frame, steers the luma and chroma quantisation
 * level across two table banks, the frame rate and an auxiliary LED. Most tests use the Camera
 * fixture. It wires a FakeBridgePort, which records register requests and holds register values,
 * to a FakeSensor, which logs every call, so expectations check both the call log and the port's
 * registers. ASC settings, the bandwidth index and the window are set before ConfigureCamera. The
 * size control acts only after a frame reports the bank the controller switched to. The last test
 * runs the driver's own sensor classes on a fake serial bus with a fake chip.
 */
#include "imaging/camera_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/driver_memory.h"
#include "fake_bridge_port.h"
#include "imaging/frame_pipeline.h"
#include "sensors/hv7131gp_sensor.h"
#include "sensors/hv7131r_sensor.h"
#include "sensors/icm105c_sensor.h"
#include "sensors/igt99268_sensor.h"
#include "sensors/mi0360_sensor.h"
#include "sensors/mt9v111_sensor.h"
#include "sensors/ov7630_sensor.h"
#include "sensors/ov7648_sensor.h"
#include "sensors/ov7660_sensor.h"
#include "sensors/pas202_sensor.h"
#include "sensors/sensor_rig.h"

namespace vxcam {
namespace {

using test::FakeBridgePort;

// ---------------------------------------------------------------------------------------
// A sensor that records the controller's calls instead of talking to a chip.

constexpr std::array<RegisterField, 8> kFakeFields = [] {
    // Built at compile time: eight read-write fields, one per index 0 to 7, so FakeSensor can
    // satisfy SensorStorage's field table without any real chip's register map.
    std::array<RegisterField, 8> t{};
    for (uint16_t i = 0; i < t.size(); ++i) {
        t[i] = RegisterField{i, 0, 8, 0, FieldAccess::ReadWrite};
    }
    return t;
}();

// Stands in for a chip sensor. Every override appends its name and arguments to calls. Only
// SetWindow touches the bridge. configureOk and initOk let a test fail the two bring-up steps,
// reachedRate is what SetFrameRate reports back, and exposureGain is returned to the controller's
// automatic LED logic.
class FakeSensor : public SensorStorage<Sensor, 8, 8> {
public:
    FakeSensor(AsicModel& bridge, EepromModel& eeprom)
        : SensorStorage<Sensor, 8, 8>(bridge, eeprom, kFakeFields) {
        // A distinctive default so tests can recognise it as "SetExposure 321 0" in the log and as
        // 321 in word 8 of the frame-state block after the first configuration.
        defaultExposure_ = 321;
    }

    bool ApplySettings() override { return log("ApplySettings"); }
    // log always returns true, so the result is configureOk alone; the name is logged even when
    // the step fails, which lets the bring-up test see "ConfigureBridge" as the only call.
    bool ConfigureBridge() override { return log("ConfigureBridge") && configureOk; }
    bool PowerUp() override { return log("PowerUp"); }
    bool PowerDown() override { return log("PowerDown"); }
    // Logged before initOk is checked, so a failing InitRegisters still shows the full three-call
    // sequence.
    bool InitRegisters() override { return log("InitRegisters") && initOk; }
    // Writes the window in units of 16 pixels and the scale mode to the bridge; 640 x 480 gives 40
    // and 30. x and y are ignored.
    bool SetWindow(int32_t w, int32_t h, int32_t x, int32_t y, bool, int32_t s) override {
        log("SetWindow");
        bridge_.WriteField(asic_field::kWindowWidth16, uint16_t(w / 16));
        bridge_.WriteField(asic_field::kWindowHeight16, uint16_t(h / 16));
        bridge_.WriteField(asic_field::kScaleMode, uint16_t(s));
        (void)x;
        (void)y;
        return true;
    }
    bool SetExposure(uint32_t v, int32_t o) override {
        return log("SetExposure " + std::to_string(v) + " " + std::to_string(o));
    }
    bool SetGain(double g, int32_t o) override {
        return log("SetGain " + std::to_string(g) + " " + std::to_string(o));
    }
    bool SetColourGains(double r, double g, double b, int32_t o) override {
        return log("SetColourGains " + std::to_string(r) + " " + std::to_string(g) + " " +
                   std::to_string(b) + " " + std::to_string(o));
    }
    bool WriteField(uint32_t f, uint16_t v, int32_t o) override {
        return log("WriteField " + std::to_string(f) + " " + std::to_string(v) + " " +
                   std::to_string(o));
    }
    // Ignores the rate asked for and reports reachedRate; tests set it to -1 or 0 to model a
    // sensor that reaches no rate.
    double SetFrameRate(double fps) override {
        log("SetFrameRate " + std::to_string(fps));
        return reachedRate;
    }
    void SetFlickerFrequency(int32_t hz) override { log("SetFlickerFrequency " + std::to_string(hz)); }
    double GetExposureGain() override { return exposureGain; }

    // Returns true so each override can chain it with && and still report its own outcome.
    bool log(const std::string& s) {
        calls.push_back(s);
        return true;
    }

    std::vector<std::string> calls;
    double reachedRate = 30.0;
    double exposureGain = 0.0;
    bool configureOk = true;
    bool initOk = true;
};

// Sensor factory handed to the controller. It ignores the type and always builds a FakeSensor from
// the pool, so the object is released from its pooled holder into the PoolPtr the controller owns.
kernel::PoolPtr<Sensor> makeFake(uint32_t, AsicModel& bridge, EepromModel& eeprom) {
    return kernel::PoolPtr<Sensor>(makePooled<FakeSensor>(bridge, eeprom).release());
}

// ASC words: period, rate x 10^4, fraction x 10^4, LED mode, pin A, off, on, holds, pin B.
std::array<uint32_t, 10> ascWords(uint32_t ledMode = 0, uint32_t pinA = 1, uint32_t pinB = 2) {
    // Ten words: period 6, rate 30, fraction 0.5, then the LED mode and pins; off word 100 and on
    // word 50 give LED levels 10000 / 100 = 100 and 10000 / 50 = 200, with holds 3 after off and 4
    // after on.
    return {6, 300000, 5000, ledMode, pinA, 100, 50, 3, 4, pinB};
}

// Members are built in declaration order, so port and stats exist before the controller that is
// given references to them. sensor is null if the controller holds no FakeSensor.
struct Camera {
    explicit Camera(uint32_t type = sensor_type::kHV7131R)
        : controller(port, type, stats, nullptr, &makeFake) {
        // dynamic_cast yields null rather than a bad pointer when the controller holds no sensor
        // or one of another class.
        sensor = dynamic_cast<FakeSensor*>(controller.GetSensor());
    }

    // 640 x 480 at scale 0, bandwidth index 5, 30 frames per second, configured.
    void configure(uint32_t ledMode = 0) {
        // The order matters: the window and bandwidth decide the frame budget and target that
        // ConfigureCamera computes. At bandwidth 5 and 30 fps the budget is 680 / 30 x 1000 =
        // 22666.
        const auto asc = ascWords(ledMode);
        controller.LoadAscSettings(asc.data());
        controller.Bridge()->SetBandwidthIndex(5);
        controller.ApplyWindow(640, 480, 0, 0, false, 0);
        controller.ConfigureCamera();
    }

    // One frame with the given trailer bits.
    void frame(int32_t size, uint32_t bank, bool overflow = false, uint32_t step = 0) {
        // The controller reads the trailer bits from the shared stats object during ProcessFrame,
        // so they must be set before the call.
        stats.bank = bank;
        stats.overflow = overflow ? 1 : 0;
        stats.qualityStep = step;
        controller.ProcessFrame(size);
    }

    // Quality level of the bank currently selected for compression.
    uint32_t level() const {
        const BankRecord& b = controller.Bank();
        return b.level[b.currentBank];
    }

    // Confirms the bank the controller has just switched to.
    void confirm() { frame(1000, controller.Bank().currentBank); }

    FakeBridgePort port;
    FrameStatistics stats;
    CameraController controller;
    FakeSensor* sensor = nullptr;
};

// First 16 entries of the luma and chroma tables at level 7: base x 1.1^7 = base x 1.9487,
// rounded.
constexpr std::array<uint8_t, 16> kLuma7 = {6, 4, 4, 6, 4, 4, 6, 6, 6, 6, 8, 6, 6, 8, 10, 16};
// Each value is the level-0 base entry times 1.9487, rounded; for example 3 gives 5.85, which
// rounds to 6.
constexpr std::array<uint8_t, 16> kChroma7 = {6,  8,  8,  10, 8,  10, 18, 10,
                                              10, 18, 39, 25, 21, 25, 39, 39};

// ---------------------------------------------------------------------------------------
// Construction

TEST(CameraControllerConstruction, BuildsTheSensorClassOfEachType) {
    // No factory is passed here, so the controller builds its own sensor classes. typeid on the
    // dereferenced pointer yields the dynamic class because Sensor is polymorphic. Types 2 and 3
    // share one class.
    struct Case {
        uint32_t type;
        const std::type_info& cls;
    };
    const Case cases[] = {
        {0, typeid(SensorHV7131R)},  {1, typeid(SensorHV7131GP)}, {2, typeid(SensorMI0360)},
        {3, typeid(SensorMI0360)},   {4, typeid(SensorMT9V111)},  {5, typeid(SensorOV7648)},
        {6, typeid(SensorOV7630)},   {7, typeid(SensorIGT99268)}, {8, typeid(SensorOV7660)},
        {9, typeid(SensorICM105C)},  {10, typeid(SensorPAS202)},
    };
    for (const Case& c : cases) {
        FakeBridgePort port;
        FrameStatistics stats;
        CameraController controller(port, c.type, stats);
        ASSERT_TRUE(controller.IsValid()) << c.type;
        ASSERT_NE(controller.Bridge(), nullptr);
        ASSERT_NE(controller.Eeprom(), nullptr);
        ASSERT_NE(controller.GetSensor(), nullptr);
        EXPECT_EQ(typeid(*controller.GetSensor()), c.cls) << c.type;
    }
}

// With no sensor every entry point returns false and Initialise clears wake. ProcessFrame must not
// reach the port either, so the request log stays empty.
TEST(CameraControllerConstruction, NoSensorAboveTypeTenAndEveryOperationRefuses) {
    FakeBridgePort port;
    FrameStatistics stats;
    CameraController controller(port, 11, stats);
    EXPECT_FALSE(controller.IsValid());
    EXPECT_EQ(controller.GetSensor(), nullptr);
    bool wake = true;
    EXPECT_FALSE(controller.Initialise(wake));
    EXPECT_FALSE(wake);
    EXPECT_FALSE(controller.ConfigureCamera());
    EXPECT_FALSE(controller.ChooseFrameRate(30.0));
    EXPECT_FALSE(controller.ApplyWindow(640, 480, 0, 0, false, 0));
    EXPECT_FALSE(controller.Shutdown(true));
    controller.ProcessFrame(5000);
    EXPECT_TRUE(port.requests.empty());
}

// Each pass fails the nth pool allocation; the injection is reset to 0 right after construction so
// the checks below are not affected by it.
TEST(CameraControllerConstruction, EachFailedAllocationLeavesAnInvalidController) {
    // Three allocations: bridge model, EEPROM model, sensor.
    for (uint64_t nth = 1; nth <= 3; ++nth) {
        FakeBridgePort port;
        FrameStatistics stats;
        kernel::injectPoolFailure(nth, kPoolTag);
        CameraController controller(port, sensor_type::kOV7648, stats);
        kernel::injectPoolFailure(0);
        EXPECT_FALSE(controller.IsValid()) << nth;
        EXPECT_FALSE(controller.ConfigureCamera());
        controller.ProcessFrame(1000);
        bool wake = true;
        EXPECT_FALSE(controller.Initialise(wake));
    }
}

// The controller makes exactly three pooled allocations; after it is destroyed the pool's byte
// count must equal the count before.
TEST(CameraControllerConstruction, ReturnsEveryPoolByte) {
    const auto before = kernel::poolUsage(kPoolTag);
    {
        FakeBridgePort port;
        FrameStatistics stats;
        CameraController controller(port, sensor_type::kMI0360, stats);
        EXPECT_EQ(kernel::poolUsage(kPoolTag).allocations, before.allocations + 3);
    }
    EXPECT_EQ(kernel::poolUsage(kPoolTag).bytes, before.bytes);
}

// ---------------------------------------------------------------------------------------
// Quality tables

TEST(CameraControllerQuality, LevelsScaleTheBaseTablesByPowersOfOnePointOne) {
    // Level n multiplies each base entry by 1.1^n and rounds. At level 29 the factor is about
    // 15.86, so 3 -> 48, 2 -> 32 and 8 -> 127. Entries that would pass 255 are held at 255. Level
    // 29 is the last level: 30 yields null.
    FakeBridgePort port;
    FrameStatistics stats;
    CameraController c(port, sensor_type::kOV7648, stats);
    // Level 0 is the base table itself.
    const uint8_t luma0[64] = {3,  2,  2,  3,  2,  2,  3,  3,  3,  3,  4,  3,  3,  4,  5,  8,
                               5,  5,  4,  4,  5,  10, 7,  7,  6,  8,  12, 10, 12, 12, 11, 10,
                               11, 11, 13, 14, 18, 16, 13, 14, 17, 14, 11, 11, 16, 22, 16, 17,
                               19, 20, 21, 21, 21, 12, 15, 23, 24, 22, 20, 24, 18, 20, 21, 20};
    for (uint32_t k = 0; k < 64; ++k) {
        EXPECT_EQ(c.LumaTable(0)[k], luma0[k]) << k;
    }
    for (uint32_t k = 0; k < 16; ++k) {
        EXPECT_EQ(c.LumaTable(7)[k], kLuma7[k]) << k;
        EXPECT_EQ(c.ChromaTable(7)[k], kChroma7[k]) << k;
    }
    EXPECT_EQ(c.ChromaTable(7)[63], 39);
    const uint8_t* l29 = c.LumaTable(29);
    EXPECT_EQ(l29[0], 48);
    EXPECT_EQ(l29[1], 32);
    EXPECT_EQ(l29[2], 32);
    EXPECT_EQ(l29[3], 48);
    EXPECT_EQ(l29[15], 127);
    EXPECT_EQ(l29[58], 255);  // 24 x 15.86 is above the limit
    EXPECT_EQ(c.ChromaTable(29)[20], 255);
    EXPECT_EQ(c.LumaTable(30), nullptr);
}

// ---------------------------------------------------------------------------------------
// ConfigureCamera and the frame rate

TEST(CameraControllerConfigure, DrivesTheSensorInOrderAndStartsAtLevelSevenInBankZero) {
    // Sets up the ASC words, the bandwidth and the window by hand, and sets manual colour gains,
    // so the full ConfigureCamera call sequence can be compared exactly.
    Camera cam;
    ASSERT_NE(cam.sensor, nullptr);
    const auto asc = ascWords();
    cam.controller.LoadAscSettings(asc.data());
    cam.controller.Bridge()->SetBandwidthIndex(5);
    ASSERT_TRUE(cam.controller.ApplyWindow(640, 480, 0, 0, false, 0));
    // Qualified with the base class because CameraController inherits from WhiteBalanceEngine;
    // these manual gains reappear as the final SetColourGains call.
    ASSERT_TRUE(cam.controller.WhiteBalanceEngine::SetManualGains(1.5, 1.0, 2.0));
    // Both logs are cleared so only what ConfigureCamera itself does is compared.
    cam.sensor->calls.clear();
    cam.port.requests.clear();
    ASSERT_TRUE(cam.controller.ConfigureCamera());

    const std::vector<std::string> expected = {
        "ApplySettings",
        "SetFlickerFrequency 100",  // the exposure state's flicker rate without tuning
        "SetFrameRate 30.000000",
        "SetExposure 321 0",
        "SetGain 1.000000 0",
        "SetColourGains 1.500000 1.000000 2.000000 0",
    };
    EXPECT_EQ(cam.sensor->calls, expected);

    // Bank 1 selected, the level-7 tables sent, bank 0 selected: the last four requests.
    const auto& r = cam.port.requests;
    // Written the same way as a later bank switch: the tables are written while the bank bit in
    // register 0x18 selects the other bank, and the bit is moved to the loaded bank last. Each
    // table is one 64-byte block.
    ASSERT_GE(r.size(), 4u);
    const size_t n = r.size();
    EXPECT_EQ(r[n - 4].first, 0x18);
    EXPECT_EQ(r[n - 4].bytes.at(0) & 0x40, 0x40);
    EXPECT_EQ(r[n - 3].first, 0x100);
    EXPECT_EQ(r[n - 3].bytes.size(), 64u);
    EXPECT_EQ(r[n - 2].first, 0x140);
    EXPECT_EQ(r[n - 2].bytes.size(), 64u);
    EXPECT_EQ(r[n - 1].first, 0x18);
    EXPECT_EQ(r[n - 1].bytes.at(0) & 0x40, 0);
    for (uint32_t k = 0; k < 16; ++k) {
        EXPECT_EQ(cam.port.registers[0x100 + k], kLuma7[k]) << k;
        EXPECT_EQ(cam.port.registers[0x140 + k], kChroma7[k]) << k;
    }

    const BankRecord& bank = cam.controller.Bank();
    EXPECT_EQ(bank.currentBank, 0u);
    EXPECT_EQ(bank.level[0], 7u);
    EXPECT_FALSE(bank.Loaded(1));
    // The loaded bank is not yet confirmed; that waits for a frame whose trailer reports bank 0.
    EXPECT_EQ(bank.bankConfirmed, 0);

    const FrameState& s = cam.controller.State();
    EXPECT_EQ(s.appliedGain, 1.0);
    EXPECT_EQ(s.appliedExposure, 321u);
    // 680 bytes at bandwidth 5, divided by 30 fps and times 1000, is 22666.67, truncated. The
    // target's 921600 / 70 = 13165.7 is truncated the same way.
    EXPECT_EQ(s.frameBudget, 22666);  // 680 / 30 x 1000
    EXPECT_EQ(s.frameTarget, 13165);  // 640 x 480 x 3 / 70
    EXPECT_EQ(cam.controller.Loop().periodCounter, 5u);
    // Period 6 and fraction 5000 / 10^4 = 0.5 come straight from ASC words 0 and 2.
    EXPECT_EQ(cam.controller.ExposurePeriod(), 6);
    EXPECT_DOUBLE_EQ(cam.controller.LoopFraction(), 0.5);
}

// Types 2 and 3 build the same sensor class, but only type 2 ends configuration by writing 0 to
// sensor field 7.
TEST(CameraControllerConfigure, MI0360ClearsSensorFieldSevenLast) {
    Camera cam(sensor_type::kMI0360);
    cam.configure();
    ASSERT_FALSE(cam.sensor->calls.empty());
    EXPECT_EQ(cam.sensor->calls.back(), "WriteField 7 0 0");
    Camera other(sensor_type::kMI0360B);
    other.configure();
    EXPECT_NE(other.sensor->calls.back(), "WriteField 7 0 0");
}

// A second ConfigureCamera reapplies the exposure and gain already reached, 777 and 2.5, not the
// sensor default 321 and unit gain.
TEST(CameraControllerConfigure, LaterConfigurationsKeepTheExposureReached) {
    Camera cam;
    cam.configure();
    cam.controller.MutableState().appliedExposure = 777;
    cam.controller.MutableState().appliedGain = 2.5;
    cam.sensor->calls.clear();
    cam.controller.ConfigureCamera();
    EXPECT_NE(std::find(cam.sensor->calls.begin(), cam.sensor->calls.end(), "SetExposure 777 0"),
              cam.sensor->calls.end());
    EXPECT_NE(std::find(cam.sensor->calls.begin(), cam.sensor->calls.end(), "SetGain 2.500000 0"),
              cam.sensor->calls.end());
}

// No ASC words are loaded, so the rate asked for is held within 5 to 30 fps; 60 becomes 30 and 1
// becomes 5. Budget = bytes per millisecond at the bandwidth index / rate x 1000. Index 1 gives
// 4266, which also caps the target. Indices 0 and 8 both give 1023 x 1000 / 30 = 34100. A reported
// rate of 0 or less makes ChooseFrameRate return false, and the budget then uses the rate asked
// for: 680 / 15 x 1000 = 45333.
TEST(CameraControllerFrameRate, LimitsTheRequestAndComputesBudgetAndTarget) {
    struct Case {
        double fps;
        double reached;
        int32_t bandwidth;
        const char* asked;
        int32_t budget;
        int32_t target;
        bool ok;
    };
    const Case cases[] = {
        {60.0, 30.0, 5, "SetFrameRate 30.000000", 22666, 13165, true},
        {1.0, 5.0, 5, "SetFrameRate 5.000000", 136000, 13165, true},
        {30.0, 30.0, 0, "SetFrameRate 30.000000", 34100, 13165, true},
        {30.0, 30.0, 8, "SetFrameRate 30.000000", 34100, 13165, true},
        {30.0, 30.0, 1, "SetFrameRate 30.000000", 4266, 4266, true},  // target limited
        // The sensor reports no rate: the budget follows the rate asked for.
        {15.0, -1.0, 5, "SetFrameRate 15.000000", 45333, 13165, false},
        {15.0, 0.0, 5, "SetFrameRate 15.000000", 45333, 13165, false},
    };
    for (const Case& c : cases) {
        Camera cam;
        cam.controller.Bridge()->SetBandwidthIndex(c.bandwidth);
        cam.controller.ApplyWindow(640, 480, 0, 0, false, 0);
        cam.sensor->reachedRate = c.reached;
        cam.sensor->calls.clear();
        EXPECT_EQ(cam.controller.ChooseFrameRate(c.fps), c.ok) << c.fps;
        ASSERT_EQ(cam.sensor->calls.size(), 1u);
        EXPECT_EQ(cam.sensor->calls[0], c.asked);
        EXPECT_EQ(cam.controller.State().frameBudget, c.budget) << c.fps << " " << c.bandwidth;
        EXPECT_EQ(cam.controller.State().frameTarget, c.target);
    }
}

// Scale 1 halves both window sides for the target: 320 x 240 x 3 / 70 = 3291. The exposure state
// still counts the full 640 x 480 window. Once the bridge streams, a rate change is refused before
// the sensor is called and the budget keeps its value.
TEST(CameraControllerFrameRate, ScaledWindowAndVideoOnRefusal) {
    Camera cam;
    cam.controller.Bridge()->SetBandwidthIndex(5);
    cam.controller.ApplyWindow(640, 480, 0, 0, false, 1);
    EXPECT_TRUE(cam.controller.ChooseFrameRate(30.0));
    EXPECT_EQ(cam.controller.State().frameTarget, 3291);  // 320 x 240 x 3 / 70
    EXPECT_EQ(cam.controller.Exposure().Values().windowPixels, 307200);

    cam.controller.Bridge()->StreamOn();
    cam.sensor->calls.clear();
    EXPECT_FALSE(cam.controller.ChooseFrameRate(10.0));
    EXPECT_TRUE(cam.sensor->calls.empty());
    EXPECT_EQ(cam.controller.State().frameBudget, 22666);
}

// A period of 4 is refused after 5 was accepted, and the fraction must lie within 0 to 1; each
// refusal leaves the last accepted value.
TEST(CameraControllerSetters, PeriodAndFractionKeepTheOldValueWhenRefused) {
    Camera cam;
    EXPECT_TRUE(cam.controller.SetExposurePeriod(5));
    EXPECT_FALSE(cam.controller.SetExposurePeriod(4));
    EXPECT_EQ(cam.controller.ExposurePeriod(), 5);
    EXPECT_TRUE(cam.controller.SetLoopFraction(1.0));
    EXPECT_FALSE(cam.controller.SetLoopFraction(1.01));
    EXPECT_FALSE(cam.controller.SetLoopFraction(-0.1));
    EXPECT_DOUBLE_EQ(cam.controller.LoopFraction(), 1.0);
}

// ---------------------------------------------------------------------------------------
// Compression-size control

TEST(CameraControllerSizeControl, OldBankFramesAreIgnoredAndTheNewBankOnlyConfirms) {
    // Frames still tagged with the old bank 1 are skipped entirely, even with overflow and a step.
    // The first bank-0 frame only sets bankConfirmed, and its size and overflow are not acted on.
    Camera cam;
    cam.configure();
    // Still compressed with bank 1 (before the switch): even an overflow changes nothing.
    cam.frame(60000, 1, true, 5);
    cam.frame(60000, 1, true, 5);
    EXPECT_EQ(cam.level(), 7u);
    EXPECT_EQ(cam.controller.Bank().bankConfirmed, 0);
    // The first bank-0 frame confirms and is not acted on.
    cam.frame(60000, 0, true, 5);
    EXPECT_EQ(cam.controller.Bank().bankConfirmed, 1);
    EXPECT_EQ(cam.level(), 7u);
    EXPECT_EQ(cam.controller.Bank().currentBank, 0u);
}

// An overflow frame with step 3 loads level 7 + 3 = 10 into the idle bank and switches to it,
// leaving bank 0's level 7 in place and resetting the confirmation.
TEST(CameraControllerSizeControl, OverflowRaisesTheLevelByTheStepIntoTheOtherBank) {
    Camera cam;
    cam.configure();
    cam.confirm();
    cam.port.requests.clear();
    cam.frame(30000, 0, true, 3);
    const BankRecord& bank = cam.controller.Bank();
    EXPECT_EQ(bank.currentBank, 1u);
    EXPECT_EQ(bank.level[1], 10u);
    EXPECT_EQ(bank.level[0], 7u);  // the old bank keeps its tables
    EXPECT_EQ(bank.bankConfirmed, 0);
    // Level 10 = base x 2.5937: 3 -> 8, 2 -> 5, 8 -> 21; the bank bit now selects bank 1.
    EXPECT_EQ(cam.port.registers[0x100], 8);
    EXPECT_EQ(cam.port.registers[0x101], 5);
    EXPECT_EQ(cam.port.registers[0x10F], 21);
    EXPECT_EQ(cam.port.registers[0x18] & 0x40, 0x40);
    ASSERT_EQ(cam.port.requests.size(), 3u);  // two 64-register blocks and the bank bit
    // The new tables go out while the old bank still compresses, and only then is the bank
    // switched: no frame is compressed with half-written tables.
    const auto& r = cam.port.requests;
    // Each table write has length 65 though it carries a 64-register block; the bank bit is the
    // third and last request.
    EXPECT_TRUE(r[0].write && r[0].first == 0x100 && r[0].length == 65);
    EXPECT_TRUE(r[1].write && r[1].first == 0x140 && r[1].length == 65);
    EXPECT_TRUE(r[2].write && r[2].first == 0x18 && (r[2].bytes.at(0) & 0x40) != 0);

    // The step is limited at level 29.
    cam.confirm();
    // From level 10 a step of 7 gives 17. Two more steps would reach 31, which is held at the last
    // level, 29.
    cam.frame(30000, 1, true, 7);
    EXPECT_EQ(cam.level(), 17u);
    cam.confirm();
    cam.frame(30000, 0, true, 7);
    cam.confirm();
    cam.frame(30000, 1, true, 7);
    EXPECT_EQ(cam.level(), 29u);
}

// A step of 0 leaves the level alone, and below level 29 overflows do not touch the frame-rate
// step either.
TEST(CameraControllerSizeControl, OverflowWithStepZeroChangesNothingBelowLevelTwentyNine) {
    Camera cam;
    cam.configure();
    cam.confirm();
    for (int i = 0; i < 10; ++i) {
        cam.frame(30000, 0, true, 0);
    }
    EXPECT_EQ(cam.level(), 7u);
    EXPECT_EQ(cam.controller.State().frameRateStep, 0);
}

// With a nonzero step and no overflow, a frame at or above the target of 13165 raises the level by
// one, not by the step; 13164 does not.
TEST(CameraControllerSizeControl, WithAStepAFrameAtTheTargetRaisesByOne) {
    struct Case {
        int32_t size;
        uint32_t expected;
    };
    const Case cases[] = {{13164, 7}, {13165, 8}, {20000, 8}};
    for (const Case& c : cases) {
        Camera cam;
        cam.configure();
        cam.confirm();
        cam.frame(c.size, 0, false, 2);
        EXPECT_EQ(cam.level(), c.expected) << c.size;
    }
}

// With step 0 the test is against the budget, and it is strict: exactly 22666 bytes changes
// nothing, 22667 raises the level by one.
TEST(CameraControllerSizeControl, WithoutAStepAFrameOverTheBudgetRaisesByOne) {
    struct Case {
        int32_t size;
        uint32_t expected;
    };
    const Case cases[] = {{22666, 7}, {22667, 8}};
    for (const Case& c : cases) {
        Camera cam;
        cam.configure();
        cam.confirm();
        cam.frame(c.size, 0);
        EXPECT_EQ(cam.level(), c.expected) << c.size;
    }
}

TEST(CameraControllerSizeControl, TenUnderusedFramesInARowLowerTheLevel) {
    // The ring starts full of the budget (20 x 22666 = 453320); each 1000-byte frame takes
    // 21666 off it. The confirming frame (the first after the reset) does not enter the ring,
    // so the sum first drops below 0.85 x 453320 = 385322 on the fourth small frame after it,
    // and the tenth under-used frame is the thirteenth.
    Camera cam;
    cam.configure();
    cam.confirm();
    for (int i = 1; i <= 12; ++i) {
        cam.frame(1000, 0);
        EXPECT_EQ(cam.level(), 7u) << i;
    }
    // The thirteenth small frame lowers the level by one into the other bank; level 6 is base x
    // 1.7716, so 3 -> 5.31 -> 5 and 2 -> 3.54 -> 4.
    cam.frame(1000, 0);
    EXPECT_EQ(cam.level(), 6u);
    EXPECT_EQ(cam.controller.Bank().currentBank, 1u);
    EXPECT_EQ(cam.port.registers[0x18] & 0x40, 0x40);
    // Level 6 = base x 1.7716: 3 -> 5, 2 -> 4.
    EXPECT_EQ(cam.port.registers[0x100], 5);
    EXPECT_EQ(cam.port.registers[0x101], 4);
}

// At the coarsest level the quality cannot rise, so sustained overflows slow the frame rate
// instead: every sixth overflow frame in a row adds 2 to the rate step, up to 8, and sets
// frameRateChanged. The test clears that flag before each sixth frame to see it set again.
TEST(CameraControllerSizeControl, OverflowsAtTheCoarsestLevelSlowTheFrameRate) {
    Camera cam;
    cam.configure();
    cam.confirm();
    ASSERT_TRUE(cam.controller.SelectQuality(29));
    cam.confirm();
    ASSERT_EQ(cam.level(), 29u);
    const uint32_t bank = cam.controller.Bank().currentBank;
    // Six overflow frames in a row per step of 2, up to 8.
    for (int32_t expected : {2, 4, 6, 8}) {
        for (int i = 1; i <= 5; ++i) {
            cam.frame(40000, bank, true, 1);
        }
        EXPECT_EQ(cam.controller.State().frameRateStep, expected - 2);
        cam.controller.MutableState().frameRateChanged = 0;
        cam.frame(40000, bank, true, 1);
        EXPECT_EQ(cam.controller.State().frameRateStep, expected);
        EXPECT_EQ(cam.controller.State().frameRateChanged, 1);
    }
    // Past 8 the step stays put, and the overflow counter rests at 5.
    for (int i = 0; i < 6; ++i) {
        cam.frame(40000, bank, true, 1);
    }
    EXPECT_EQ(cam.controller.State().frameRateStep, 8);
    EXPECT_EQ(cam.controller.OverflowCount(), 5);

    // Recovery: the counter runs from 5 down to -20 (25 frames), then from 0 (20 frames).
    cam.controller.MutableState().frameRateChanged = 0;
    // Small frames count down from 5 to -20, 25 frames, before the step drops by one; the count
    // then starts over from 0, so the next drop takes 20 frames. The level stays at 29 until the
    // rate has recovered.
    for (int i = 1; i <= 24; ++i) {
        cam.frame(1000, bank);
    }
    EXPECT_EQ(cam.controller.State().frameRateStep, 8);
    cam.frame(1000, bank);
    EXPECT_EQ(cam.controller.State().frameRateStep, 7);
    EXPECT_EQ(cam.controller.State().frameRateChanged, 1);
    for (int i = 1; i <= 19; ++i) {
        cam.frame(1000, bank);
    }
    EXPECT_EQ(cam.controller.State().frameRateStep, 7);
    cam.frame(1000, bank);
    EXPECT_EQ(cam.controller.State().frameRateStep, 6);
    EXPECT_EQ(cam.level(), 29u);  // the quality waits until the rate is back
}

// With noCompression set, frames do not enter the size ring, and neither overflow nor step changes
// the level.
TEST(CameraControllerSizeControl, RawFramesAreLeftAlone) {
    Camera cam;
    cam.configure();
    cam.confirm();
    const int32_t sum = cam.controller.RingSum();
    cam.stats.noCompression = 1;
    for (int i = 0; i < 20; ++i) {
        cam.frame(60000, 0, true, 7);
    }
    EXPECT_EQ(cam.level(), 7u);
    EXPECT_EQ(cam.controller.RingSum(), sum);
}

// Without ConfigureCamera no bank is loaded, so the mixed sizes, banks and flags below must never
// lead to a table write at 0x100 or above.
TEST(CameraControllerSizeControl, NothingHappensBeforeTheFirstConfiguration) {
    Camera cam;
    for (int i = 0; i < 30; ++i) {
        cam.frame(i % 2 == 0 ? 60000 : 10, uint32_t(i % 2), i % 3 == 0, uint32_t(i % 8));
    }
    EXPECT_FALSE(cam.controller.Bank().Loaded(0));
    EXPECT_FALSE(cam.controller.Bank().Loaded(1));
    for (const auto& r : cam.port.requests) {
        EXPECT_LT(r.first, 0x100);
    }
}

// Level 30 is out of range and refused. A port failure during the table write leaves bank 0
// selected and bank 1 marked as not loaded.
TEST(CameraControllerSizeControl, SelectQualityRefusesLevelsOutOfRangeAndKeepsTheBankOnFailure) {
    Camera cam;
    cam.configure();
    EXPECT_FALSE(cam.controller.SelectQuality(30));
    EXPECT_EQ(cam.level(), 7u);
    cam.port.failAll = true;
    EXPECT_FALSE(cam.controller.SelectQuality(12));
    cam.port.failAll = false;
    EXPECT_EQ(cam.controller.Bank().currentBank, 0u);
    EXPECT_FALSE(cam.controller.Bank().Loaded(1));
}

// A table load that fails at configuration is tried again with the next frames, until a bank
// holds tables and frames can be decoded again.
TEST(CameraControllerSizeControl, ATableLoadThatFailedAtConfigurationIsRetried) {
    // With the port failing, configuration leaves the current bank without tables. The frames
    // carry bank 1; once the port works, the next frame loads the level-7 tables. After a confirm,
    // step 2 raises the level to 9 as usual.
    Camera cam;
    cam.port.failAll = true;
    cam.configure();
    EXPECT_FALSE(cam.controller.Bank().Loaded(cam.controller.Bank().currentBank));
    cam.frame(1000, 1);  // still failing: nothing loaded yet
    EXPECT_FALSE(cam.controller.Bank().Loaded(cam.controller.Bank().currentBank));
    cam.port.failAll = false;
    cam.frame(1000, 1);
    ASSERT_TRUE(cam.controller.Bank().Loaded(cam.controller.Bank().currentBank));
    EXPECT_EQ(cam.level(), 7u);
    QuantBankTables tables;
    // Word 22 of the frame-state block is the packed bank record; CopyBankTables fills the tables
    // and load flags from it.
    cam.controller.CopyBankTables(cam.controller.State().Words()[22], tables);
    EXPECT_TRUE(tables.loaded[cam.controller.Bank().currentBank]);
    // From there the size control goes on as usual.
    cam.confirm();
    cam.frame(30000, cam.controller.Bank().currentBank, true, 2);
    EXPECT_EQ(cam.level(), 9u);
}

// ---------------------------------------------------------------------------------------
// Bank record and frame-state block

TEST(CameraControllerFrameState, WordTwentyTwoCarriesTheBankRecordTheFrameWasProcessedWith) {
    // Word 22 unpacks to the same record as Bank(), so a consumer reading the block sees both
    // levels and the current bank. Level 9 is base x 2.3579: 3 -> 7.07 -> 7 and 2 -> 4.72 -> 5.
    Camera cam;
    cam.configure();
    cam.confirm();
    cam.frame(30000, 0, true, 2);  // switches to bank 1, level 9
    const auto words = cam.controller.State().Words();
    const BankRecord r = BankRecord::Unpack(words[22]);
    EXPECT_EQ(r, cam.controller.Bank());
    EXPECT_EQ(r.level[0], 7u);
    EXPECT_EQ(r.level[1], 9u);
    EXPECT_EQ(r.currentBank, 1u);

    QuantBankTables tables;
    cam.controller.CopyBankTables(words[22], tables);
    EXPECT_TRUE(tables.loaded[0]);
    EXPECT_TRUE(tables.loaded[1]);
    for (uint32_t k = 0; k < 16; ++k) {
        EXPECT_EQ(tables.luma[0][k], kLuma7[k]);
        EXPECT_EQ(tables.chroma[0][k], kChroma7[k]);
    }
    // Level 9 = base x 2.3579: 3 -> 7, 2 -> 5.
    EXPECT_EQ(tables.luma[1][0], 7);
    EXPECT_EQ(tables.luma[1][1], 5);
}

// CopyBankTables overwrites stale load flags: before configuration both become false whatever they
// held; after it only bank 0 is loaded.
TEST(CameraControllerFrameState, ABankNeverLoadedIsMarkedSo) {
    Camera cam;
    QuantBankTables tables;
    tables.loaded = {true, true};
    cam.controller.CopyBankTables(cam.controller.State().Words()[22], tables);
    EXPECT_FALSE(tables.loaded[0]);
    EXPECT_FALSE(tables.loaded[1]);
    cam.configure();
    cam.controller.CopyBankTables(cam.controller.State().Words()[22], tables);
    EXPECT_TRUE(tables.loaded[0]);
    EXPECT_FALSE(tables.loaded[1]);
}

// Doubles occupy two 32-bit words, low word first, so a value's high half carries its sign,
// exponent and top mantissa bits: 2.0 has the high word 0x40000000. Bytes flags such as skipOutput
// and frameRateChanged sit in the low byte of words 14 and 26.
TEST(CameraControllerFrameState, WordLayout) {
    FrameState s;
    s.frameRateNow = 1.5;
    s.unitsPerHalfPeriod = 77;
    s.appliedGain = 2.0;
    s.appliedExposure = 900;
    s.requestedExposure = 901;
    s.frameLengthSeen = 525;
    s.skipOutput = 1;
    s.colourGains = {1.0, 2.0, 4.0};
    s.bankRecord = 0x01000807;
    s.frameBudget = 22666;
    s.frameTarget = 13165;
    s.frameRateStep = 4;
    s.frameRateChanged = 1;
    const auto w = s.Words();
    // 1.5 = 0x3FF8000000000000, little-endian words.
    EXPECT_EQ(w[0], 0u);
    EXPECT_EQ(w[1], 0x3FF80000u);
    EXPECT_EQ(w[2], 77u);
    EXPECT_EQ(w[5], 0x40000000u);  // 2.0
    EXPECT_EQ(w[8], 900u);
    EXPECT_EQ(w[9], 901u);
    EXPECT_EQ(w[10], 525u);
    EXPECT_EQ(w[14] & 0xFF, 1u);
    EXPECT_EQ(w[17], 0x3FF00000u);  // 1.0
    EXPECT_EQ(w[19], 0x40000000u);  // 2.0
    EXPECT_EQ(w[21], 0x40100000u);  // 4.0
    EXPECT_EQ(w[22], 0x01000807u);
    EXPECT_EQ(w[23], 22666u);
    EXPECT_EQ(w[24], 13165u);
    EXPECT_EQ(w[25], 4u);
    EXPECT_EQ(w[26] & 0xFF, 1u);
    EXPECT_EQ(w[27], 0u);
}

// After one confirming frame the block holds the budget and target from configuration, rate step
// 0, the unset flags and a confirmed bank record.
TEST(CameraControllerFrameState, ProcessFrameKeepsBudgetTargetAndRateStepInTheBlock) {
    Camera cam;
    cam.configure();
    cam.confirm();
    const auto w = cam.controller.State().Words();
    EXPECT_EQ(w[23], 22666u);
    EXPECT_EQ(w[24], 13165u);
    EXPECT_EQ(w[25], 0u);
    EXPECT_EQ(w[26], 0u);
    EXPECT_EQ(w[15], 0u);
    EXPECT_EQ(w[14], 0u);
    EXPECT_EQ(BankRecord::Unpack(w[22]).bankConfirmed, 1);
    // Words 4, 5 and 8: unit gain and the sensor's default exposure from the first
    // configuration.
    EXPECT_EQ(w[5], 0x3FF00000u);
    EXPECT_EQ(w[8], 321u);
}

// ---------------------------------------------------------------------------------------
// Auxiliary LED

uint8_t reg02(const Camera& cam) { return cam.port.registers[0x02]; }

// Without any configuration ProcessFrame still drives the LED. Mode 1 drives pin 1 low and mode 2
// drives it high, both with enable bit 4 set. Modes 0 and 7 leave register 0x02 as it was, so the
// preset data bit survives without the enable bit.
TEST(CameraControllerLed, FixedModesDrivePinLowOrHigh) {
    struct Case {
        uint32_t mode;
        uint16_t before;
        uint8_t expected;  // register 0x02 afterwards (pin 1: data bit 0, enable bit 4)
    };
    const Case cases[] = {
        {1, 1, 0x10}, {1, 0, 0x00}, {2, 0, 0x11}, {2, 1, 0x01}, {0, 1, 0x01}, {7, 1, 0x01},
    };
    for (const Case& c : cases) {
        Camera cam;
        const auto asc = ascWords(c.mode, 1);
        cam.controller.LoadAscSettings(asc.data());
        // Presets the data bit through the bridge field so the cases can tell a mode that drives
        // the pin from one that leaves it.
        cam.controller.Bridge()->WriteField(asic_field::kGpioData1, c.before);
        cam.controller.ProcessFrame(1000);
        EXPECT_EQ(reg02(cam), c.expected) << c.mode << " " << c.before;
    }
}

// With chip variants 1 and 3 the controller drives pin B (3: data bit 2, enable bit 6, so 0x44)
// instead of pin A (1: 0x11).
TEST(CameraControllerLed, ChipVariantsOneAndThreeUsePinB) {
    struct Case {
        int32_t variant;
        uint8_t expected;
    };
    // Pin A = 1 (bit 0, enable bit 4), pin B = 3 (bit 2, enable bit 6); mode 2.
    const Case cases[] = {{0, 0x11}, {1, 0x44}, {2, 0x11}, {3, 0x44}};
    for (const Case& c : cases) {
        Camera cam;
        const auto asc = ascWords(2, 1, 3);
        cam.controller.LoadAscSettings(asc.data());
        ASSERT_TRUE(cam.controller.Bridge()->SetChipVariant(c.variant));
        cam.controller.ProcessFrame(1000);
        EXPECT_EQ(reg02(cam), c.expected) << c.variant;
    }
}

// Pin 0 maps to bit 3 of register 0x01 rather than to register 0x02.
TEST(CameraControllerLed, PinZeroIsRegisterOneBitThree) {
    Camera cam;
    const auto asc = ascWords(2, 0);
    cam.controller.LoadAscSettings(asc.data());
    cam.controller.ProcessFrame(1000);
    EXPECT_EQ(cam.port.registers[0x01] & 0x08, 0x08);
}

// Only pins 0 to 3 map to a register bit. Larger indices, including the largest 32-bit value, must
// drive nothing during frames or configuration.
TEST(CameraControllerLed, PinIndicesOutsideTheTableDriveNothing) {
    for (uint32_t pin : {4u, 100u, 0xFFFFFFFFu}) {
        Camera cam;
        const auto asc = ascWords(2, pin);
        cam.controller.LoadAscSettings(asc.data());
        cam.port.requests.clear();
        cam.controller.ProcessFrame(1000);
        cam.controller.ConfigureCamera();
        EXPECT_EQ(reg02(cam), 0) << pin;
        EXPECT_EQ(cam.port.registers[0x01] & 0x08, 0) << pin;
    }
}

// ConfigureCamera and Shutdown both clear the data bit while leaving the enable bit; the next
// frame in mode 2 drives it high again.
TEST(CameraControllerLed, ConfigureAndShutdownSwitchTheLedOff) {
    Camera cam;
    const auto asc = ascWords(2, 1);
    cam.controller.LoadAscSettings(asc.data());
    cam.controller.ProcessFrame(1000);
    ASSERT_EQ(reg02(cam), 0x11);
    cam.controller.ConfigureCamera();
    EXPECT_EQ(reg02(cam), 0x10);
    cam.controller.ProcessFrame(1000);
    ASSERT_EQ(reg02(cam), 0x11);
    cam.controller.Shutdown(true);
    EXPECT_EQ(reg02(cam), 0x10);
}

// Automatic mode with target 100 and band 0.8 .. 1.2; on at x >= 10000 / 50 = 200, off at
// x <= 10000 / 100 = 100; holds 3 after off, 4 after on.
struct AutoLed : Camera {
    // Mode 3 on pin 1 with the exposure target, band ratios and window set directly, so each
    // frame's decision depends only on the corner sums and the sensor's exposure gain.
    AutoLed() {
        const auto asc = ascWords(3, 1);
        controller.LoadAscSettings(asc.data());
        ExposureState& e = controller.Exposure();
        EXPECT_TRUE(e.SetTarget(100.0));
        EXPECT_TRUE(e.SetBandRatios(1.2, 0.8));
        EXPECT_TRUE(e.SetWindowPixels(640 * 480));
    }
    // Corner sums giving the mean luminance y with zero weights: y = 4 S x 32 / 4 x 9 / pixels.
    void luminance(double y) {
        // Inverts the comment's formula and rounds: for y = 50, 50 x 307200 / 288 = 53333.3, so
        // each of the four corners gets 53333.
        const auto s = uint32_t(y * 640 * 480 / 288.0 + 0.5);
        stats.aeSum[0] = stats.aeSum[2] = stats.aeSum[6] = stats.aeSum[8] = s;
    }
    // Pin 1's data bit in register 0x02 is the LED state.
    bool on() const { return (port.registers[0x02] & 0x01) != 0; }
};

// Switching on needs x at or above 200 and a dark image; the on hold of 4 is counted down once on
// that frame. In the light with x = 50 the remaining three frames keep the LED on, and the fourth
// switches it off, loading the off hold of 3 and counting it once.
TEST(CameraControllerLed, AutomaticModeSwitchesOnInTheDarkAndOffInTheLightWithHolds) {
    AutoLed cam;
    ASSERT_DOUBLE_EQ(cam.controller.LedOnLevel(), 200.0);
    ASSERT_DOUBLE_EQ(cam.controller.LedOffLevel(), 100.0);
    cam.luminance(50.0);
    cam.sensor->exposureGain = 150.0;  // between the levels: nothing
    cam.controller.ProcessFrame(1000);
    EXPECT_FALSE(cam.on());
    cam.sensor->exposureGain = 200.0;
    cam.controller.ProcessFrame(1000);
    EXPECT_TRUE(cam.on());
    EXPECT_EQ(cam.controller.LedHold(), 3);  // holdAfterOn 4, counted down once

    // Bright and short exposure: off only once the hold has run out.
    cam.luminance(120.0);
    cam.sensor->exposureGain = 50.0;
    for (int i = 0; i < 3; ++i) {
        cam.controller.ProcessFrame(1000);
        EXPECT_TRUE(cam.on()) << i;
    }
    cam.controller.ProcessFrame(1000);
    EXPECT_FALSE(cam.on());
    EXPECT_EQ(cam.controller.LedHold(), 2);  // holdAfterOff 3, counted down once
}

// The LED switches on only when the luminance is below 1.2 x the target of 100, and off only when
// it is above 0.8 x 100. Between the two the current state stands.
TEST(CameraControllerLed, AutomaticModeNeedsTheLuminanceOutsideTheBand) {
    struct Case {
        double y;
        double x;
        bool startOn;
        bool expectedOn;
    };
    const Case cases[] = {
        {119.0, 250.0, false, true},   // below 1.2 x 100: on
        {121.0, 250.0, false, false},  // already bright enough: stays off
        {81.0, 50.0, true, false},     // above 0.8 x 100: off
        {79.0, 50.0, true, true},      // still dark: stays on
    };
    for (const Case& c : cases) {
        AutoLed cam;
        cam.controller.Bridge()->WriteField(asic_field::kGpioData1, c.startOn ? 1 : 0);
        cam.luminance(c.y);
        cam.sensor->exposureGain = c.x;
        cam.controller.ProcessFrame(1000);
        EXPECT_EQ(cam.on(), c.expectedOn) << c.y << " " << c.x;
    }
}

// While the exposure state reports adjusting, the automatic mode takes no decision, even with a
// dark image and a very long exposure.
TEST(CameraControllerLed, AutomaticModeWaitsWhileTheExposureIsAdjusting) {
    AutoLed cam;
    cam.controller.Exposure().Configure();  // starts adjusting
    ASSERT_TRUE(cam.controller.Exposure().Values().adjusting);
    cam.luminance(10.0);
    cam.sensor->exposureGain = 1000.0;
    cam.controller.ProcessFrame(1000);
    EXPECT_FALSE(cam.on());
}

// With both LED words 0 neither level is usable, and no exposure gain, not even 1e300, switches
// the LED on.
TEST(CameraControllerLed, ZeroLedLevelsNeverSwitchOnAutomatically) {
    Camera cam;
    std::array<uint32_t, 10> asc = ascWords(3, 1);
    asc[5] = 0;
    asc[6] = 0;
    cam.controller.LoadAscSettings(asc.data());
    cam.controller.Exposure().SetTarget(100.0);
    cam.controller.Exposure().SetBandRatios(1.2, 0.8);
    for (double x : {0.0, 1.0e9, 1.0e300}) {
        cam.sensor->exposureGain = x;
        cam.controller.ProcessFrame(1000);
        EXPECT_EQ(reg02(cam) & 0x01, 0) << x;
    }
}

// ---------------------------------------------------------------------------------------
// Bring-up and tear-down

TEST(CameraControllerLifecycle, InitialiseFailsWithTheSensorsBringUp) {
    // Initialise sets wake whatever the outcome. A failed ConfigureBridge stops before PowerUp,
    // while a failed InitRegisters comes after all three steps and still makes the result false.
    struct Case {
        bool configureOk;
        bool initOk;
        bool result;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {true, true, true, {"ConfigureBridge", "PowerUp", "InitRegisters"}},
        {false, true, false, {"ConfigureBridge"}},
        {true, false, false, {"ConfigureBridge", "PowerUp", "InitRegisters"}},
    };
    for (const Case& c : cases) {
        Camera cam;
        cam.sensor->configureOk = c.configureOk;
        cam.sensor->initOk = c.initOk;
        bool wake = false;
        EXPECT_EQ(cam.controller.Initialise(wake), c.result);
        EXPECT_TRUE(wake);
        EXPECT_EQ(cam.sensor->calls, c.calls);
    }
}

// Shutdown powers the sensor down and sets bit 3 of register 0x01; with every port request failing
// it returns false.
TEST(CameraControllerLifecycle, ShutdownPowersTheSensorDownAndSleepsTheBridge) {
    Camera cam;
    EXPECT_TRUE(cam.controller.Shutdown(true));
    EXPECT_EQ(cam.sensor->calls, std::vector<std::string>{"PowerDown"});
    EXPECT_EQ(cam.port.registers[0x01] & 0x08, 0x08);  // idle
    cam.port.failAll = true;
    EXPECT_FALSE(cam.controller.Shutdown(true));
}

// With white balance off, user gains become the engine's manual gains. With it on, they go to the
// bridge's settings and the manual gains keep their earlier values.
TEST(CameraControllerForwarders, UserGainsFollowTheWhiteBalanceSwitch) {
    Camera cam;
    ASSERT_TRUE(cam.controller.SetEnabled(false));
    EXPECT_TRUE(cam.controller.SetUserGains(1.25, 1.0, 0.75));
    EXPECT_EQ(cam.controller.Values().manualGain, (WhiteBalanceEngine::Gains{1.25, 1.0, 0.75}));
    ASSERT_TRUE(cam.controller.SetEnabled(true));
    cam.controller.SetUserGains(1.5, 1.0, 0.5);
    EXPECT_EQ(cam.controller.Values().manualGain, (WhiteBalanceEngine::Gains{1.25, 1.0, 0.75}));
    EXPECT_EQ(cam.controller.Bridge()->GetSettings().userGain,
              (std::array<double, 3>{1.5, 1.0, 0.5}));
}

// Bridge fields 192 to 195 land in registers 0xCA to 0xCD; -10 is stored as the byte 246. The
// second slot refuses a p below q.
TEST(CameraControllerForwarders, WhiteRegionSlotsProgramTheBridge) {
    Camera cam;
    WhiteBalanceEngine& engine = cam.controller;
    EXPECT_TRUE(engine.SetWhiteLimits1(10, -10, 20, -20));
    // Fields 192..195 are registers 0xCA..0xCD.
    EXPECT_EQ(cam.port.registers[0xCA], 10);
    EXPECT_EQ(cam.port.registers[0xCB], uint8_t(-10));
    EXPECT_FALSE(engine.SetWhiteLimits2(1, 2, 3, 4));  // p < q
    EXPECT_TRUE(engine.SetWhiteRegion(45.0, 200, 100, 40, 80));
}

// ---------------------------------------------------------------------------------------
// With the driver's own sensor classes on a bus with the chip

TEST(CameraControllerWithChip, BringUpAndConfigurationReachChipAndTableRegisters) {
    // Each pass uses a fake chip of that sensor type's model on the bus, so the driver's own
    // sensor class talks to registers rather than logging.
    for (uint32_t type : {sensor_type::kHV7131R, sensor_type::kOV7648, sensor_type::kPAS202}) {
        test::FakeSerialBus bus;
        test::FakeChip chip(test::chipModels()[type]);
        bus.attach(chip);
        FrameStatistics stats;
        CameraController controller(bus, type, stats);
        ASSERT_TRUE(controller.IsValid());
        AsicTuning tuning;
        // Tuning values the bring-up needs before Initialise: a serial clock setting and words 4
        // to 6.
        tuning.values[AsicTuning::kSerialClock] = 1;
        tuning.values[4] = tuning.values[5] = tuning.values[6] = 10000;
        controller.Bridge()->LoadTuning(&tuning);
        // Channel limits 0.5..2.0 and factors 1.0, gain factor 1.0 and maximum 4.0, default
        // exposure 100 (each x 10^4 but the exposure).
        const uint32_t block[Sensor::kSettingsWords] = {5000,  20000, 10000, 5000, 20000,
                                                        10000, 5000,  20000, 10000, 10000,
                                                        40000, 100,   0,     0};
        // Loads the sensor's settings block in the units the comment above gives, before
        // Initialise, so configuration has limits, factors and a default exposure.
        controller.GetSensor()->LoadSettings(block);
        bool wake = false;
        EXPECT_TRUE(controller.Initialise(wake)) << type;
        EXPECT_TRUE(wake);
        EXPECT_FALSE(chip.writes().empty()) << type;  // the initial register values

        // Clears the bring-up traffic so the checks below see only what ConfigureCamera writes.
        chip.log.clear();
        bus.bridgeWrites.clear();
        EXPECT_TRUE(controller.ConfigureCamera());
        EXPECT_FALSE(chip.writes().empty()) << type;  // settings, exposure and gains
        // The level-7 tables in 0x100.. and 0x140.., then bank 0 selected.
        for (uint32_t k = 0; k < 16; ++k) {
            EXPECT_EQ(bus.reg(uint16_t(0x100 + k)), kLuma7[k]) << type << " " << k;
            EXPECT_EQ(bus.reg(uint16_t(0x140 + k)), kChroma7[k]) << type << " " << k;
        }
        // The last two writes to 0x18 first select bank 1 for the table writes and then bank 0 for
        // compression.
        const auto bankWrites = bus.writesTo(0x18);
        ASSERT_GE(bankWrites.size(), 2u);
        EXPECT_EQ(bankWrites[bankWrites.size() - 2] & 0x40, 0x40);
        EXPECT_EQ(bankWrites.back() & 0x40, 0);
        // The controller keeps the rate the sensor's clocks reach for the one asked for
        // (ASC word 1 absent: the lowest, 5 frames per second), and the budget follows it:
        // 1023-byte packets, one a millisecond, at setting 0.
        const double rate = controller.FrameRate();
        // The rate is what the sensor's clocks reach, checked to within 1% of 5 fps; the
        // controller's copy must match the sensor's own report within a relative 10^-4.
        EXPECT_NEAR(rate, 5.0, 0.05) << type;
        EXPECT_NEAR(controller.GetSensor()->GetFrameRate(), rate, rate * 1e-4) << type;
        // The budget follows the reached rate, not the one asked for: 1023 bytes a millisecond /
        // rate x 1000, truncated to an integer as the controller stores it.
        EXPECT_EQ(controller.State().frameBudget, int32_t(1023.0 / rate * 1000.0)) << type;
    }
}

}  // namespace
}  // namespace vxcam
