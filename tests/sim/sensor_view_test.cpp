// What the simulated sensors decode from their registers for the picture.
#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

#include "serial_bus_wire.h"
#include "sim/sim_sensor.h"
#include "sim/simulated_camera.h"

namespace vxcam::sim {

void PrintTo(const SensorView& v, std::ostream* out) {
    auto show = [out](const char* name, const auto& field) {
        if (field) {
            *out << name << "=" << int32_t(*field) << " ";
        }
    };
    show("col", v.columnStart);
    show("row", v.rowStart);
    show("w", v.width);
    show("h", v.height);
    show("mirror", v.mirror);
    show("flip", v.flip);
    show("exposure", v.exposure);
    show("gain", v.gain);
    show("r", v.redGain);
    show("g", v.greenGain);
    show("b", v.blueGain);
}

namespace {

using namespace install;
using test::BridgeWire;

struct ViewCase {
    const char* name;
    SensorType sensor;
    std::vector<std::array<uint8_t, 5>> writes;  // write transfers of 5 bytes (count 5)
    SensorView expected;
};

void PrintTo(const ViewCase& c, std::ostream* out) { *out << c.name; }

class SensorViewDecoding : public ::testing::TestWithParam<ViewCase> {};

TEST_P(SensorViewDecoding, FollowsTheRegistersWritten) {
    const ViewCase& c = GetParam();
    SimulatedCamera::Config config;
    config.sensor = c.sensor;
    SimulatedCamera camera(config);
    BridgeWire wire(camera);
    for (const std::array<uint8_t, 5>& bytes : c.writes) {
        wire.transfer(sensorModel(c.sensor).address, false, 5, bytes);
    }
    EXPECT_EQ(camera.sensorView(), c.expected);
}

SensorView view(std::optional<int32_t> col, std::optional<int32_t> row, std::optional<int32_t> w,
                std::optional<int32_t> h, std::optional<bool> mirror, std::optional<bool> flip,
                std::optional<int32_t> exposure, std::optional<int32_t> gain, std::optional<int32_t> r,
                std::optional<int32_t> g, std::optional<int32_t> b) {
    return {col, row, w, h, mirror, flip, exposure, gain, r, g, b};
}
constexpr std::nullopt_t none = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Sim, SensorViewDecoding,
    ::testing::Values(
        // Power-on: full 642 x 482 frame, gain 1.0 (code 8), channel codes 16.
        ViewCase{"HV7131RPowerOn", kHV7131R, {}, view(0, 0, 642, 482, false, false, 1200000, 8, 16, 16, 16)},
        // Exposure 0x25..0x27 (pixel clocks); mirror 0x01 bit 1; origin (0x12, 0x13) and (0x10, 0x11).
        ViewCase{"HV7131RSettings", kHV7131R,
                 {{0x25, 0x01, 0x02, 0x03, 0x00}, {0x01, 0x02, 0x00, 0x00, 0x00}, {0x10, 0x01, 0x05, 0x01, 0x07}},
                 view(0x107, 0x105, 642, 482, true, false, 0x010203, 8, 16, 16, 16)},
        // 0x20 bits 15 (flip) and 14 (mirror); exposure 0x09; gains R 0x2D, G 0x2B, B 0x2C.
        ViewCase{"MI0360Settings", kMI0360,
                 {{0x20, 0x80, 0x00, 0x00, 0x00}, {0x09, 0x01, 0x00, 0x00, 0x00}, {0x2B, 0x00, 0xA0, 0x00, 0x40}},
                 view(0x16, 8, 0x282, 0x1E2, false, true, 0x100, none, 0x20, 0xA0, 0x40)},
        // Registers of the sensor-core page, whichever page is selected last.
        ViewCase{"MT9V111CorePage", kMT9V111,
                 {{0x01, 0x00, 0x04, 0x00, 0x16}, {0x09, 0x00, 0x64, 0x00, 0x00}, {0x01, 0x00, 0x01, 0x00, 0x00}},
                 view(0x16, 8, 0x287, 0x1E7, false, false, 100, none, 0x20, 0x20, 0x20)},
        // 0x10 = 131, 0x16 = 75: 131 x 4 + 75 lines; gain 0x00 bits 5..0; blue 0x01, red 0x02.
        ViewCase{"OV7648Exposure", kOV7648,
                 {{0x10, 131, 0x00, 0x00, 0x00}, {0x16, 75, 0x1A, 0x00, 0x00}, {0x00, 0xFF, 0x70, 0x90, 0x00}},
                 view(0x1A * 4, 0, none, none, false, false, 599, 0x3F, 0x90, none, 0x70)},
        // Flip is 0x75 bit 7 clear; mirror 0x12 bit 4. The window starts where power-on put it.
        ViewCase{"OV7630MirrorFlip", kOV7630,
                 {{0x12, 0x10, 0x00, 0x00, 0x00}, {0x75, 0x00, 0x00, 0x00, 0x00}},
                 view(0x1B * 4, 0, none, none, true, true, 0, 0, 0x80, none, 0x80)},
        // Exposure 0x10 x 4 + 0x04 bits 1..0 + (0x2E, 0x2D); origin (0x17 << 3 | 0x32 bits 2..0).
        ViewCase{"OV7660Exposure", kOV7660,
                 {{0x10, 0x40, 0x00, 0x00, 0x00}, {0x04, 0x03, 0x00, 0x00, 0x00}, {0x2D, 0x05, 0x01, 0x00, 0x00},
                  {0x17, 0x02, 0x00, 0x05, 0x00}, {0x1E, 0x20, 0x00, 0x00, 0x00}},
                 view(0x10, 20, none, none, true, false, 0x103 + 0x105, 0, 0x80, none, 0x80)},
        // First line (0x04 << 6 | 0x05) less (0x0F << 1 | 0x0E bit 0): 528 - 5 lines.
        ViewCase{"PAS202Exposure", kPAS202,
                 {{0x04, 0x08, 0x10, 0x00, 0x00}, {0x0E, 0x01, 0x02, 0x00, 0x00}, {0x07, 0x03, 0x04, 0x05, 0x00}},
                 view(none, none, none, none, none, none, 523, 0x00, 0x05, 0x04, 0x03)},
        ViewCase{"ICM105CGains", kICM105C,
                 {{0x20, 0x80, 0x01, 0x00, 0x02}, {0x1C, 0xF4, 0x01, 0x00, 0x00}},
                 view(none, none, none, none, none, none, 500, none, 0x200, 0x180, 0x100)},
        ViewCase{"IGT99268Mirror", kIGT99268, {{0x24, 0x01, 0x00, 0x00, 0x00}},
                 view(none, none, none, none, true, none, none, none, none, none, none)}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SensorView, CameraWithoutSensorDecodesNothing) {
    SimulatedCamera::Config config;
    config.sensor = std::nullopt;
    SimulatedCamera camera(config);
    EXPECT_FALSE(camera.hasSensor());
    EXPECT_EQ(camera.sensorView(), SensorView{});
}

}  // namespace
}  // namespace vxcam::sim
