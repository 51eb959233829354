// Each sensor class through the whole stack against the simulated chip of its type: a
// started camera device, the camera controller with the installed tuning tables, and the
// sensor operations checked against what the chip decodes from its own registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/settings_registry.h"
#include "imaging/asic_tuning.h"
#include "imaging/camera_controller.h"
#include "install/products.h"
#include "sensors/sensor.h"
#include "sim/camera_products.h"
#include "sim/simulated_camera.h"
#include "usb/usb_camera.h"

namespace vxcam::test {
namespace {

using install::SensorType;

// How a class's global gain reaches the chip.
enum class GainRoute {
    Register,     // a gain register of its own
    ColourGains,  // carried by the colour-gain registers (SetColourGains applies it)
    None,         // the chip runs its own loop: the setter refuses
};

// Where the bridge crops: its window start is the caller's start plus (h, v), or (h, v)
// whatever the caller asks.
struct BridgeStart {
    int32_t h = 0;
    int32_t v = 0;
    bool fixed = false;
};

struct ChipCase {
    const char* name;
    SensorType type;
    uint32_t bridgeVariant;  // a variant that recognises the type's product
    uint8_t address;         // 7-bit serial address
    uint32_t registerBytes;  // bytes per register on the bus
    // The chip's output window after initialisation as the chip decodes it (empty: the chip
    // does not say). No class programs the chip's window: the bridge crops, so these stay.
    std::optional<int32_t> column, row, width, height;
    BridgeStart bridgeStart;
    bool mirror;  // the class drives the chip's mirror
    bool flip;    // ... and its flip
    // Two exposure requests in the class's unit, the second longer; 0: no exposure control.
    uint32_t shortExposure, longExposure;
    GainRoute gain;
    // A default exposure beyond the class's range (0: the class keeps no range for it), and
    // what it stores: 0 = refused (the old default stays), otherwise the value it is held at.
    uint32_t badDefaultExposure;
    uint32_t badDefaultHeldAt;
};

void PrintTo(const ChipCase& c, std::ostream* out) { *out << c.name; }

using S = SensorType;
using G = GainRoute;
constexpr auto none = std::nullopt;

// Exposure units: pixel clocks for the HV7131 pair and the PAS202, lines for the others.
const ChipCase kCases[] = {
    {"HV7131R", S::kHV7131R, 6, 0x11, 1, 0, 0, 642, 482, {0, 1}, true, true, 10'000, 200'000,
     G::Register, 0x1000000, 0},
    {"HV7131GP", S::kHV7131GP, 6, 0x11, 1, 0, 0, 642, 482, {0, 1}, true, true, 10'000, 200'000,
     G::Register, 0x1000000, 0},
    {"MI0360", S::kMI0360, 6, 0x5D, 2, 22, 8, 642, 482, {0, 2}, true, true, 100, 400,
     G::ColourGains, 4096, 0},
    {"MI0360B", S::kMI0360B, 6, 0x5D, 2, 22, 8, 642, 482, {0, 2}, true, true, 100, 400,
     G::ColourGains, 4096, 0},
    {"MT9V111", S::kMT9V111, 6, 0x5C, 2, 22, 8, 647, 487, {0, 2}, true, true, 100, 400,
     G::ColourGains, 4096, 0},
    // The OV7648's initial window run leaves row start 0xBA (row 372); the first flip
    // setting, which format configuration always makes, moves it to the top.
    {"OV7648", S::kOV7648, 6, 0x21, 1, 104, 372, none, none, {0, 1}, true, true, 100, 400,
     G::Register, 526, 0},
    {"OV7630", S::kOV7630, 6, 0x21, 1, 108, 10, none, none, {4, 1}, true, true, 100, 400,
     G::Register, 526, 0},
    {"IGT99268", S::kIGT99268, 1, 0x3C, 1, none, none, none, none, {1, 1, true}, true, false,
     0, 0, G::None, 10, 0},
    {"OV7660", S::kOV7660, 6, 0x21, 1, 128, 8, none, none, {1, 1}, true, true, 100, 400,
     G::Register, 600, 510},
    {"ICM105C", S::kICM105C, 6, 0x20, 1, none, none, none, none, {104, 16}, false, false, 100,
     400, G::ColourGains, 600, 520},
    {"PAS202", S::kPAS202, 6, 0x40, 1, none, none, none, none, {6, 3, true}, false, false,
     100 * 800, 400 * 800, G::Register, 0, 0},
};

// A started camera of the type's product with its installed defaults, and a camera
// controller on it with the tuning tables handed over as format configuration does.
class SensorOnSimulator : public ::testing::TestWithParam<ChipCase> {
protected:
    SensorOnSimulator()
        : usb(sim::forProduct(*install::productWithSensor(GetParam().type), GetParam().bridgeVariant)) {}

    void SetUp() override {
        ASSERT_TRUE(usb.installed);
        ASSERT_EQ(usb.start(), STATUS_SUCCESS);
        CameraDevice& device = *usb.device;
        ASSERT_EQ(device.identity.sensorType, uint32_t(GetParam().type));
        SettingsTarget target{device.settings, device.tables, device.propertyDefaults, usb.extension};
        ASSERT_EQ(readSensorDefaults(device.identity.sensorType, target), STATUS_SUCCESS);

        control = makePooled<CameraController>(device, device.identity.sensorType, device.statistics);
        ASSERT_TRUE(control && control->IsValid());
        control->LoadAscSettings(device.tables.asc);
        control->GetSensor()->LoadSettings(device.tables.sensor);
        tuning = AsicTuning::FromWords(device.tables.asic);
        control->Bridge()->LoadTuning(&tuning);
        control->Exposure().LoadAeSettings(device.tables.ae);
        control->LoadAwbSettings(device.tables.awb);
        control->Bridge()->SetChipVariant(int32_t(device.identity.bridgeVariant));
    }

    void TearDown() override { control.reset(); }

    sim::SimulatedCamera& camera() { return usb.camera; }
    Sensor& sensor() { return *control->GetSensor(); }
    sim::SensorView view() { return camera().sensorView(); }
    void clearRecords() {
        camera().clearSerialLog();
        camera().clearSensorAccesses();
    }
    std::vector<sim::SerialTransfer> sensorTransfers() {
        std::vector<sim::SerialTransfer> found;
        for (const sim::SerialTransfer& t : camera().serialLog()) {
            if (t.slave == GetParam().address) {
                found.push_back(t);
            }
        }
        return found;
    }

    // The global gain as the chip holds it after a request (empty: the route has none).
    std::optional<int32_t> chipGainFor(double gain) {
        switch (GetParam().gain) {
        case GainRoute::Register:
            sensor().SetGain(gain, serial_options::kNone);
            return view().gain;
        case GainRoute::ColourGains:
            sensor().SetGain(gain, serial_options::kNone);
            sensor().SetColourGains(1.0, 1.0, 1.0, serial_options::kNone);
            return view().greenGain;
        case GainRoute::None: break;
        }
        return std::nullopt;
    }

    UsbCamera usb;
    kernel::PoolPtr<CameraController> control;
    AsicTuning tuning{};
};

TEST_P(SensorOnSimulator, OperationsReachTheChip) {
    const ChipCase& c = GetParam();

    // --- Initialisation: the chip answers at the class's address. ---
    clearRecords();
    bool woke = false;
    ASSERT_TRUE(control->Initialise(woke));
    EXPECT_TRUE(woke);
    const std::vector<sim::SerialTransfer> init = sensorTransfers();
    EXPECT_TRUE(std::any_of(init.begin(), init.end(), [](const auto& t) { return !t.read; }));
    EXPECT_TRUE(std::all_of(init.begin(), init.end(), [](const auto& t) { return t.acknowledged; }));
    const std::vector<sim::SensorRegisterAccess> initAccesses = camera().sensorAccesses();
    EXPECT_TRUE(std::any_of(initAccesses.begin(), initAccesses.end(), [](const auto& a) { return a.write; }));
    EXPECT_TRUE(sensor().CheckChipId());

    // From here on the operations only write; every transfer is checked for its encoding.
    clearRecords();

    // --- Window: the bridge crops, the chip's own window stays as initialised. ---
    const sim::SensorView initial = view();
    EXPECT_EQ(initial.columnStart, c.column);
    EXPECT_EQ(initial.rowStart, c.row);
    EXPECT_EQ(initial.width, c.width);
    EXPECT_EQ(initial.height, c.height);
    struct Window {
        int32_t w, h, x, y;
    };
    for (const Window& w : {Window{640, 480, 0, 0}, Window{320, 240, 16, 8}}) {
        SCOPED_TRACE(std::to_string(w.w) + "x" + std::to_string(w.h));
        ASSERT_TRUE(control->ApplyWindow(w.w, w.h, w.x, w.y, false, 0));
        const int32_t h = c.bridgeStart.fixed ? c.bridgeStart.h : w.x + c.bridgeStart.h;
        const int32_t v = c.bridgeStart.fixed ? c.bridgeStart.v : w.y + c.bridgeStart.v;
        EXPECT_EQ(camera().registerValue(0x12), h);
        EXPECT_EQ(camera().registerValue(0x13), v);
        EXPECT_EQ((camera().registerValue(0x15) & 0x3F) * 16, w.w);
        EXPECT_EQ((camera().registerValue(0x16) & 0x1F) * 16, w.h);
        const sim::SensorView now = view();
        EXPECT_EQ(now.columnStart, initial.columnStart);
        EXPECT_EQ(now.rowStart, initial.rowStart);
        EXPECT_EQ(now.width, initial.width);
        EXPECT_EQ(now.height, initial.height);
        // The crop lies within what the chip puts out.
        if (now.width && now.height) {
            EXPECT_LE(h + w.w, *now.width);
            EXPECT_LE(v + w.h, *now.height);
        }
    }

    // --- Mirror and flip, as the chip reads them. ---
    for (bool on : {true, false, true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        EXPECT_EQ(sensor().SetMirror(on), c.mirror);
        EXPECT_EQ(view().mirror, c.mirror ? std::optional<bool>(on) : std::nullopt);
        EXPECT_EQ(sensor().SetFlip(on), c.flip);
        EXPECT_EQ(view().flip, c.flip ? std::optional<bool>(on) : std::nullopt);
    }

    // --- Exposure: longer asks give longer exposures on the chip, and none wraps. ---
    if (c.longExposure == 0) {
        const size_t before = camera().sensorAccesses().size();
        EXPECT_FALSE(sensor().SetExposure(1000, serial_options::kNone));
        EXPECT_EQ(camera().sensorAccesses().size(), before);
        EXPECT_EQ(view().exposure, std::nullopt);
    } else {
        sensor().SetExposure(c.shortExposure, serial_options::kNone);
        const std::optional<int32_t> shorter = view().exposure;
        sensor().SetExposure(c.longExposure, serial_options::kNone);
        const std::optional<int32_t> longer = view().exposure;
        ASSERT_TRUE(shorter && longer);
        EXPECT_GT(*longer, *shorter);
        int32_t previous = *longer;
        for (uint64_t ask = uint64_t(c.longExposure) * 2; ask <= std::numeric_limits<uint32_t>::max();
             ask *= 2) {
            sensor().SetExposure(uint32_t(ask), serial_options::kNone);
            const std::optional<int32_t> e = view().exposure;
            ASSERT_TRUE(e);
            EXPECT_GE(*e, previous) << "asked for " << ask;
            previous = *e;
        }
        sensor().SetExposure(std::numeric_limits<uint32_t>::max(), serial_options::kNone);
        EXPECT_GE(*view().exposure, previous) << "asked for the most";
    }

    // --- Global gain: more gain asked, more gain on the chip; the maximum holds. ---
    if (c.gain == GainRoute::None) {
        const size_t before = camera().sensorAccesses().size();
        EXPECT_FALSE(sensor().SetGain(2.0, serial_options::kNone));
        EXPECT_EQ(camera().sensorAccesses().size(), before);
        EXPECT_EQ(view().gain, std::nullopt);
    } else {
        const double maxGain = sensor().MaxGain();
        ASSERT_GE(maxGain, 2.0);
        const std::optional<int32_t> unity = chipGainFor(1.0);
        const std::optional<int32_t> most = chipGainFor(maxGain);
        ASSERT_TRUE(unity && most);
        EXPECT_GT(*most, *unity);
        EXPECT_EQ(chipGainFor(0.25), unity);
        EXPECT_EQ(chipGainFor(maxGain * 100), most);

        // A refused limit keeps the old one, in the driver and on the chip.
        const double factor = sensor().GainFactor();
        const size_t before = camera().sensorAccesses().size();
        EXPECT_FALSE(sensor().SetGainLimits(factor, 1.5));
        EXPECT_EQ(camera().sensorAccesses().size(), before);
        EXPECT_DOUBLE_EQ(sensor().GainFactor(), factor);
        EXPECT_DOUBLE_EQ(sensor().MaxGain(), maxGain);
        EXPECT_EQ(chipGainFor(maxGain * 100), most);
    }

    // --- A default exposure out of range: the chip gets the old default, or the limit. ---
    if (c.longExposure != 0 && c.badDefaultExposure != 0) {
        const uint32_t oldDefault = sensor().DefaultExposure();
        sensor().ApplySettings();
        const std::optional<int32_t> atOld = view().exposure;
        const size_t before = camera().sensorAccesses().size();
        EXPECT_EQ(sensor().SetDefaultExposure(c.badDefaultExposure), c.badDefaultHeldAt != 0);
        EXPECT_EQ(camera().sensorAccesses().size(), before);  // only stored
        EXPECT_EQ(sensor().DefaultExposure(), c.badDefaultHeldAt != 0 ? c.badDefaultHeldAt : oldDefault);
        sensor().ApplySettings();
        if (c.badDefaultHeldAt == 0) {
            EXPECT_EQ(view().exposure, atOld);
        } else {
            sensor().SetExposure(c.badDefaultHeldAt, serial_options::kNone);
            const std::optional<int32_t> atLimit = view().exposure;
            sensor().ApplySettings();
            EXPECT_EQ(view().exposure, atLimit);
        }
    } else if (c.longExposure == 0) {
        EXPECT_FALSE(sensor().SetDefaultExposure(c.badDefaultExposure));
    }

    // --- Encoding: one register per byte, or per high/low byte pair. ---
    const std::vector<sim::SerialTransfer> sent = sensorTransfers();
    const std::vector<sim::SensorRegisterAccess> accesses = camera().sensorAccesses();
    ASSERT_FALSE(sent.empty());
    size_t next = 0;
    for (const sim::SerialTransfer& t : sent) {
        ASSERT_FALSE(t.read);
        ASSERT_TRUE(t.acknowledged);
        ASSERT_GE(t.count, 1 + c.registerBytes);
        ASSERT_EQ((t.count - 1) % c.registerBytes, 0u) << "count " << int(t.count);
        uint8_t reg = t.window[0];
        for (uint32_t i = 1; i < t.count; i += c.registerBytes, ++reg) {
            const uint16_t value =
                c.registerBytes == 2 ? uint16_t(t.window[i] << 8 | t.window[i + 1]) : t.window[i];
            ASSERT_LT(next, accesses.size());
            EXPECT_TRUE(accesses[next].write);
            EXPECT_EQ(accesses[next].reg, reg);
            EXPECT_EQ(accesses[next].value, value);
            ++next;
        }
    }
    EXPECT_EQ(next, accesses.size());
    // Each register arrived whole: the last value the chip took is the one the class meant.
    for (const sim::SensorRegisterAccess& a : accesses) {
        const auto later = std::find_if(accesses.rbegin(), accesses.rend(),
                                        [&](const auto& b) { return b.reg == a.reg; });
        if (&*later == &a) {
            EXPECT_EQ(a.value, sensor().Shadow(a.reg)) << "register " << int(a.reg);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryType, SensorOnSimulator, ::testing::ValuesIn(kCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace vxcam::test
