// Capture on the simulated camera: transfers kept in flight, frames cut into slots, error
// recovery, and stop / pause / unplug while frames flow. Every frame that lands in a slot
// is compared with the simulator's record of what it sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "core/settings_registry.h"
#include "imaging/camera_controller.h"
#include "sim/slot_hash.h"
#include "sim/statistics_header.h"
#include "usb_camera.h"

namespace vxcam::test {
namespace {

constexpr uint8_t kIsoEndpoint = 0x81;
constexpr uint8_t kBulkEndpoint = 0x82;
constexpr uint8_t kInterruptEndpoint = 0x83;
constexpr size_t kHeader = 56;

ks::KS_VIDEOINFOHEADER format(int32_t width, int32_t height, uint16_t bits) {
    ks::KS_VIDEOINFOHEADER f{};
    f.AvgTimePerFrame = 333'333;
    f.bmiHeader.biSize = sizeof(ks::KS_BITMAPINFOHEADER);
    f.bmiHeader.biWidth = width;
    f.bmiHeader.biHeight = height;
    f.bmiHeader.biBitCount = bits;
    f.bmiHeader.biSizeImage = uint32_t(width * height) * bits / 8;
    return f;
}

// A started camera with its installed defaults, the simulator sending as fast as the driver
// takes it (one picture compressed once and resent), and a thread that plays the
// frame-processing thread: it restarts after errors, takes every completed frame through
// processing and reading, and checks each against the simulator's record.
class CaptureRig {
public:
    CaptureRig() {
        EXPECT_EQ(usb.start(), STATUS_SUCCESS);
        SettingsTarget target{device().settings, device().tables, device().propertyDefaults,
                              usb.extension};
        EXPECT_EQ(readSensorDefaults(device().identity.sensorType, target), STATUS_SUCCESS);
        usb.camera.pictureStream().setPacing(sim::Pacing::AsFastAsTaken);
        usb.camera.pictureStream().setReplay(true);
    }
    ~CaptureRig() { stopThreads(); }

    CameraDevice& device() { return *usb.device; }

    void startThreads() {
        frames_ = std::thread([this] { playFrameThread(); });
    }
    void stopThreads() {
        stop_ = true;
        if (frames_.joinable()) {
            frames_.join();
        }
    }
    bool waitForFrames(uint32_t n, int64_t ms = 20000) {
        for (int64_t waited = 0; received.load() < n && waited < ms; waited += 5) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return received.load() >= n;
    }
    bool waitForOutstanding(int32_t n, int64_t ms = 5000) {
        for (int64_t waited = 0;
             kernel::atomicLoad(&device().outstandingTransfers) != n && waited < ms; waited += 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return kernel::atomicLoad(&device().outstandingTransfers) == n;
    }

    UsbCamera usb;
    std::atomic<uint32_t> received{0};
    std::atomic<uint32_t> exact{0};       // intact frames that matched the record
    std::atomic<uint32_t> mismatched{0};  // intact frames that did not
    std::atomic<uint32_t> restarts{0};
    std::atomic<uint32_t> firstFrame{0};  // sequence numbers received
    std::atomic<uint32_t> lastFrame{0};
    std::mutex seenMutex;
    std::vector<uint32_t> seen;

private:
    void check(const FrameSlot& slot) {
        received += 1;
        if (slot.fill < 2 * kHeader) {
            mismatched += 1;
            return;
        }
        const std::span<const uint8_t> bytes(slot.data, slot.fill);
        const uint32_t sequence = sim::StatisticsHeader::sequenceOf(bytes.last(kHeader));
        {
            std::lock_guard lock(seenMutex);
            seen.push_back(sequence);
        }
        if (firstFrame.load() == 0) {
            firstFrame = sequence;
        }
        lastFrame = std::max(lastFrame.load(), sequence);
        const std::optional<sim::FrameRecord> record =
            usb.camera.pictureStream().recordOf(sequence);
        if (!record || !record->intact) {
            return;  // a frame the stream's faults touched may come, but is not checked
        }
        const bool same = record->slotLength == slot.fill &&
                          record->slotHash == sim::SlotHash::of(bytes);
        (same ? exact : mismatched) += 1;
    }

    void playFrameThread() {
        CameraDevice& camera = device();
        while (!stop_) {
            int64_t timeout = kernel::relativeMilliseconds(20);
            if (camera.processingSemaphore.wait(&timeout) != STATUS_SUCCESS) {
                continue;
            }
            const int32_t flags = kernel::atomicLoad(&camera.eventFlags);
            if ((flags & CameraDevice::kEventRestart) != 0) {
                camera.restartAfterErrors();
                camera.clearEvent(CameraDevice::kEventRestart);
                restarts += 1;
            }
            if ((flags & CameraDevice::kEventFrameComplete) != 0) {
                camera.clearEvent(CameraDevice::kEventFrameComplete);
                while (FrameSlot* slot = camera.acquireSlot(SlotUse::Processing)) {
                    check(*slot);
                    camera.releaseSlot(SlotUse::Processing);
                }
                while (camera.acquireSlot(SlotUse::Reading) != nullptr) {
                    camera.releaseSlot(SlotUse::Reading);
                }
            }
        }
    }

    std::atomic<bool> stop_{false};
    std::thread frames_;
};

TEST(Capture, StartKeepsTwoVideoTransfersAndTheButtonInFlight) {
    CaptureRig rig;
    const ks::KS_VIDEOINFOHEADER vga = format(640, 480, 12);
    ASSERT_EQ(rig.device().startCapture(&vga), STATUS_SUCCESS);
    EXPECT_EQ(rig.device().captureState, CameraDevice::kCaptureRunning);
    EXPECT_EQ(kernel::atomicLoad(&rig.device().useIsochronous), 1u);
    EXPECT_EQ(rig.usb.camera.alternateSetting(), 8);  // automatic bandwidth: the last setting
    EXPECT_TRUE(rig.usb.host.waitForWaitingTransfers(kIsoEndpoint, 2, 2000));
    EXPECT_TRUE(rig.usb.host.waitForWaitingTransfers(kInterruptEndpoint, 1, 2000));
    EXPECT_EQ(kernel::atomicLoad(&rig.device().outstandingTransfers), 3);
    EXPECT_EQ(rig.usb.camera.registerValue(0x01) & 0x04, 0x04) << "video on";
    EXPECT_EQ(rig.device().windowWidth, 640u);
    EXPECT_EQ(rig.device().windowHeight, 480u);

    EXPECT_EQ(rig.device().stopCapture(false), STATUS_SUCCESS);
    EXPECT_EQ(rig.usb.camera.alternateSetting(), 0);
    EXPECT_EQ(rig.usb.camera.registerValue(0x01) & 0x04, 0) << "video off";
    EXPECT_TRUE(rig.waitForOutstanding(1)) << "only the re-armed button";
}

TEST(Capture, UnknownSizeDoesNotStart) {
    CaptureRig rig;
    const ks::KS_VIDEOINFOHEADER odd = format(88, 72, 24);
    EXPECT_EQ(rig.device().startCapture(&odd), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(rig.device().captureState, CameraDevice::kCaptureStopped);
}

// Ten thousand VGA frames checked byte-exact against the simulator's record. The simulator
// sends as fast as the transfers take it, faster than the consumer reads, so the parser
// overwrites frames nobody took yet: every frame sent whole is either received intact or one
// of those (the frame counter and the parser's drop counts count them), never merged with
// another, and never dropped for want of a slot: the one consumer holds one slot at a time.
TEST(Capture, TenThousandVgaFramesArriveByteExact) {
    constexpr uint32_t kFrames = 10000;
    CaptureRig rig;
    const ks::KS_VIDEOINFOHEADER vga = format(640, 480, 24);
    ASSERT_EQ(rig.device().startCapture(&vga), STATUS_SUCCESS);
    rig.startThreads();
    EXPECT_TRUE(rig.waitForFrames(kFrames, 300000));
    EXPECT_EQ(rig.device().stopCapture(false), STATUS_SUCCESS);
    rig.stopThreads();

    EXPECT_EQ(rig.mismatched.load(), 0u);
    const uint32_t completed = rig.device().assembler.frameCounter();
    const uint32_t overwritten = completed - rig.received.load();
    std::vector<uint32_t> seen;
    {
        std::lock_guard lock(rig.seenMutex);
        seen = rig.seen;
    }
    std::sort(seen.begin(), seen.end());
    uint32_t missing = 0;
    for (const sim::FrameRecord& r : rig.usb.camera.pictureStream().record()) {
        if (r.intact && r.complete && r.sequence >= rig.firstFrame.load() &&
            r.sequence <= rig.lastFrame.load() &&
            !std::binary_search(seen.begin(), seen.end(), r.sequence)) {
            ++missing;
        }
    }
    EXPECT_LE(missing, overwritten) << "frames sent whole and neither received nor overwritten";
    EXPECT_GE(rig.exact.load() + 10, kFrames) << "checked against the record";
    // A clean stream loses frames only to the consumer being slower than the camera.
    const FrameDrops drops = rig.device().assembler.drops();
    EXPECT_EQ(drops.oversized, 0u);
    EXPECT_EQ(drops.noSlot, 0u) << "a frame dropped while the consumer only passed a slot along";
    EXPECT_EQ(drops.restarted, 0u);
    EXPECT_LE(missing, drops.unprocessed);
}

// Halting the video endpoint fails every transfer until the pipe is reset: five failures
// stop one transfer, the sixth the other and asks for a restart, which resets the pipe and
// sends both again; the second restart of the run moves the video to the bulk pipe.
TEST(Capture, RepeatedErrorsRestartThePipeAndTheSecondRestartMovesToBulk) {
    CaptureRig rig;
    const ks::KS_VIDEOINFOHEADER qvga = format(320, 240, 12);
    ASSERT_EQ(rig.device().startCapture(&qvga), STATUS_SUCCESS);
    rig.startThreads();
    ASSERT_TRUE(rig.waitForFrames(10));

    for (uint32_t restart = 1; restart <= 2; ++restart) {
        SCOPED_TRACE(restart);
        ASSERT_TRUE(rig.usb.host.haltEndpoint(kIsoEndpoint));
        for (int i = 0; i < 2000 && rig.restarts.load() < restart; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(rig.restarts.load(), restart);
    }
    EXPECT_EQ(kernel::atomicLoad(&rig.device().useIsochronous), 0u)
        << "the second restart goes to the bulk pipe";
    EXPECT_EQ(rig.device().captureState, CameraDevice::kCaptureRunning);
    const uint32_t before = rig.received.load();
    EXPECT_TRUE(rig.waitForFrames(before + 10)) << "frames flow again, through the bulk pipe";
    rig.stopThreads();
    EXPECT_EQ(rig.mismatched.load(), 0u) << "frames cut by the errors are dropped, never merged";
    EXPECT_EQ(rig.device().stopCapture(false), STATUS_SUCCESS);
}

struct InterruptionCase {
    const char* name;
    NTSTATUS (*interrupt)(CaptureRig&);
    int32_t outstandingAfter;  // transfers left: the re-armed button after a stop
};

void PrintTo(const InterruptionCase& c, std::ostream* out) { *out << c.name; }

class CaptureInterruption : public ::testing::TestWithParam<InterruptionCase> {};

TEST_P(CaptureInterruption, EndsTheFlowWithoutHangOrLeak) {
    const kernel::PoolUsage poolBefore = kernel::poolUsage(kPoolTag);
    {
        CaptureRig rig;
        const ks::KS_VIDEOINFOHEADER vga = format(640, 480, 12);
        ASSERT_EQ(rig.device().startCapture(&vga), STATUS_SUCCESS);
        rig.startThreads();
        ASSERT_TRUE(rig.waitForFrames(5));
        GetParam().interrupt(rig);
        EXPECT_TRUE(rig.waitForOutstanding(GetParam().outstandingAfter));
        rig.stopThreads();
        EXPECT_EQ(rig.mismatched.load(), 0u);
        EXPECT_TRUE(rig.device().releaseDevice());
        EXPECT_EQ(kernel::atomicLoad(&rig.device().outstandingTransfers), 0);
    }
    EXPECT_EQ(kernel::poolUsage(kPoolTag).bytes, poolBefore.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Capture, CaptureInterruption,
    ::testing::Values(
        InterruptionCase{"Stop", [](CaptureRig& r) { return r.device().stopCapture(false); }, 1},
        InterruptionCase{"StopForPowerDown",
                         [](CaptureRig& r) { return r.device().stopCapture(true); }, 0},
        InterruptionCase{"Pause", [](CaptureRig& r) { return r.device().pauseCapture(); }, 1},
        InterruptionCase{"SurpriseRemoval", [](CaptureRig& r) { return r.device().abortCapture(); },
                         0},
        InterruptionCase{"Unplug",
                         [](CaptureRig& r) {
                             r.usb.host.unplug();
                             return STATUS_SUCCESS;
                         },
                         0}),
    [](const ::testing::TestParamInfo<InterruptionCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vxcam::test
