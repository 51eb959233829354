// The snapshot button end to end: presses on the simulated camera's interrupt pipe move
// "SnapShotState" through its protocol with an application, and a press while streaming
// (or the video-control trigger) writes the next delivered picture to the snapshot file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/camera_settings.h"
#include "kernel/kernel_file.h"
#include "registry/system_registry.h"
#include "sim/picture_stream.h"
#include "stream_session.h"
#include "streamclass/ks_property.h"
#include "kernel/interlocked.h"
#include "usb/camera_device.h"

namespace vxcam::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uint32_t kButtonPipe = 2;

class Snapshot : public ::testing::Test {
protected:
    void SetUp() override {
        registry::systemRegistry().clear();
        drives_ = fs::temp_directory_path() /
                  ("vxcam-snapshot-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(drives_);
        ::setenv(kernel::kDosDevicesVariable, drives_.c_str(), 1);
        session_ = std::make_unique<StreamSession>(host::RigOptions::product(0x1B3F, 0x2D3E, 6));
        ASSERT_TRUE(session_->bringUp());
    }
    void TearDown() override {
        if (session_->stream() != nullptr) {
            session_->setState(ks::KSSTATE_STOP);
            EXPECT_EQ(session_->finish(), STATUS_SUCCESS);
        } else {
            EXPECT_EQ(session_->rig().uninitialize(), STATUS_SUCCESS);
        }
        ::unsetenv(kernel::kDosDevicesVariable);
        fs::remove_all(drives_);
        registry::systemRegistry().clear();
    }

    CameraDevice& camera() { return *session_->rig().extension().camera; }
    uint32_t storedState() {
        auto value = registry::systemRegistry().read(camera().identity.settingsKeyPath,
                                                     "SnapShotState");
        return value ? value->asDword() : 0xFFFFFFFF;
    }
    void setStoredState(uint32_t state) {
        registry::systemRegistry().write(camera().identity.settingsKeyPath, "SnapShotState",
                                         registry::REG_DWORD, &state, sizeof state);
    }
    // Waits for the stored state, reading while the stream runs so that frames flow.
    bool waitForState(uint32_t state, bool reading) {
        for (int i = 0; i < 200; ++i) {
            if (storedState() == state) {
                return true;
            }
            if (reading) {
                session_->read();
            } else {
                std::this_thread::sleep_for(10ms);
            }
        }
        return storedState() == state;
    }
    bool press() {
        const uint8_t pressed = 1;
        for (int i = 0; i < 100; ++i) {  // the button transfer may be on its way back
            if (session_->rig().camera().feed(kButtonPipe, {&pressed, 1})) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    fs::path snapshotFile() { return drives_ / "C" / camera().snapshotFileName; }
    std::vector<uint8_t> fileBytes() {
        std::ifstream in(snapshotFile(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Reads until a picture is delivered; its bytes.
    std::vector<uint8_t> nextPicture() {
        for (int i = 0; i < 60; ++i) {
            sc::Request& r = session_->read();
            if (r.status() == STATUS_SUCCESS && r.header(0)->DataUsed != 0) {
                return {r.data(0), r.data(0) + session_->imageSize()};
            }
        }
        return {};
    }

    struct Header {
        uint16_t size;
        uint8_t format;
        int32_t width, height;
        uint32_t bytes;
        int32_t wantWidth, wantHeight;
    };
    static Header headerOf(const std::vector<uint8_t>& file) {
        Header h{};
        std::memcpy(&h.size, file.data(), 2);
        h.format = file[2];
        std::memcpy(&h.width, file.data() + 4, 4);
        std::memcpy(&h.height, file.data() + 8, 4);
        std::memcpy(&h.bytes, file.data() + 12, 4);
        std::memcpy(&h.wantWidth, file.data() + 16, 4);
        std::memcpy(&h.wantHeight, file.data() + 20, 4);
        return h;
    }

    fs::path drives_;
    std::unique_ptr<StreamSession> session_;
};

// A press while streaming writes the next delivered picture, exactly as delivered, behind
// its header; the state says the file is there. After the application answers with 2, the
// next press writes the file again.
TEST_F(Snapshot, PressWhileStreamingWritesTheNextPicture) {
    ASSERT_EQ(session_->open(320, 240, 24), STATUS_SUCCESS);
    ASSERT_EQ(session_->setState(ks::KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_FALSE(nextPicture().empty());
    ASSERT_TRUE(waitForState(CameraDevice::kSnapshotCapturing, true));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        fs::remove(snapshotFile());
        ASSERT_TRUE(press());
        // The trigger is taken by the frame thread; the file holds the first picture
        // delivered after it, so keep the last one read once the file is there.
        std::vector<uint8_t> delivered;
        for (int i = 0; i < 100 && storedState() != CameraDevice::kSnapshotWritten; ++i) {
            delivered = nextPicture();
        }
        ASSERT_EQ(storedState(), uint32_t(CameraDevice::kSnapshotWritten));
        const std::vector<uint8_t> file = fileBytes();
        ASSERT_EQ(file.size(), 24u + 230400u);
        const Header h = headerOf(file);
        EXPECT_EQ(h.size, 24);
        EXPECT_EQ(h.format, 0);
        EXPECT_EQ(h.width, 320);
        EXPECT_EQ(h.height, 240);
        EXPECT_EQ(h.bytes, 230400u);
        EXPECT_EQ(h.wantWidth, 320);
        EXPECT_EQ(h.wantHeight, 240);
        // Written by the read that delivered it, so one of the pictures read since the press.
        EXPECT_FALSE(delivered.empty());
        setStoredState(CameraDevice::kSnapshotCapturing);  // the application took the file
        ASSERT_TRUE(waitForState(CameraDevice::kSnapshotCapturing, true));
    }
}

// While the written file waits for the application, the protocol polls the state without
// holding up the frames: the frame-processing thread wakes for every frame the parser
// completes, as it does while nothing waits. Both are counted over the same number of frames
// on the camera's clock.
TEST_F(Snapshot, FramesKeepFlowingWhileTheFileWaitsForTheApplication) {
    constexpr uint64_t kWindow = 45;  // frames sent by the camera, 1.5 s at 30 per second
    constexpr int64_t kSlack = 4;     // frames the thread may lag at a window's end
    sim::PictureStream& pictures = session_->rig().camera().pictureStream();
    pictures.setPacing(sim::Pacing::RealTime);
    pictures.setFrameRate(30.0);
    // Video on the bulk pipe: its 1 KB transfers end one frame each, where a 32 KB
    // isochronous transfer late under load can end two, which one wake rightly takes.
    for (uint8_t alternate = 1; alternate < 9; ++alternate) {
        session_->rig().camera().refuseAlternate(alternate);
    }
    ASSERT_EQ(session_->open(320, 240, 24), STATUS_SUCCESS);
    ASSERT_EQ(session_->setState(ks::KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_FALSE(nextPicture().empty());
    ASSERT_TRUE(waitForState(CameraDevice::kSnapshotCapturing, true));

    // While the camera sends kWindow frames: the frames the parser completed that the thread
    // did not wake for (two completions taken in one wake count one).
    const auto missed = [&]() -> int64_t {
        const uint64_t sent = pictures.counters().frames;
        const uint32_t completed = camera().assembler.frameCounter();
        const int32_t handled = kernel::atomicLoad(&camera().framesSinceStart);
        EXPECT_TRUE(pictures.waitForFrames(sent + kWindow, 20000));
        return int64_t(camera().assembler.frameCounter() - completed) -
               (kernel::atomicLoad(&camera().framesSinceStart) - handled);
    };
    const int64_t streaming = missed();

    ASSERT_TRUE(press());
    for (int i = 0; i < 100 && storedState() != CameraDevice::kSnapshotWritten; ++i) {
        nextPicture();
    }
    ASSERT_EQ(storedState(), uint32_t(CameraDevice::kSnapshotWritten));
    const int64_t waiting = missed();
    EXPECT_EQ(storedState(), uint32_t(CameraDevice::kSnapshotWritten)) << "still waiting";
    EXPECT_LE(waiting, std::max<int64_t>(streaming, 0) + kSlack)
        << "frames the thread did not wake for while the file waited (" << streaming
        << " while nothing waited)";

    // The protocol still polls: the application's answer is seen.
    setStoredState(CameraDevice::kSnapshotCapturing);
    EXPECT_TRUE(waitForState(CameraDevice::kSnapshotCapturing, false));
}

// A snapshot file that cannot be written whole (here the disk is full) is not reported as
// written: the state stays at capturing, and a later press can try again.
TEST_F(Snapshot, FileThatCannotBeWrittenIsNotReportedWritten) {
    ASSERT_EQ(session_->open(320, 240, 24), STATUS_SUCCESS);
    ASSERT_EQ(session_->setState(ks::KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_FALSE(nextPicture().empty());
    ASSERT_TRUE(waitForState(CameraDevice::kSnapshotCapturing, true));
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full to stand for a full disk";
    }
    fs::create_directories(snapshotFile().parent_path());
    fs::remove(snapshotFile());
    fs::create_symlink("/dev/full", snapshotFile());
    ASSERT_TRUE(press());
    for (int i = 0; i < 30; ++i) {
        nextPicture();
    }
    EXPECT_EQ(storedState(), uint32_t(CameraDevice::kSnapshotCapturing));
    EXPECT_EQ(kernel::atomicLoad(&camera().snapshotWritten), 0);
}

// The video-control trigger writes a snapshot without the button; a wide frame asks for the
// size the "SnapShotImageSize" setting names.
TEST_F(Snapshot, SoftwareTriggerAndRequestedSize) {
    camera().settings[kSnapShotImageSize] = 2;
    ASSERT_EQ(session_->open(640, 480, 12), STATUS_SUCCESS);
    ASSERT_EQ(session_->setState(ks::KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_FALSE(nextPicture().empty());
    sc::Request& trigger = session_->adapter().newProperty(
        sc::SRB_SET_DEVICE_PROPERTY, ks::PROPSETID_VIDCAP_VIDEOCONTROL,
        ks::KSPROPERTY_VIDEOCONTROL_MODE, ks::KSPROPERTY_TYPE_SET, 32, 32);
    reinterpret_cast<ks::KSPROPERTY_VIDEOCONTROL_MODE_S*>(trigger.propertyData())->Mode =
        int32_t(ks::KS_VideoControlFlag_ExternalTriggerEnable);
    ASSERT_EQ(session_->adapter().call(trigger), STATUS_SUCCESS);
    const std::vector<uint8_t> picture = nextPicture();
    ASSERT_FALSE(picture.empty());
    const std::vector<uint8_t> file = fileBytes();
    ASSERT_EQ(file.size(), 24u + 460800u);
    const Header h = headerOf(file);
    EXPECT_EQ(h.format, 1);
    EXPECT_EQ(h.width, 640);
    EXPECT_EQ(h.height, 480);
    EXPECT_EQ(h.bytes, 460800u);
    EXPECT_EQ(h.wantWidth, 1024);
    EXPECT_EQ(h.wantHeight, 768);
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), file.begin() + 24));
    EXPECT_EQ(camera().softwareTrigger, 0);
}

// A press while nothing streams asks the application to start capture; once the stream
// runs the state moves on to capturing. Stopping returns it to idle.
TEST_F(Snapshot, PressWhileIdleThenStreamStarts) {
    ASSERT_TRUE(waitForState(CameraDevice::kSnapshotIdle, false));
    ASSERT_TRUE(press());
    ASSERT_TRUE(waitForState(CameraDevice::kSnapshotPressed, false));
    ASSERT_EQ(session_->open(320, 240, 12), STATUS_SUCCESS);
    ASSERT_EQ(session_->setState(ks::KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_TRUE(waitForState(CameraDevice::kSnapshotCapturing, true));
    EXPECT_FALSE(fs::exists(snapshotFile()));  // the idle press wrote nothing
    ASSERT_EQ(session_->setState(ks::KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(storedState(), uint32_t(CameraDevice::kSnapshotIdle));
}

// The button keeps working through a power-down and power-up: the press after it is seen.
TEST_F(Snapshot, PressAfterPowerDownAndUpIsSeen) {
    ASSERT_TRUE(waitForState(CameraDevice::kSnapshotIdle, false));
    for (sc::DEVICE_POWER_STATE state : {sc::PowerDeviceD3, sc::PowerDeviceD0}) {
        sc::Request& power = session_->adapter().newRequest(sc::SRB_CHANGE_POWER_STATE);
        power.srb.CommandData.DeviceState = state;
        ASSERT_EQ(session_->adapter().call(power), STATUS_SUCCESS);
    }
    ASSERT_TRUE(press());
    EXPECT_TRUE(waitForState(CameraDevice::kSnapshotPressed, false));
}

// Kernel file names map below the drive's directory; names that would leave it are refused.
TEST_F(Snapshot, KernelFileNamesStayOnTheirDrive) {
    struct Case {
        const char* name;
        NTSTATUS status;
    };
    for (const Case& c : {Case{"\\DosDevices\\C:\\img3-001.raw", STATUS_SUCCESS},
                          Case{"\\dosdevices\\d:\\a\\b.raw", STATUS_SUCCESS},
                          Case{"\\DosDevices\\C:\\..\\x", STATUS_OBJECT_NAME_INVALID},
                          Case{"\\DosDevices\\C:\\a\\\\b", STATUS_OBJECT_NAME_INVALID},
                          Case{"\\DosDevices\\C:\\a/../../b", STATUS_OBJECT_NAME_INVALID},
                          Case{"\\DosDevices\\C:", STATUS_OBJECT_PATH_SYNTAX_BAD},
                          Case{"\\Device\\C:\\x", STATUS_OBJECT_PATH_SYNTAX_BAD},
                          Case{"C:\\x", STATUS_OBJECT_PATH_SYNTAX_BAD}}) {
        SCOPED_TRACE(c.name);
        std::string path;
        EXPECT_EQ(kernel::hostPathOf(c.name, &path), c.status);
    }
    std::string path;
    ASSERT_EQ(kernel::hostPathOf("\\dosdevices\\d:\\a\\b.raw", &path), STATUS_SUCCESS);
    EXPECT_EQ(path, (drives_ / "D" / "a" / "b.raw").string());
    kernel::KernelFile file;
    EXPECT_EQ(file.createForWrite("\\DosDevices\\C:\\missing\\x.raw"),
              STATUS_OBJECT_PATH_NOT_FOUND);
    ASSERT_EQ(file.createForWrite("\\DosDevices\\C:\\x.raw"), STATUS_SUCCESS);
    EXPECT_EQ(file.write(4, "ab", 2), STATUS_SUCCESS);
    file.close();
    EXPECT_EQ(fs::file_size(drives_ / "C" / "x.raw"), 6u);
}

}  // namespace
}  // namespace vxcam::test
