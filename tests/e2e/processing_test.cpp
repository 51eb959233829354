// The frame-processing thread seen from outside: changed settings reach the bridge with the
// frames that follow, and an idle camera in pulsed power saving gets its keep-alive pulse.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "core/camera_settings.h"
#include "core/registry_keys.h"
#include "kernel/system_thread.h"
#include "registry/system_registry.h"
#include "stream_session.h"
#include "usb/camera_device.h"

namespace vxcam::test {
namespace {

using namespace std::chrono_literals;

constexpr uint16_t kPowerSavingRegister = 0xF1;

host::RigOptions ov7648() { return host::RigOptions::product(0x1B3F, 0x2D3E, 6); }

// Pulses seen in the camera's request log from entry `from` on: a write of 0 to the
// power-saving register followed by a write of 1.
int pulsesSince(sim::SimulatedCamera& camera, size_t from) {
    std::vector<sim::ControlRecord> log = camera.vendorLog();
    int pulses = 0;
    bool low = false;
    for (size_t i = from; i < log.size(); ++i) {
        const sim::ControlRecord& r = log[i];
        if (r.isIn() || r.wValue != kPowerSavingRegister || r.data.empty()) {
            continue;
        }
        if (r.data[0] == 0) {
            low = true;
        } else if (low) {
            ++pulses;
            low = false;
        }
    }
    return pulses;
}

TEST(FrameProcessing, IdleCameraInPulsedPowerSavingIsKeptAwake) {
    registry::systemRegistry().clear();
    StreamSession s(ov7648());
    ASSERT_TRUE(s.rig().installed());
    // Pulsed power saving, one pulse of 1 ms about every 100 ms.
    const std::string key = std::string(kDefaultSettingsKey) + "OV7648";
    registry::Registry& reg = registry::systemRegistry();
    reg.write(key, "PowerSavingMode", registry::Value::dword(2));
    reg.write(key, "PSMode2Interval1", registry::Value::dword(100));
    reg.write(key, "PSMode2Interval2", registry::Value::dword(1));
    ASSERT_TRUE(s.bringUp());
    ASSERT_EQ(s.rig().extension().powerSavingMode, 2u);

    size_t mark = s.rig().camera().vendorLog().size();
    std::this_thread::sleep_for(550ms);
    const int idlePulses = pulsesSince(s.rig().camera(), mark);
    EXPECT_GE(idlePulses, 2);
    EXPECT_LE(idlePulses, 8);

    // A running camera is awake: no pulse while it streams.
    ASSERT_EQ(s.open(320, 240, 12), STATUS_SUCCESS);
    ASSERT_EQ(s.setState(ks::KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(s.read().status(), STATUS_SUCCESS);
    mark = s.rig().camera().vendorLog().size();
    for (int i = 0; i < 8; ++i) {
        s.read();
    }
    EXPECT_EQ(pulsesSince(s.rig().camera(), mark), 0);
    ASSERT_EQ(s.setState(ks::KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(s.finish(), STATUS_SUCCESS);
    registry::systemRegistry().clear();
}

TEST(FrameProcessing, DeferredSettingsReachTheBridgeWithTheNextFrames) {
    registry::systemRegistry().clear();
    StreamSession s(ov7648());
    ASSERT_TRUE(s.bringUp());
    ASSERT_EQ(s.open(320, 240, 12), STATUS_SUCCESS);
    ASSERT_EQ(s.setState(ks::KSSTATE_RUN), STATUS_SUCCESS);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(s.read().status(), STATUS_SUCCESS);
    }
    CameraDevice& camera = *s.rig().extension().camera;
    auto colourRegisters = [&] {
        std::array<uint8_t, 0x99 - 0x84> values{};
        for (uint16_t r = 0x84; r < 0x99; ++r) {
            values[r - 0x84] = s.rig().camera().registerValue(r);
        }
        return values;
    };
    const auto before = colourRegisters();
    const uint32_t oldBrightness = camera.tables.asic[9];
    const uint32_t newBrightness = oldBrightness >= 40 ? 10 : 60;
    struct Change {
        uint32_t brightness;
        uint32_t applied;  // the table word afterwards: a refused value stays unapplied
    };
    for (Change change : {Change{newBrightness, newBrightness}, Change{99, newBrightness}}) {
        {
            kernel::MutexLock lock(camera.modelLock);
            camera.settings[kBrightness] = change.brightness;
        }
        camera.applySettings(true, true);
        for (int i = 0; i < 4; ++i) {
            s.read();
        }
        kernel::MutexLock lock(camera.modelLock);
        EXPECT_EQ(camera.tables.asic[9], change.applied);
    }
    EXPECT_NE(colourRegisters(), before);
    ASSERT_EQ(s.setState(ks::KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(s.finish(), STATUS_SUCCESS);
    registry::systemRegistry().clear();
}

// Without its frame-processing thread the camera reports the failure at initialisation
// complete, and still tears down cleanly.
TEST(FrameProcessing, ThreadThatCannotStartFailsInitialisationCompleteOnly) {
    registry::systemRegistry().clear();
    const int32_t threadsBefore = kernel::liveSystemThreads();
    {
        StreamSession s(ov7648());
        ASSERT_TRUE(s.rig().installed());
        ASSERT_EQ(s.rig().initialize(), STATUS_SUCCESS);
        kernel::injectThreadCreationFailure(1);
        EXPECT_EQ(s.rig().initializationComplete(), STATUS_INSUFFICIENT_RESOURCES);
        kernel::injectThreadCreationFailure(0);
        EXPECT_FALSE(s.rig().extension().camera->processingThreadRunning());
        EXPECT_EQ(s.rig().uninitialize(), STATUS_SUCCESS);
        EXPECT_EQ(s.rig().extension().camera, nullptr);
    }
    EXPECT_EQ(kernel::liveSystemThreads(), threadsBefore);
    registry::systemRegistry().clear();
}

}  // namespace
}  // namespace vxcam::test
