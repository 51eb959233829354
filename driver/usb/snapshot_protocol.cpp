// The snapshot button's protocol with an application, through the "SnapShotState" value of
// the camera's settings key, and the snapshot file a press (or the software trigger) writes.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/driver_memory.h"
#include "kernel/interlocked.h"
#include "kernel/kernel_file.h"
#include "kernel/system_time.h"
#include "registry/system_registry.h"
#include "usb/camera_device.h"

namespace vxcam {
namespace {

constexpr uint32_t kPollLimit = 200;
constexpr int64_t kPressedPollMs = 50;
constexpr int64_t kWrittenPollMs = 50;
constexpr int64_t kWaitingPollMs = 100;
constexpr uint16_t kSnapshotHeaderSize = 24;
constexpr int32_t kWideFrame = 640;

// The snapshot size an application is asked to make of a frame at least 640 wide.
void requestedSize(uint32_t setting, int32_t& width, int32_t& height) {
    switch (setting) {
        case 1: width = 800; height = 600; break;
        case 2: width = 1024; height = 768; break;
        case 3: width = 1280; height = 960; break;
        default: width = 640; height = 480; break;
    }
}

}  // namespace

void CameraDevice::readSnapshotState() {
    if (identity.settingsKeyPath[0] == '\0') {
        return;
    }
    uint32_t value = 0;
    const registry::QueryEntry entry{"SnapShotState", registry::QUERY_REQUIRED, registry::REG_DWORD,
                                     &value};
    if (ntSuccess(registry::queryRegistryValues(identity.settingsKeyPath, &entry, 1))) {
        snapshotState = value;  // a failed read leaves the state as it was
    }
}

void CameraDevice::protocolStep() {
    // The state is decided under the snapshot lock, which capture stop also takes to return
    // it to idle. A pause between polls is not slept here: the frame-processing thread keeps
    // taking frames and runs the next poll when it is due (snapshotPoll).
    int64_t pauseMs = 0;
    bool readAfterPause = false;
    bool stepAgain = false;
    {
        kernel::MutexLock lock(snapshotLock);
        const bool capturing = kernel::atomicLoad(&captureState) == kCaptureRunning;
        if (snapshotState == kSnapshotIdle && capturing) {
            storeSnapshotState(kSnapshotCapturing);
        }
        const bool pressed = (kernel::atomicLoad(&eventFlags) & kEventButton) != 0;
        switch (snapshotState) {
            case kSnapshotIdle:
                if (pressed) {
                    clearEvent(kEventButton);
                    storeSnapshotState(kSnapshotPressed);
                    stepAgain = true;
                }
                break;
            case kSnapshotPressed:
            case kSnapshotWaiting: {
                const bool waiting = snapshotState == kSnapshotWaiting;
                if (!waiting) {
                    readSnapshotState();
                }
                if (capturing) {
                    clearEvent(kEventButton);
                    snapshotPolls_ = 0;
                    storeSnapshotState(kSnapshotCapturing);
                } else if (snapshotPolls_++ >= kPollLimit) {
                    snapshotPolls_ = 0;
                    storeSnapshotState(kSnapshotIdle);
                } else {
                    pauseMs = waiting ? kWaitingPollMs : kPressedPollMs;
                    readAfterPause = waiting;
                    if (!waiting && snapshotState != kSnapshotPressed) {
                        snapshotPolls_ = 0;  // the application answered
                    }
                }
                break;
            }
            case kSnapshotCapturing:
                if (pressed) {
                    clearEvent(kEventButton);
                    kernel::atomicStore<uint8_t>(&softwareTrigger, 1);
                } else if (kernel::atomicLoad(&snapshotWritten) != 0) {
                    kernel::atomicStore<uint8_t>(&snapshotWritten, 0);
                    storeSnapshotState(kSnapshotWritten);
                    stepAgain = true;
                }
                break;
            case kSnapshotWritten:
                readSnapshotState();
                pauseMs = kWrittenPollMs;
                break;
            default:
                break;
        }
    }
    if (pauseMs > 0) {
        int64_t frequency = 0;
        const int64_t now = kernel::queryPerformanceCounter(&frequency);
        snapshotPollDue_ = now + pauseMs * frequency / 1000;
        snapshotReadOnPoll_ = readAfterPause;
    }
    if (stepAgain) {
        processingSemaphore.release();
    }
}

bool CameraDevice::snapshotPollPending() const { return snapshotPollDue_ != 0; }

int64_t CameraDevice::snapshotPollWait(int64_t now, int64_t frequency) const {
    if (snapshotPollDue_ == 0) {
        return -1;
    }
    const int64_t left = std::max<int64_t>(snapshotPollDue_ - now, 0);
    return left * kernel::kUnitsPerSecond / frequency;
}

void CameraDevice::snapshotPoll(int64_t now) {
    if (snapshotPollDue_ == 0 || now < snapshotPollDue_) {
        return;
    }
    snapshotPollDue_ = 0;
    if (snapshotReadOnPoll_) {
        snapshotReadOnPoll_ = false;
        kernel::MutexLock lock(snapshotLock);
        readSnapshotState();
    }
    protocolStep();
}

void CameraDevice::writeSnapshotFile(const uint8_t* frame, const ks::KS_VIDEOINFOHEADER& format) {
    kernel::atomicStore<uint8_t>(&softwareTrigger, 0);
    char name[sizeof "\\DosDevices\\C:\\" + kSnapshotFileNameMax];
    std::snprintf(name, sizeof name, "\\DosDevices\\C:\\%s", snapshotFileName);
    kernel::KernelFile file;
    if (snapshotFileName[0] == '\0' || !ntSuccess(file.createForWrite(name))) {
        return;  // no file: the protocol stays where it is
    }
    const ks::KS_BITMAPINFOHEADER& bmi = format.bmiHeader;
    int32_t wantWidth = bmi.biWidth;
    int32_t wantHeight = bmi.biHeight;
    if (bmi.biWidth >= kWideFrame) {
        requestedSize(settings[kSnapShotImageSize], wantWidth, wantHeight);
    }
    uint8_t header[kSnapshotHeaderSize] = {};
    const uint16_t headerSize = kSnapshotHeaderSize;
    std::memcpy(header, &headerSize, 2);
    header[2] = bmi.biBitCount == 24 ? 0 : 1;
    std::memcpy(header + 4, &bmi.biWidth, 4);
    std::memcpy(header + 8, &bmi.biHeight, 4);
    std::memcpy(header + 12, &bmi.biSizeImage, 4);
    std::memcpy(header + 16, &wantWidth, 4);
    std::memcpy(header + 20, &wantHeight, 4);
    const bool whole = ntSuccess(file.write(0, header, sizeof header)) &&
                       ntSuccess(file.write(kSnapshotHeaderSize, frame, bmi.biSizeImage));
    file.close();
    if (!whole) {
        return;  // a file cut short is not a snapshot: the protocol stays where it is
    }
    kernel::atomicStore<uint8_t>(&snapshotWritten, 1);
    processingSemaphore.release();
}

}  // namespace vxcam
