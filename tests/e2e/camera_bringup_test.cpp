// A simulated camera brought up and torn down through the stream class: identification,
// settings, instance registration, the bridge's power and LED set-up, and what tear-down
// leaves in the registry.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "core/registry_keys.h"
#include "host/camera_rig.h"
#include "install/products.h"
#include "kernel/pool.h"
#include "core/driver_memory.h"
#include "registry/system_registry.h"
#include "usb/camera_device.h"

namespace vxcam {
namespace {

constexpr const char* kSettingsKey =
    "\\Registry\\MACHINE\\System\\CurrentControlSet\\Control\\Class\\"
    "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000\\Settings";

host::RigOptions optionsFor(uint16_t product, int variant, uint8_t wdmMinor = 0x20) {
    return host::RigOptions::product(product == 0x7025 ? 0x0458 : 0x1B3F, product, uint32_t(variant),
                                     wdmMinor);
}

class CameraBringup : public ::testing::Test {
protected:
    void SetUp() override {
        registry::systemRegistry().clear();
        resetInstanceCountersForTesting();
    }
    void TearDown() override { registry::systemRegistry().clear(); }

    registry::Registry& reg() { return registry::systemRegistry(); }
};

TEST_F(CameraBringup, RecognisedCameraComesUpRegistersAndTearsDownCleanly) {
    const int64_t poolBefore = kernel::poolUsage(kPoolTag).bytes;
    {
        host::CameraRig rig(optionsFor(0x2D3E, 6));  // OV7648, group A, bridge variant 6
        ASSERT_TRUE(rig.installed()) << rig.installError();
        ASSERT_EQ(rig.initialize(), STATUS_SUCCESS);
        CameraDevice* camera = rig.extension().camera;
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->identity.bridgeVariant, 6u);
        EXPECT_TRUE(camera->identity.hardwareRecognised);
        EXPECT_EQ(camera->identity.sensorType, uint32_t(install::kOV7648));
        EXPECT_STREQ(camera->identity.settingsKeyPath, kSettingsKey);
        EXPECT_EQ(rig.adapter().portConfiguration().StreamDescriptorSize, 120u);

        // Registration writes an "ii" entry naming the settings key, the current instance index,
        // and the "VX2540" count of cameras.
        EXPECT_EQ(reg().read(kBaseKey, "ii0001")->asString(), kSettingsKey);
        EXPECT_EQ(reg().read(kBaseKey, "InstanceIndex")->asDword(), 1u);
        EXPECT_EQ(reg().read(kBaseKey, "VX2540")->asDword(), 1u);
        EXPECT_EQ(reg().read(kSettingsKey, "USBActive")->asDword(), 1u);
        EXPECT_EQ(reg().read(kSettingsKey, "SnapShotFileName")->asString(), "img3-001.raw");

        ASSERT_EQ(rig.initializationComplete(), STATUS_SUCCESS);
        EXPECT_EQ(rig.camera().registerValue(0x01) & ~0x10, 0x29);  // bit 4 is read-only status
        EXPECT_EQ(rig.camera().registerValue(0x02), 0x70);
        // Register 0xF1 ends up at 1 only when power saving is on.
        EXPECT_EQ(rig.camera().registerValue(0xF1), rig.extension().powerSavingMode ? 1 : 0);
        EXPECT_EQ(camera->busy, 0);

        // Tear-down deletes the instance entries but leaves "VX2540" in place at 0, and marks
        // USBActive as 0.
        ASSERT_EQ(rig.uninitialize(), STATUS_SUCCESS);
        EXPECT_EQ(rig.extension().camera, nullptr);
        EXPECT_FALSE(reg().read(kBaseKey, "ii0001").has_value());
        EXPECT_FALSE(reg().read(kBaseKey, "InstanceIndex").has_value());
        EXPECT_EQ(reg().read(kBaseKey, "VX2540")->asDword(), 0u);
        EXPECT_EQ(reg().read(kSettingsKey, "USBActive")->asDword(), 0u);
        // Initialised: the settings were saved to the device's own key.
        EXPECT_TRUE(reg().read(kSettingsKey, "Mirror").has_value());
        EXPECT_TRUE(reg().read(kSettingsKey, "FrameFileName").has_value());
        EXPECT_TRUE(rig.adapter().faults().empty());
        EXPECT_TRUE(rig.adapter().pending().empty());
    }
    EXPECT_EQ(kernel::poolUsage(kPoolTag).bytes, poolBefore);
}

// Every bridge variant with a group A product (accepted by variant 6 only) and a group C
// product (accepted by variants 1 and 3), on a platform that reports failures (1.05) and on
// one that brings every device up (1.20).
TEST_F(CameraBringup, VariantsAndPlatformVersions) {
    struct Case {
        uint16_t product;
        int variant;
        bool recognised;
    };
    // Each row runs on both platform minors, 0x05 and 0x20, so twelve rows give twenty-four
    // bring-ups.
    for (Case c : {Case{0x2D31, 0, false}, Case{0x2D74, 1, true}, Case{0x2D31, 1, false},
                   Case{0x2D31, 2, false}, Case{0x2D79, 3, true}, Case{0x2D70, 4, false},
                   Case{0x2D5C, 5, false}, Case{0x2D31, 6, true}, Case{0x7025, 6, true},
                   Case{0x2D3B, 6, true}, Case{0x2D3D, 6, true}, Case{0x2D36, 6, true}}) {
        for (uint8_t minor : {uint8_t(0x05), uint8_t(0x20)}) {
            SCOPED_TRACE(testing::Message() << "product " << std::hex << c.product << " variant "
                                            << c.variant << " wdm 1." << int(minor));
            // Cleared on every pass so that each rig installs into an empty registry; the instance
            // counters are not reset here.
            registry::systemRegistry().clear();
            host::CameraRig rig(optionsFor(c.product, c.variant, minor));
            ASSERT_TRUE(rig.installed()) << rig.installError();
            NTSTATUS status = rig.initialize();
            // At minor 0x10 or above initialisation reports success even for an unrecognised
            // camera. For example, product 0x2D31 on variant 0 gives UNSUCCESSFUL at 0x05 but
            // SUCCESS at 0x20.
            const bool forced = minor >= 0x10;
            EXPECT_EQ(status, c.recognised || forced ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL);
            CameraDevice* camera = rig.extension().camera;
            // The camera object exists even when initialisation failed, so identity can be checked
            // in every case.
            ASSERT_NE(camera, nullptr);
            EXPECT_EQ(camera->identity.bridgeVariant, uint32_t(c.variant));
            EXPECT_EQ(camera->identity.hardwareRecognised, c.recognised);
            const install::Product* product =
                install::findProduct(c.product == 0x7025 ? 0x0458 : 0x1B3F, c.product);
            ASSERT_NE(product, nullptr);
            // The sensor type follows the product table whether or not the bridge variant accepted
            // the product.
            EXPECT_EQ(camera->identity.sensorType, uint32_t(product->sensor));
            std::string key = camera->identity.settingsKeyPath;
            // The platform minor alone chooses between the Control\Class and Services\Class trees
            // for the settings key.
            EXPECT_NE(key.find(minor >= 0x10 ? "\\Control\\Class\\" : "\\Services\\Class\\"),
                      std::string::npos);
            ASSERT_EQ(rig.uninitialize(), STATUS_SUCCESS);
            // Settings are saved only for a camera that initialised properly.
            EXPECT_EQ(reg().read(key, "Mirror").has_value(), c.recognised);
            EXPECT_TRUE(rig.adapter().pending().empty());
        }
    }
}

TEST_F(CameraBringup, MissingRequiredDefaultFailsInitialisationAndTouchesNothing) {
    host::CameraRig rig(optionsFor(0x2D3E, 6, 0x05));  // a platform that reports failures
    ASSERT_TRUE(rig.installed()) << rig.installError();
    // One required value is removed from the OV7648 defaults key before initialisation reads it.
    std::string key = std::string(kDefaultSettingsKey) + "OV7648";
    ASSERT_EQ(reg().remove(key, "PSMode2Interval2"), STATUS_SUCCESS);
    EXPECT_EQ(rig.initialize(), STATUS_UNSUCCESSFUL);
    CameraDevice* camera = rig.extension().camera;
    ASSERT_NE(camera, nullptr);
    // A byte-for-byte comparison with value-initialised tables shows that none of the parameter
    // tables were filled.
    const ParameterTables untouched{};
    EXPECT_EQ(std::memcmp(&camera->tables, &untouched, sizeof untouched), 0);
    EXPECT_EQ(camera->settings[kBrightness], 0u);
    EXPECT_EQ(rig.extension().psMode2Interval1, 300u);  // the built-in default stays
    // Instance 0 means no instance was assigned, and the "VX2540" count was never written either.
    EXPECT_EQ(camera->instance, 0u);
    EXPECT_FALSE(reg().read(kBaseKey, "VX2540").has_value());
    ASSERT_EQ(rig.uninitialize(), STATUS_SUCCESS);
    EXPECT_FALSE(reg().read(kSettingsKey, "Mirror").has_value());  // nothing saved
}

// Both rigs are alive at once. Instances are numbered in initialisation order, and "VX2540" counts
// the cameras that are up.
TEST_F(CameraBringup, TwoCamerasGetTheirOwnInstances) {
    host::CameraRig first(optionsFor(0x2D31, 6));
    ASSERT_EQ(first.initialize(), STATUS_SUCCESS);
    host::CameraRig second(optionsFor(0x2D35, 6));
    ASSERT_EQ(second.initialize(), STATUS_SUCCESS);
    EXPECT_EQ(first.extension().camera->instance, 1u);
    EXPECT_EQ(second.extension().camera->instance, 2u);
    EXPECT_EQ(reg().read(kBaseKey, "VX2540")->asDword(), 2u);
    ASSERT_EQ(first.uninitialize(), STATUS_SUCCESS);
    // InstanceIndex keeps its value while any camera remains and is deleted only when the last one
    // goes.
    EXPECT_EQ(reg().read(kBaseKey, "InstanceIndex")->asDword(), 2u);
    ASSERT_EQ(second.uninitialize(), STATUS_SUCCESS);
    EXPECT_FALSE(reg().read(kBaseKey, "InstanceIndex").has_value());
    EXPECT_EQ(reg().read(kBaseKey, "VX2540")->asDword(), 0u);
}

TEST_F(CameraBringup, PowerDownAndUpProgramTheBridge) {
    host::CameraRig rig(optionsFor(0x2D31, 6));
    ASSERT_EQ(rig.initialize(), STATUS_SUCCESS);
    ASSERT_EQ(rig.initializationComplete(), STATUS_SUCCESS);
    struct Case {
        sc::DEVICE_POWER_STATE state;
        std::vector<std::pair<uint16_t, uint8_t>> writes;
    };
    // D3 always leaves 0xF1 at 1, while D0 restores it to the power-saving setting.
    const uint8_t idle = rig.extension().powerSavingMode ? 1 : 0;
    for (const Case& c : {Case{sc::PowerDeviceD3, {{0xF1, 0}, {0x02, 0x70}, {0xF1, 1}}},
                          Case{sc::PowerDeviceD0, {{0xF1, 0}, {0x02, 0x70}, {0xF1, idle}}}}) {
        // The log is cleared so that only this power request's transfers are compared.
        rig.camera().clearControlLog();
        sc::Request& power = rig.adapter().newRequest(sc::SRB_CHANGE_POWER_STATE);
        power.srb.CommandData.DeviceState = c.state;
        ASSERT_EQ(rig.adapter().call(power), STATUS_SUCCESS);
        std::vector<std::pair<uint16_t, uint8_t>> writes;
        for (const auto& r : rig.camera().vendorLog()) {
            // Only single-byte host-to-device requests (direction bit 0x80 clear) count as writes;
            // each is recorded as a (wValue register, data byte) pair.
            if (r.wLength == 1 && !r.data.empty() && (r.bmRequestType & 0x80) == 0) {
                writes.emplace_back(r.wValue, r.data[0]);
            }
        }
        EXPECT_EQ(writes, c.writes) << "power state " << c.state;
        // The extension records the last device power state it was asked for.
        EXPECT_EQ(rig.extension().powerState, uint32_t(c.state));
    }
}

}  // namespace
}  // namespace vxcam
