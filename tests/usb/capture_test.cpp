// Capture on the simulated camera: transfers kept in flight, frames cut into slots, error
// recovery, and stop / pause / unplug while frames flow. The bytes come from a small
// stream generator of the test's own, delivered through the USB host, so that every frame
// can be compared with what was sent.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <ostream>
#include <random>
#include <thread>
#include <vector>

#include "core/settings_registry.h"
#include "imaging/camera_controller.h"
#include "usb_camera.h"

namespace vxcam::test {
namespace {

constexpr uint8_t kIsoEndpoint = 0x81;
constexpr uint8_t kBulkEndpoint = 0x82;
constexpr uint8_t kInterruptEndpoint = 0x83;
constexpr uint8_t kMarker[] = {0xFF, 0xFF, 0x00, 0xC4, 0xC4, 0x96};
constexpr size_t kHeader = 56;

// Frames as the bridge frames them: marker, 56-byte header, scan. Header k carries the
// frame number k in bytes 2..5; a slot completed at header k must hold header k-1, scan k
// and header k.
class StreamGenerator {
public:
    explicit StreamGenerator(uint32_t seed) : random_(seed) { appendHeader(0); }

    // Appends frame k (its scan and the header that closes it); returns its slot bytes.
    void appendFrame() {
        const uint32_t k = ++frames_;
        std::vector<uint8_t> slot(lastHeader_.begin(), lastHeader_.end());
        std::uniform_int_distribution<uint32_t> length(1500, 30000);
        std::uniform_int_distribution<int> byte(0, 0xFE);  // no FF: a scan never holds FF FF
        const uint32_t n = length(random_);
        for (uint32_t i = 0; i < n; ++i) {
            const auto b = uint8_t(byte(random_));
            bytes_.push_back(b);
            slot.push_back(b);
        }
        appendHeader(k);
        frameEnds_.push_back(bytes_.size());
        slot.insert(slot.end(), lastHeader_.begin(), lastHeader_.end());
        std::lock_guard lock(mutex_);
        expected_[k] = std::move(slot);
    }

    // The next `max` bytes not yet sent, up to what completes frame `lastFrame` (the parser
    // needs a few bytes past a header to accept it); empty when there is nothing to send.
    std::vector<uint8_t> take(size_t max, uint32_t lastFrame) {
        size_t end = bytes_.size();
        if (lastFrame >= 1 && lastFrame <= frameEnds_.size()) {
            end = std::min(end, frameEnds_[lastFrame - 1] + 12);
        }
        const size_t n = std::min(max, end > sent_ ? end - sent_ : 0);
        std::vector<uint8_t> out(bytes_.begin() + ptrdiff_t(sent_), bytes_.begin() + ptrdiff_t(sent_ + n));
        sent_ += n;
        return out;
    }
    bool done() const { return sent_ == bytes_.size(); }

    // The frame number a slot's closing header names.
    static uint32_t frameOf(const FrameSlot& slot) {
        const uint8_t* h = slot.data + slot.fill - kHeader;
        return uint32_t(h[2]) | uint32_t(h[3]) << 8 | uint32_t(h[4]) << 16 | uint32_t(h[5]) << 24;
    }
    bool matches(const FrameSlot& slot) {
        std::lock_guard lock(mutex_);
        auto it = expected_.find(frameOf(slot));
        return slot.fill >= 2 * kHeader && it != expected_.end() && it->second.size() == slot.fill &&
               std::equal(it->second.begin(), it->second.end(), slot.data);
    }

private:
    void appendHeader(uint32_t k) {
        lastHeader_.fill(0x10);
        for (int i = 0; i < 4; ++i) {
            lastHeader_[size_t(2 + i)] = uint8_t(k >> (8 * i));
        }
        bytes_.insert(bytes_.end(), std::begin(kMarker), std::end(kMarker));
        bytes_.insert(bytes_.end(), lastHeader_.begin(), lastHeader_.end());
    }

    std::mt19937 random_;
    std::vector<uint8_t> bytes_;
    size_t sent_ = 0;
    uint32_t frames_ = 0;
    std::vector<size_t> frameEnds_;  // where each frame's closing header ends
    std::array<uint8_t, kHeader> lastHeader_{};
    std::mutex mutex_;
    std::map<uint32_t, std::vector<uint8_t>> expected_;
};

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

// A started camera with its installed defaults, a thread that plays the bus (sending the
// generator's bytes to whichever video transfer waits) and one that plays the
// frame-processing thread (restarts after errors, takes every completed frame through
// processing and reading, and checks it against the generator).
class CaptureRig {
public:
    CaptureRig() {
        EXPECT_EQ(usb.start(), STATUS_SUCCESS);
        SettingsTarget target{device().settings, device().tables, device().propertyDefaults, usb.extension};
        EXPECT_EQ(readSensorDefaults(device().identity.sensorType, target), STATUS_SUCCESS);
    }
    ~CaptureRig() { stopThreads(); }

    CameraDevice& device() { return *usb.device; }

    void startThreads() {
        bus_ = std::thread([this] { playBus(); });
        frames_ = std::thread([this] { playFrameThread(); });
    }
    void stopThreads() {
        stop_ = true;
        if (bus_.joinable()) {
            bus_.join();
        }
        if (frames_.joinable()) {
            frames_.join();
        }
    }
    void addFrames(uint32_t n) {
        std::lock_guard lock(streamMutex_);
        for (uint32_t i = 0; i < n; ++i) {
            stream.appendFrame();
        }
    }
    bool waitForFrames(uint32_t n, int64_t ms = 10000) {
        for (int64_t waited = 0; received.load() < n && waited < ms; waited += 5) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return received.load() >= n;
    }
    bool waitForOutstanding(int32_t n, int64_t ms = 5000) {
        for (int64_t waited = 0; kernel::atomicLoad(&device().outstandingTransfers) != n && waited < ms;
             waited += 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return kernel::atomicLoad(&device().outstandingTransfers) == n;
    }

    UsbCamera usb;
    StreamGenerator stream{7};
    std::atomic<uint32_t> received{0};
    std::atomic<uint32_t> mismatched{0};
    std::atomic<uint32_t> restarts{0};
    std::atomic<uint32_t> lastFrame{0};  // the highest frame number received

private:
    void playBus() {
        // A frame the errors destroyed never arrives: after a quiet spell the bus lets the
        // next one through.
        uint32_t allowance = 1;
        uint32_t seen = 0;
        auto quietSince = std::chrono::steady_clock::now();
        while (!stop_) {
            if (lastFrame.load() != seen) {
                seen = lastFrame.load();
                allowance = 1;
                quietSince = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - quietSince > std::chrono::milliseconds(100)) {
                allowance += 1;
                quietSince = std::chrono::steady_clock::now();
            }
            const bool iso = device().useIsochronous != 0;
            const uint8_t endpoint = iso ? kIsoEndpoint : kBulkEndpoint;
            if (usb.host.waitingTransfers(endpoint) == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            std::vector<uint8_t> chunk;
            {
                std::lock_guard lock(streamMutex_);
                // One frame ahead of the consumer at most, so that no frame is overwritten
                // for want of a reader (the parser would rightly drop it).
                chunk = stream.take(iso ? 8 * 1023 : 1024, seen + allowance);
            }
            if (chunk.empty()) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            usb.host.deliver(endpoint, chunk);
        }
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
                    if (!stream.matches(*slot)) {
                        mismatched += 1;
                    }
                    lastFrame = std::max(lastFrame.load(), StreamGenerator::frameOf(*slot));
                    received += 1;
                    camera.releaseSlot(SlotUse::Processing);
                }
                while (camera.acquireSlot(SlotUse::Reading) != nullptr) {
                    camera.releaseSlot(SlotUse::Reading);
                }
            }
        }
    }

    std::mutex streamMutex_;
    std::atomic<bool> stop_{false};
    std::thread bus_;
    std::thread frames_;
};

TEST(Capture, StartKeepsTwoVideoTransfersAndTheButtonInFlight) {
    CaptureRig rig;
    const ks::KS_VIDEOINFOHEADER vga = format(640, 480, 12);
    ASSERT_EQ(rig.device().startCapture(&vga), STATUS_SUCCESS);
    EXPECT_EQ(rig.device().captureState, CameraDevice::kCaptureRunning);
    EXPECT_EQ(rig.device().useIsochronous, 1u);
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

TEST(Capture, EveryFrameSentArrivesByteExact) {
    CaptureRig rig;
    const ks::KS_VIDEOINFOHEADER vga = format(640, 480, 24);
    ASSERT_EQ(rig.device().startCapture(&vga), STATUS_SUCCESS);
    rig.addFrames(201);  // the last one only closes frame 200
    rig.startThreads();
    EXPECT_TRUE(rig.waitForFrames(200));
    rig.stopThreads();
    EXPECT_EQ(rig.received.load(), 200u);
    EXPECT_EQ(rig.lastFrame.load(), 200u);
    EXPECT_EQ(rig.mismatched.load(), 0u);
    EXPECT_EQ(rig.device().stopCapture(false), STATUS_SUCCESS);
}

// Halting the video endpoint fails every transfer until the pipe is reset: five failures
// stop one transfer, the sixth the other and asks for a restart, which resets the pipe and
// sends both again; the second restart of the run moves the video to the bulk pipe.
TEST(Capture, RepeatedErrorsRestartThePipeAndTheSecondRestartMovesToBulk) {
    CaptureRig rig;
    const ks::KS_VIDEOINFOHEADER qvga = format(320, 240, 12);
    ASSERT_EQ(rig.device().startCapture(&qvga), STATUS_SUCCESS);
    rig.addFrames(400);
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
    EXPECT_EQ(rig.device().useIsochronous, 0u) << "the second restart goes to the bulk pipe";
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
        rig.addFrames(300);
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
        InterruptionCase{"StopForPowerDown", [](CaptureRig& r) { return r.device().stopCapture(true); }, 0},
        InterruptionCase{"Pause", [](CaptureRig& r) { return r.device().pauseCapture(); }, 1},
        InterruptionCase{"SurpriseRemoval", [](CaptureRig& r) { return r.device().abortCapture(); }, 0},
        InterruptionCase{"Unplug",
                         [](CaptureRig& r) {
                             r.usb.host.unplug();
                             return STATUS_SUCCESS;
                         },
                         0}),
    [](const ::testing::TestParamInfo<InterruptionCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vxcam::test
