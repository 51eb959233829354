// The read path's side of capture: the next processed frame decoded into the caller's buffer.
#include <cstring>

#include "imaging/camera_controller.h"
#include "imaging/frame_pipeline.h"
#include "kernel/interlocked.h"
#include "sensors/sensor.h"
#include "usb/camera_device.h"

namespace vxcam {
namespace {

constexpr uint32_t kFrameOverhead = 112;
constexpr uint32_t kTrailerSize = FrameStatistics::kTrailerSize;
constexpr uint32_t kScanOffset = 533;  // the slot's bytes start here in the work buffer
constexpr int32_t kFramesBeforeReading = 4;
constexpr int32_t kIcmSettleFrames = 30;
constexpr uint32_t kWaitsFirst = 50;
constexpr uint32_t kWaitsSameBuffer = 2;
// A first read skips flagged frames and frames decoded while a new geometry is pending;
// this many at most, so that a stream of flagged frames cannot hold the read for ever.
constexpr uint32_t kFirstReadSkips = 8;
constexpr uint32_t kSkipOutputWord = 14;
constexpr uint32_t kBankRecordWord = 22;

}  // namespace

void CameraDevice::blankPicture(uint8_t* destination, const ks::KS_VIDEOINFOHEADER& format) const {
    const uint32_t size = format.bmiHeader.biSizeImage;
    if (format.bmiHeader.biBitCount == 12) {
        std::memset(destination, 0x00, size / 3 * 2);
        std::memset(destination + size / 3 * 2, 0x80, size - size / 3 * 2);
    } else {
        std::memset(destination, 0x00, size);
    }
}

NTSTATUS CameraDevice::fetchFrame(uint8_t* destination, const ks::KS_VIDEOINFOHEADER* format,
                                  int64_t duration, bool first) {
    if (!pixelOutput || !controller || !workBuffer || !outputBuffer || destination == nullptr ||
        format == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    const uint32_t size = format->bmiHeader.biSizeImage;
    if (first) {
        lastDestination = nullptr;
    }
    const bool sameDestination = destination == lastDestination;
    lastDestination = destination;
    const uint32_t passes = first ? 2 : 1;
    const uint32_t waits = !first && sameDestination ? kWaitsSameBuffer : kWaitsFirst;
    const int64_t waitTime = -(duration > 0 ? duration : 333'333);

    uint32_t skips = 0;
    bool written = false;
    for (uint32_t done = 0; done < passes;) {
        FrameSlot* slot = nullptr;
        for (uint32_t waited = 0;; ++waited) {
            slot = acquireSlot(SlotUse::Reading);
            if (slot != nullptr && slot->fill > kFrameOverhead &&
                kernel::atomicLoad(&framesSinceStart) >= kFramesBeforeReading) {
                break;
            }
            if (slot != nullptr) {
                releaseSlot(SlotUse::Reading);  // too early in the run, or empty: dropped
                slot = nullptr;
            }
            // No frame will come once capture has stopped (stop, removal, power-down).
            if (waited >= waits || kernel::atomicLoad(&captureState) != kCaptureRunning) {
                break;
            }
            frameReadyEvent.reset();
            int64_t timeout = waitTime;
            frameReadyEvent.wait(&timeout);
        }
        if (slot == nullptr) {
            if (first) {
                blankPicture(destination, *format);
            }
            return STATUS_UNSUCCESSFUL;
        }
        if (identity.sensorType == sensor_type::kICM105C &&
            kernel::atomicLoad(&framesSinceStart) < kIcmSettleFrames) {
            releaseSlot(SlotUse::Reading);
            blankPicture(destination, *format);
            return STATUS_UNSUCCESSFUL;
        }

        const uint32_t fill = slot->fill;
        const bool noOutput = !first && (slot->controllerState[kSkipOutputWord] & 0xFF) != 0;
        QuantBankTables bank;
        controller->CopyBankTables(slot->controllerState[kBankRecordWord], bank);
        readStatistics.Parse({slot->data + fill - kTrailerSize, kTrailerSize});
        std::memcpy(workBuffer.get() + kScanOffset, slot->data, fill);
        releaseSlot(SlotUse::Reading);  // the parser may reuse it while we decode

        // The pipeline converts the picture it decoded last time, then decodes this one.
        const bool converts = !noOutput && pixelOutput->LastDecodeSucceeded();
        pixelOutput->SetFrame(fill + 2, {workBuffer.get(), kWorkBufferSize},
                              {outputBuffer.get(), kOutputBufferSize}, {destination, size}, bank);
        pixelOutput->ProcessPicture(noOutput);
        written = converts;

        if (first && skips < kFirstReadSkips &&
            (readStatistics.overflow != 0 || pixelOutput->GeometryPending())) {
            ++skips;
            continue;
        }
        ++done;
    }
    if (written) {
        applyEffect(destination, *format);
    }
    if (written && kernel::atomicLoad(&softwareTrigger) != 0) {
        writeSnapshotFile(destination, *format);
    }
    return written ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

}  // namespace vxcam
