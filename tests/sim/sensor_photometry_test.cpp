// The simulated chips' timing and gain laws: registers set as the driver sets them for a
// known exposure time, frame and gain give that time, frame and gain back; and the driver's
// own frame-rate choice, made on the simulated chip, runs the chip at the rate it reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/settings_registry.h"
#include "imaging/asic_tuning.h"
#include "imaging/camera_controller.h"
#include "install/products.h"
#include "sensors/sensor.h"
#include "sim/camera_products.h"
#include "sim/sensor_photometry.h"
#include "sim/simulated_camera.h"
#include "usb/usb_camera.h"

namespace vxcam::sim {
namespace {

using install::SensorType;

struct LawCase {
    const char* name;
    SensorType type;
    BridgeClock bridge;
    std::vector<std::pair<uint8_t, uint16_t>> registers;  // on the sensor core's page
    double exposureSeconds;
    double frameSeconds;
    std::array<double, 3> gain;
};

class SensorLaws : public ::testing::TestWithParam<LawCase> {};

TEST_P(SensorLaws, GiveBackTheTimeAndGainTheRegistersWereSetFor) {
    const LawCase& c = GetParam();
    SimSensor chip(c.type);
    if (chip.model().paged) {
        chip.write(std::vector<uint8_t>{chip.model().pageRegister, 0, uint8_t(chip.model().mainPage)});
    }
    for (const auto& [reg, value] : c.registers) {
        chip.set(reg, value);
    }
    const SensorExposure e = SensorPhotometry::measure(chip, c.bridge);
    EXPECT_NEAR(e.exposureSeconds, c.exposureSeconds, c.exposureSeconds * 1e-3);
    EXPECT_NEAR(e.frameSeconds, c.frameSeconds, c.frameSeconds * 1e-3);
    EXPECT_GT(e.lineSeconds, 0.0);
    EXPECT_LE(e.exposureSeconds, e.frameSeconds + 1e-12);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(e.gain[k], c.gain[k], 1e-3) << k;
    }
}

// Bridge clocks: 0x01 bit 6 selects 48 MHz, 0x17 bits 4..0 divide it.
constexpr BridgeClock k24MHz{0x40, 2};
constexpr BridgeClock k48MHz{0x40, 1};
constexpr BridgeClock k12MHz{0x00, 2};

const LawCase kLaws[] = {
    // 360,000 clocks at 24 MHz >> 1: three 100 Hz half-periods; blanking 208 / 8 gives
    // 418,200 clocks a frame; gain code 24 = 2.0, colour codes 32 (1.5), 16 (1.0), 8 (0.75).
    {"HV7131R", install::kHV7131R, k24MHz,
     {{0x01, 0x08}, {0x20, 0}, {0x21, 208}, {0x22, 0}, {0x23, 8}, {0x25, 0x05}, {0x26, 0x7E},
      {0x27, 0x40}, {0x30, 24}, {0x31, 32}, {0x32, 16}, {0x33, 8}},
     0.03, (418200.0 + 2880) / 12e6, {3.0, 2.0, 1.5}},
    // Divider 0x02 bits 2..0 = 1: 6 MHz; an exposure longer than the frame stretches it.
    {"HV7131GP", install::kHV7131GP, k24MHz,
     {{0x02, 0x01}, {0x10, 0}, {0x11, 208}, {0x12, 0}, {0x13, 8}, {0x63, 0x07}, {0x64, 0x53},
      {0x65, 0x00}, {0x17, 8}, {0x14, 16}, {0x15, 16}, {0x16, 16}},
     0.08, (480000.0 + 8 * 850) / 6e6, {1.0, 1.0, 1.0}},
    // 12 MHz pixel clock, line 9 + 642 + 1 + 113 = 765, 28 + 483 lines; Micron codes 0xA0
    // (2.0), 32 (1.0), 0xD0 (5.0).
    {"MI0360", install::kMI0360, k24MHz,
     {{0x0A, 0}, {0x04, 0x282}, {0x05, 9}, {0x06, 28}, {0x30, 0x05}, {0x09, 300}, {0x2D, 0xA0},
      {0x2B, 32}, {0x2E, 32}, {0x2C, 0xD0}},
     300 * 765 / 12e6, 511 * 765 / 12e6, {2.0, 1.0, 5.0}},
    // An exposure past the frame makes the frame one line longer; code 0x1E0 is 12.0.
    {"MI0360B", install::kMI0360B, k24MHz,
     {{0x0A, 1}, {0x04, 0x282}, {0x05, 9}, {0x06, 28}, {0x30, 0x05}, {0x09, 600}, {0x2D, 0x1E0},
      {0x2B, 0xA0}, {0x2E, 0xA0}, {0x2C, 48}},
     600 * 765 / 8e6, 601 * 765 / 8e6, {12.0, 2.0, 1.5}},
    {"MT9V111", install::kMT9V111, k24MHz,
     {{0x04, 0x287}, {0x05, 9}, {0x06, 3}, {0x09, 200}, {0x2D, 48}, {0x2B, 32}, {0x2E, 32},
      {0x2C, 32}},
     200 * 770 / 12e6, 492 * 770 / 12e6, {1.5, 1.0, 1.0}},
    // Prescaler 1: 12 MHz; 0x10 = 131 and 0x16 = 75 for 600 lines; gain 0x18 = 2 x 1.5;
    // colour codes 204 (1.5) and 60 (7 steps of 0.8 / 13 over 0.2).
    {"OV7648", install::kOV7648, k48MHz,
     {{0x11, 1}, {0x2B, 0}, {0x14, 0}, {0x1E, 0}, {0x16, 75}, {0x10, 131}, {0x00, 0x18},
      {0x02, 204}, {0x01, 60}},
     599 * 764 / 12e6, 600 * 764 / 12e6, {4.5, 3.0, 3.0 * (7 * 0.8 / 13 + 0.2)}},
    // QVGA: 262 lines; 0x10 = 50 is 200 lines; gain 0x34 = 4 x 1.25; colour 176 = 22 / 31 + 0.5.
    {"OV7630", install::kOV7630, k48MHz,
     {{0x11, 1}, {0x2A, 0x20}, {0x2B, 4}, {0x14, 0x20}, {0x10, 50}, {0x00, 0x34}, {0x02, 176},
      {0x01, 128}},
     200 * 1024 / 12e6, 262 * 1024 / 12e6, {5.0 * (22 / 31.0 + 0.5), 5.0, 5.0 * (16 / 31.0 + 0.5)}},
    // 0xCE = 0xA5 doubles the 24 MHz bridge clock; a quarter of it is the pixel clock.
    {"IGT99268", install::kIGT99268, k24MHz,
     {{0xCE, 0xA5}, {0x14, 0x0A}, {0x15, 0x03}, {0x16, 0x00}, {0x17, 0x02}, {0x9B, 0x2C},
      {0x9C, 0x01}, {0xA2, 128}, {0x20, 0x80}, {0x21, 0x80}, {0x22, 0x80}, {0x23, 0x40}},
     300 * 779 / 12e6, 513 * 779 / 12e6, {2.0, 2.0, 1.0}},
    // 0x11 bit 6 halves the clock; 400 AEC lines and 100 beyond; gain 0x74 = 8 x 1.25;
    // colour codes 192 (1.3) and 64 (8 x 0.7 / 15 + 0.3).
    {"OV7660", install::kOV7660, k24MHz,
     {{0x11, 0x40}, {0x2A, 0}, {0x2B, 16}, {0x92, 0}, {0x93, 0}, {0x2D, 100}, {0x2E, 0},
      {0x10, 100}, {0x04, 0}, {0x00, 0x74}, {0x02, 192}, {0x01, 64}},
     500 * 800 / 12e6, 610 * 800 / 12e6, {13.0, 10.0, 10.0 * (8 * 0.7 / 15 + 0.3)}},
    {"ICM105C", install::kICM105C, k24MHz,
     {{0x0C, 0x02}, {0x0D, 0x03}, {0x0E, 0x08}, {0x0F, 0x02}, {0x1C, 0x2C}, {0x1D, 0x01},
      {0x22, 0xB3}, {0x23, 0x01}, {0x20, 0x00}, {0x21, 0x01}, {0x26, 0x00}, {0x27, 0x01},
      {0x24, 0xCC}, {0x25, 0x00}},
     300 * 770 / 12e6, 520 * 770 / 12e6, {435 / 256.0, 1.0, 204 / 256.0}},
    // 200,000 clocks = 259 lines of 772: frame end 488 (7 << 6 | 40), start 229 lines in.
    {"PAS202", install::kPAS202, k48MHz,
     {{0x02, 4}, {0x03, 64}, {0x04, 7}, {0x05, 40}, {0x0E, 1}, {0x0F, 114}, {0x10, 12},
      {0x09, 4}, {0x08, 0}, {0x07, 8}},
     259 * 772 / 12e6, 489 * 772 / 12e6, {2.5 * 1.5, 2.5, 2.5 * 2.0}},
};

INSTANTIATE_TEST_SUITE_P(Sim, SensorLaws, ::testing::ValuesIn(kLaws),
                         [](const ::testing::TestParamInfo<LawCase>& p) { return std::string(p.param.name); });

TEST(SensorPhotometry, BridgeClockFollowsSelectAndDivider) {
    EXPECT_EQ(SensorPhotometry::sensorClockHz({0x40, 0}), 48e6);
    EXPECT_EQ(SensorPhotometry::sensorClockHz({0x00, 0}), 48e6);
    EXPECT_EQ(SensorPhotometry::sensorClockHz({0x40, 3}), 16e6);
    EXPECT_EQ(SensorPhotometry::sensorClockHz(k12MHz), 12e6);
    EXPECT_EQ(SensorPhotometry::sensorClockHz({0x00, 7}), double(24'000'000 / 7));
}

// ---- The driver's frame-rate choice on the simulated chip ----

struct RateCase {
    const char* name;
    SensorType type;
    uint32_t bridgeVariant;  // a variant that recognises the type's product
    uint32_t shortExposure;  // in the class's unit: pixel clocks or lines
};

void PrintTo(const RateCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const LawCase& c, std::ostream* out) { *out << c.name; }

const RateCase kRates[] = {
    {"HV7131R", install::kHV7131R, 6, 10000}, {"HV7131GP", install::kHV7131GP, 6, 10000},
    {"MI0360", install::kMI0360, 6, 100},     {"MI0360B", install::kMI0360B, 6, 100},
    {"MT9V111", install::kMT9V111, 6, 100},   {"OV7648", install::kOV7648, 6, 100},
    {"OV7630", install::kOV7630, 6, 100},     {"IGT99268", install::kIGT99268, 1, 0},
    {"OV7660", install::kOV7660, 6, 100},     {"ICM105C", install::kICM105C, 6, 100},
    {"PAS202", install::kPAS202, 6, 80000},
};

class DriverFrameRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(DriverFrameRate, RunsTheChipAtTheRateItReports) {
    const RateCase& c = GetParam();
    test::UsbCamera usb(forProduct(*install::productWithSensor(c.type), c.bridgeVariant));
    ASSERT_TRUE(usb.installed);
    ASSERT_EQ(usb.start(), STATUS_SUCCESS);
    CameraDevice& device = *usb.device;
    SettingsTarget target{device.settings, device.tables, device.propertyDefaults, usb.extension};
    ASSERT_EQ(readSensorDefaults(device.identity.sensorType, target), STATUS_SUCCESS);
    auto control = makePooled<CameraController>(device, device.identity.sensorType, device.statistics);
    ASSERT_TRUE(control && control->IsValid());
    AsicTuning tuning = AsicTuning::FromWords(device.tables.asic);
    control->Bridge()->LoadTuning(&tuning);
    control->GetSensor()->LoadSettings(device.tables.sensor);
    control->Bridge()->SetChipVariant(int32_t(device.identity.bridgeVariant));
    bool woke = false;
    ASSERT_TRUE(control->Initialise(woke));  // bridge set-up, power-up and initial registers
    Sensor& sensor = *control->GetSensor();
    // A short exposure, so that the frame is the blanking's alone.
    sensor.SetExposure(c.shortExposure, serial_options::kNone);
    for (double fps : {25.0, 10.0}) {
        const double reported = sensor.SetFrameRate(fps);
        ASSERT_GT(reported, 0.0) << fps;
        SimulatedCamera& camera = usb.camera;
        const SensorExposure e = camera.sensorExposure();
        ASSERT_GT(e.frameSeconds, 0.0) << fps;
        EXPECT_NEAR(1.0 / e.frameSeconds, reported, reported * 0.02) << "asked for " << fps;
    }
}

INSTANTIATE_TEST_SUITE_P(Sim, DriverFrameRate, ::testing::ValuesIn(kRates),
                         [](const ::testing::TestParamInfo<RateCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vxcam::sim
