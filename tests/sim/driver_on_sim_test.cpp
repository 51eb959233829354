// The driver's identification and EEPROM model against the simulated camera of every
// product: the real control requests, through the substitute USB host.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/device_identification.h"
#include "core/driver_memory.h"
#include "imaging/asic_model.h"
#include "imaging/eeprom_model.h"
#include "install/installation.h"
#include "install/products.h"
#include "kernel/device_properties.h"
#include "registry/system_registry.h"
#include "sim/camera_products.h"
#include "sim/simulated_camera.h"
#include "usb/camera_device.h"
#include "usb/usb_host.h"

namespace vxcam {
namespace {

using install::Product;
using install::ProductGroup;

// A camera device whose lower device is the simulated camera, and whose physical device
// object carries what the host reports for that camera.
struct DriverOnCamera {
    // Members are built in declaration order, so the camera exists before the host plugs it in.
    // Setting lowerDevice to the host's device object sends every request the driver makes to the
    // simulated camera. The reported properties go on that same object, the one identification
    // reads.
    explicit DriverOnCamera(const sim::SimulatedCamera::Config& config)
        : camera(config), device(makePooled<CameraDevice>()) {
        host.plug(camera);
        device->lowerDevice = host.deviceObject();
        sim::reportDeviceProperties(pdo(), config);
    }
    // Unplugging happens before any member is destroyed, so the camera is still alive while the
    // host lets go of it. Clearing the properties keeps one case's reported values from reaching
    // the next camera.
    ~DriverOnCamera() {
        host.unplug();
        kernel::clearDeviceProperties(pdo());
    }
    kernel::DEVICE_OBJECT* pdo() { return host.deviceObject(); }

    // Declared before the host, so it outlives the host that refers to it.
    sim::SimulatedCamera camera;
    usb::UsbHost host;
    kernel::PoolPtr<CameraDevice> device;
};

class InstalledRegistry : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Cleared before seeding so entries left by an earlier suite cannot change what these
        // tests find; the registry is seeded once for the whole suite, not per test.
        registry::systemRegistry().clear();
        std::string error;
        ASSERT_TRUE(install::seedRegistry(registry::systemRegistry(), &error)) << error;
    }
    static void TearDownTestSuite() { registry::systemRegistry().clear(); }
};

// ---- Identification: every product on every bridge variant ----

struct IdentificationCase {
    const Product* product;
    uint32_t bridge;      // the variant the simulated bridge answers as
    uint32_t variant;     // what identification finds
    bool recognised;
};

// Gives gtest a readable description of a case instead of a byte dump.
void PrintTo(const IdentificationCase& c, std::ostream* out) {
    *out << c.product->hardwareId << " on bridge " << c.bridge;
}

// Bridges 0..3 are told apart by their answers and the composite suffix; the three 0x12
// bridges (4..6) look alike, and the product's identifier group decides: A is 6, B is 5,
// anything else 4. Variant 6 accepts group A, variants 1 and 3 group C; no other is accepted.
std::vector<IdentificationCase> everyProductOnEveryBridge() {
    std::vector<IdentificationCase> cases;
    for (const Product& p : install::products()) {
        for (uint32_t bridge = 0; bridge < sim::kBridgeVariantCount; ++bridge) {
            uint32_t variant = bridge;
            // Worked cases: a group C product on bridge 1 gives variant 1, recognised; on bridge 5
            // it gives 4, not recognised. A group A product on bridge 0 gives 0, not recognised;
            // on bridge 4 it gives 6, recognised.
            if (bridge >= 4) {
                variant = p.group == ProductGroup::A ? 6 : p.group == ProductGroup::B ? 5 : 4;
            }
            const bool recognised = (variant == 6 && p.group == ProductGroup::A) ||
                                    ((variant == 1 || variant == 3) && p.group == ProductGroup::C);
            // One case per product and bridge, so the list holds the product count times
            // kBridgeVariantCount entries.
            cases.push_back({&p, bridge, variant, recognised});
        }
    }
    return cases;
}

class ProductIdentification : public InstalledRegistry,
                              public ::testing::WithParamInterface<IdentificationCase> {};

TEST_P(ProductIdentification, FindsTheVariantAndTheFittedSensor) {
    const IdentificationCase& c = GetParam();
    // The simulated camera answers as this product fitted to the case's bridge.
    DriverOnCamera driver(sim::forProduct(*c.product, c.bridge));
    DeviceIdentity identity;
    // Bridge identification uses the camera's answers and the properties reported on the PDO;
    // sensor identification below needs only the vendor and product IDs.
    ASSERT_EQ(identifyBridge(*driver.device, driver.pdo(), &identity), STATUS_SUCCESS);
    EXPECT_EQ(identity.bridgeVariant, c.variant);
    EXPECT_EQ(identity.hardwareRecognised, c.recognised);
    ASSERT_EQ(identifySensor(*driver.device, c.product->idVendor, c.product->idProduct, &identity),
              STATUS_SUCCESS);
    EXPECT_EQ(identity.sensorType, uint32_t(c.product->sensor));
}

INSTANTIATE_TEST_SUITE_P(Sim, ProductIdentification, ::testing::ValuesIn(everyProductOnEveryBridge()),
                         [](const auto& testCase) {
                             // gtest accepts only letters, digits and underscores in parameter
                             // names, so '&' must go; underscores are removed too. The hardware ID
                             // loses its first four characters, and the bridge number keeps the
                             // names of one product's cases apart.
                             std::string name(testCase.param.product->hardwareId.substr(4));
                             std::erase_if(name, [](char ch) { return ch == '&' || ch == '_'; });
                             return name + "Bridge" + std::to_string(testCase.param.bridge);
                         });

TEST_F(InstalledRegistry, ProbeOfAnMI0360BCameraEnablesReadsAndDisablesTheChip) {
    // Product 0x1B3F/0x2D3B on bridge 6. The sensor log must hold exactly these three accesses in
    // this order. The two bridge registers must hold the given values after the probe.
    DriverOnCamera driver(sim::forProduct(*install::findProduct(0x1B3F, 0x2D3B), 6));
    DeviceIdentity identity;
    ASSERT_EQ(identifySensor(*driver.device, 0x1B3F, 0x2D3B, &identity), STATUS_SUCCESS);
    EXPECT_EQ(identity.sensorType, uint32_t(install::kMI0360B));
    EXPECT_EQ(driver.camera.sensorAccesses(),
              (std::vector<sim::SensorRegisterAccess>{
                  {0, 0x07, 0x0002, true}, {0, 0x00, 0x8243, false}, {0, 0x07, 0x0000, true}}));
    EXPECT_EQ(driver.camera.registerValue(0x01), 0x29);
    EXPECT_EQ(driver.camera.registerValue(0x17), 0x42);
}

TEST_F(InstalledRegistry, ReportedDriverKeyGivesTheSettingsKeyPath) {
    // The first product on bridge 6. The path is built from the driver key reported on the PDO,
    // under the class key with instance 0000 and a Settings subkey.
    DriverOnCamera driver(sim::forProduct(install::products()[0], 6));
    DeviceIdentity identity;
    ASSERT_EQ(buildSettingsKeyPath(driver.pdo(), &identity), STATUS_SUCCESS);
    EXPECT_STREQ(identity.settingsKeyPath,
                 "\\Registry\\MACHINE\\System\\CurrentControlSet\\Control\\Class\\"
                 "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000\\Settings");
}

TEST(CameraProducts, CompositeBridgesReportInterfaceZeroLast) {
    const Product& p = *install::findProduct(0x1B3F, 0x2D74);
    // On the composite bridge 1 each ID carries the &MI_00 suffix; on bridge 0 the same IDs appear
    // without it. The multi-string keeps the list's order.
    EXPECT_EQ(sim::forProduct(p, 1).hardwareIds,
              (std::vector<std::u16string>{u"USB\\VID_1B3F&PID_2D74&REV_0100&MI_00",
                                           u"USB\\VID_1B3F&PID_2D74&MI_00"}));
    EXPECT_EQ(sim::forProduct(p, 0).hardwareIds,
              (std::vector<std::u16string>{u"USB\\VID_1B3F&PID_2D74&REV_0100", u"USB\\VID_1B3F&PID_2D74"}));
    EXPECT_EQ(sim::hardwareIdMultiString(sim::forProduct(p, 0)),
              kernel::multiString({u"USB\\VID_1B3F&PID_2D74&REV_0100", u"USB\\VID_1B3F&PID_2D74"}));
}

// ---- The EEPROM's defect list through the bridge's serial bus ----

struct EepromCase {
    const char* name;
    sim::EepromOptions options;
    uint32_t expected;  // entries of the list
};

void PrintTo(const EepromCase& c, std::ostream* out) { *out << c.name; }

std::vector<sim::DefectPixel> defectList(uint32_t n) {
    std::vector<sim::DefectPixel> list;
    for (uint32_t i = 0; i < n; ++i) {
        // Each entry differs in both fields, so reading entries out of order or swapping the
        // fields fails. For example, i = 2 gives 54 and 0x1EE.
        list.push_back({uint16_t(40 + 7 * i), uint16_t(0x1F0 - i)});
    }
    return list;
}

class EepromDefectList : public ::testing::TestWithParam<EepromCase> {};

TEST_P(EepromDefectList, IsReadFromTheSimulatedEeprom) {
    const EepromCase& c = GetParam();
    sim::SimulatedCamera::Config config = sim::forProduct(install::products()[0], 6);
    config.eeprom = c.options;
    DriverOnCamera driver(config);
    // Loading the EEPROM must leave this register as it found it, which is checked after the load.
    driver.camera.setRegister(0x09, 0x11);  // the sensor's address, to be restored
    AsicModel bridge(*driver.device);
    EepromModel eeprom(bridge);
    // The serial clock must be set before Load, hence ASSERT rather than EXPECT.
    ASSERT_TRUE(bridge.SetSerialClock(1));
    eeprom.Load();

    // Starts at -1 so a call that never writes the count still fails, even for the cases that
    // expect 0.
    int32_t count = -1;
    const uint16_t* x = nullptr;
    const uint16_t* y = nullptr;
    eeprom.GetDefectList(count, x, y);
    ASSERT_EQ(count, int32_t(c.expected));
    for (uint32_t i = 0; i < c.expected; ++i) {
        EXPECT_EQ(x[i], c.options.defects[i].column) << i;
        EXPECT_EQ(y[i], c.options.defects[i].row) << i;
    }
    EXPECT_EQ(driver.camera.registerValue(0x09), 0x11);
    // Every serial transfer must have gone to the EEPROM's address and been acknowledged; a
    // transfer to any other slave fails the test.
    for (const sim::SerialTransfer& t : driver.camera.serialLog()) {
        EXPECT_EQ(t.slave, sim::SimEeprom::kAddress);
        EXPECT_TRUE(t.acknowledged);
    }
}

using Content = sim::EepromOptions::Content;
// Blank and BadSignature content give an empty list although defects are configured. Of 70
// configured entries, 61 are read back.
INSTANTIATE_TEST_SUITE_P(
    Sim, EepromDefectList,
    ::testing::Values(EepromCase{"FiveEntries", {.defects = defectList(5)}, 5},
                      EepromCase{"Empty", {}, 0},
                      EepromCase{"Blank", {.content = Content::Blank, .defects = defectList(5)}, 0},
                      EepromCase{"BadSignature", {.content = Content::BadSignature, .defects = defectList(5)}, 0},
                      EepromCase{"LongerThanFits", {.defects = defectList(70)}, 61}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace vxcam
