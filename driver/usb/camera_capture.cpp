// The capture half of the camera device: the transfers kept in flight on the video pipe,
// their completion routines with error recovery, and capture start, pause, stop, removal
// and release. Frames are cut out of the byte stream by the FrameAssembler.
#include <algorithm>
#include <cstring>

#include "core/device_extension.h"
#include "core/driver_memory.h"
#include "core/request_dispatcher.h"
#include "imaging/camera_controller.h"
#include "imaging/frame_pipeline.h"
#include "kernel/interlocked.h"
#include "kernel/system_thread.h"
#include "registry/system_registry.h"
#include "usb/camera_device.h"
#include "usb/iso_packet_feed.h"

namespace vxcam {
namespace {

constexpr int64_t kStartPollMs = 5;
constexpr int64_t kStopPollMs = 50;
constexpr uint8_t kButtonPressed = 1;
constexpr uint32_t kPhotoFrameEffect = 254;

bool transferFailed(const kernel::IRP& irp, const usb::URB& urb) {
    return !ntSuccess(irp.IoStatus.Status) || !usb::usbdSuccess(urb.UrbHeader.Status);
}

// Sleeps `pollMs` at a time until `done()` or `timeoutMs` has passed; the result of done().
template <typename Done>
bool pollUntil(Done done, int64_t pollMs, int64_t timeoutMs) {
    for (int64_t waited = 0; !done(); waited += pollMs) {
        if (waited >= timeoutMs) {
            return done();
        }
        sleepMilliseconds(pollMs);
    }
    return true;
}

}  // namespace

CameraDevice::CameraDevice() = default;
CameraDevice::~CameraDevice() = default;

// ---- Resources ----

bool CameraDevice::allocateTransferSlot(TransferSlot& slot, uint32_t bufferSize, bool isochronous) {
    slot.device = this;
    slot.isochronous = isochronous;
    slot.bufferSize = bufferSize;
    if (!slot.irp && lowerDevice != nullptr) {
        slot.irp.reset(kernel::IoAllocateIrp(int8_t(lowerDevice->StackSize + 1)));
    }
    if (!slot.urb) {
        slot.urb = allocatePoolBlock<usb::URB>(usb::isochTransferUrbSize(usb::kMaxIsoPackets));
    }
    if (!slot.buffer) {
        slot.buffer = allocatePoolBlock<uint8_t>(bufferSize);
    }
    return slot.allocated();
}

NTSTATUS CameraDevice::allocateCaptureResources() {
    bool ok = true;
    for (uint32_t i = 0; i < videoSlots.size(); ++i) {
        const bool isochronous = i < kVideoTransfers;
        ok = allocateTransferSlot(videoSlots[i], isochronous ? kIsoBufferSize : kBulkBufferSize,
                                  isochronous) &&
             ok;
    }
    ok = allocateTransferSlot(buttonSlot, kButtonBufferSize, false) && ok;
    ok = assembler.allocate() && ok;
    return ok ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

bool CameraDevice::createCaptureObjects() {
    if (!controller) {
        controller = makePooled<CameraController>(*this, identity.sensorType, statistics);
    }
    if (!pixelOutput) {
        pixelOutput = makePooled<FramePipeline>(readStatistics);
    }
    if (!outputBuffer) {
        outputBuffer = allocatePoolBlock<uint8_t>(kOutputBufferSize);
    }
    if (!workBuffer) {
        workBuffer = allocatePoolBlock<uint8_t>(kWorkBufferSize);
    }
    return controller && pixelOutput && outputBuffer && workBuffer && assembler.allocated();
}

// ---- Events ----

void CameraDevice::signalEvent(int32_t bits) {
    kernel::interlockedOr(&eventFlags, bits);
    processingSemaphore.release();
}

void CameraDevice::clearEvent(int32_t bits) { kernel::interlockedAnd(&eventFlags, ~bits); }

void CameraDevice::frameCompleted(FrameSlot&) { signalEvent(kEventFrameComplete); }

bool CameraDevice::cancelRequested() const {
    if (deviceExtension == nullptr || kernel::atomicLoad(&deviceExtension->cancelSeen) == 0) {
        return false;
    }
    RequestDispatcher* dispatcher = deviceExtension->dispatcher;
    if (dispatcher == nullptr || !dispatcher->currentRequestCancelled()) {
        return false;
    }
    kernel::atomicStore<uint8_t>(&deviceExtension->cancelSeen, 0);
    return true;
}

void CameraDevice::writeSnapshotState(uint32_t state) {
    kernel::MutexLock lock(snapshotLock);
    storeSnapshotState(state);
}

void CameraDevice::storeSnapshotState(uint32_t state) {
    snapshotState = state;
    if (identity.settingsKeyPath[0] != '\0') {
        registry::writeRegistryValue(identity.settingsKeyPath, "SnapShotState", registry::REG_DWORD,
                                     &state, sizeof state);
    }
}

// ---- Button transfer ----

NTSTATUS CameraDevice::startButtonTransfer() {
    usb::USBD_PIPE_INFORMATION pipe{};
    if (!buttonSlot.allocated() || lowerDevice == nullptr ||
        !ntSuccess(getPipeInfo(0, kInterruptPipe, &pipe))) {
        return STATUS_UNSUCCESSFUL;
    }
    // Counted before it is sent: its completion may run before the call returns.
    kernel::interlockedIncrement(&outstandingTransfers);
    kernel::atomicStore<int32_t>(&buttonSlot.inFlight, 1);
    return submitBulkOrInterrupt(buttonSlot.irp.get(), buttonSlot.urb.get(), &pipe, true,
                                 buttonSlot.buffer.get(), nullptr, 1, &buttonTransferDone,
                                 &buttonSlot);
}

NTSTATUS CameraDevice::buttonTransferDone(kernel::DEVICE_OBJECT*, kernel::IRP* irp, void* context) {
    auto& slot = *static_cast<TransferSlot*>(context);
    CameraDevice& camera = *slot.device;
    kernel::atomicStore<int32_t>(&slot.inFlight, 0);
    uint8_t* data = slot.buffer.get();
    if (!transferFailed(*irp, *slot.urb) && kernel::atomicLoad(&camera.poweredDown) == 0 &&
        data[0] == kButtonPressed) {
        data[0] = 0;
        camera.signalEvent(kEventButton);
        camera.startButtonTransfer();
    }
    kernel::interlockedDecrement(&camera.outstandingTransfers);  // last touch of the camera
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// ---- Video transfers ----
//
// Both transfers' completions are serialised by the feed lock, and each submission carries
// an order number: a completion whose predecessor has not come back yet is parked and fed
// after it, so the parser sees the bytes in the order the transfers were sent. Submissions
// are made with the lock held, so that order numbers follow the order of the sends; a
// completion that runs inside such a send (the bus refused it at once) is recognised by the
// lock's owner and handled without taking the lock again, and its transfer stops.

NTSTATUS CameraDevice::submitVideoTransfer(TransferSlot& slot) {
    if (!slot.allocated() || lowerDevice == nullptr ||
        (kernel::atomicLoad(&useIsochronous) != 0 && videoPipe_.MaximumPacketSize == 0)) {
        return STATUS_INVALID_PARAMETER;
    }
    slot.ticket = nextTicket_++;
    slot.parked = false;
    kernel::interlockedIncrement(&outstandingTransfers);
    kernel::atomicStore<int32_t>(&slot.inFlight, 1);
    if (slot.isochronous) {
        return submitIsochronous(slot.irp.get(), slot.urb.get(), &videoPipe_, true,
                                 slot.buffer.get(), nullptr, slot.bufferSize, &videoTransferDone,
                                 &slot);
    }
    return submitBulkOrInterrupt(slot.irp.get(), slot.urb.get(), &videoPipe_, true,
                                 slot.buffer.get(), nullptr, kBulkTransferSize, &videoTransferDone,
                                 &slot);
}

uint32_t CameraDevice::videoPipe() const {
    return kernel::atomicLoad(&useIsochronous) != 0 ? kIsoPipe : kBulkPipe;
}

std::span<TransferSlot> CameraDevice::videoSlotsInUse() {
    const size_t first = kernel::atomicLoad(&useIsochronous) != 0 ? 0 : kVideoTransfers;
    return std::span<TransferSlot>(videoSlots).subspan(first, kVideoTransfers);
}

NTSTATUS CameraDevice::startVideoTransfers() {
    const uint32_t pipe = videoPipe();
    if (!ntSuccess(pipeRequest(0, pipe, false)) || !ntSuccess(getPipeInfo(0, pipe, &videoPipe_))) {
        return STATUS_UNSUCCESSFUL;
    }
    lockFeed();
    // Stop and pause change the state under this lock: either they come first and nothing is
    // sent, or they come after and abort what was.
    if (kernel::atomicLoad(&captureState) != kCaptureRunning) {
        unlockFeed();
        return STATUS_UNSUCCESSFUL;
    }
    nextFeed_ = nextTicket_;  // whatever is still out from an earlier run is not fed
    NTSTATUS status = STATUS_SUCCESS;
    for (TransferSlot& slot : videoSlotsInUse()) {
        status = submitVideoTransfer(slot);
        if (!ntSuccess(status)) {
            break;
        }
    }
    unlockFeed();
    return status;
}

void CameraDevice::lockFeed() {
    feedLock_.acquire();
    kernel::atomicStore(&feedOwner_, kernel::currentThreadId());
}

void CameraDevice::unlockFeed() {
    const bool signal = pendingSignal_;
    pendingSignal_ = false;
    kernel::atomicStore<uintptr_t>(&feedOwner_, 0);
    feedLock_.release();
    if (signal) {
        processingSemaphore.release();  // for the event bits set with the lock held
    }
}

NTSTATUS CameraDevice::videoTransferDone(kernel::DEVICE_OBJECT*, kernel::IRP*, void* context) {
    auto& slot = *static_cast<TransferSlot*>(context);
    slot.device->videoCompleted(slot);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

void CameraDevice::videoCompleted(TransferSlot& done) {
    // Inside one of our own sends, on this thread: the lock is already ours.
    const bool nested = kernel::atomicLoad(&feedOwner_) == kernel::currentThreadId();
    if (!nested) {
        lockFeed();
    }
    kernel::atomicStore<int32_t>(&done.inFlight, 0);
    uint32_t finished = 0;  // completions whose count in `outstanding` ends here
    bool restart = false;
    if (int32_t(done.ticket - nextFeed_) < 0) {
        finished = 1;  // sent in an earlier run: nothing to feed, not sent again
    } else if (done.ticket != nextFeed_) {
        done.parked = true;  // fed once the transfers sent before it have come back
    } else {
        for (TransferSlot* slot = &done; slot != nullptr; slot = parkedSuccessor()) {
            slot->parked = false;
            ++nextFeed_;
            ++finished;
            const bool goOn = takeCompletion(*slot, &restart);
            if (goOn && !nested && kernel::atomicLoad(&captureState) == int32_t(kCaptureRunning)) {
                submitVideoTransfer(*slot);
            }
        }
    }
    if (restart) {
        kernel::interlockedOr(&eventFlags, int32_t(kEventRestart));
        pendingSignal_ = true;
    }
    if (!nested) {
        unlockFeed();
    }
    // Last touch of the camera: once `outstanding` is 0 it may be freed. (A nested
    // completion runs inside a send whose caller still holds the camera.)
    kernel::interlockedAdd(&outstandingTransfers, -int32_t(finished));
}

TransferSlot* CameraDevice::parkedSuccessor() {
    for (TransferSlot& slot : videoSlots) {
        if (slot.parked && slot.ticket == nextFeed_) {
            return &slot;
        }
    }
    return nullptr;
}

bool CameraDevice::takeCompletion(TransferSlot& slot, bool* restart) {
    const bool isochronous = slot.isochronous;
    const kernel::IRP& irp = *slot.irp;
    usb::URB& urb = *slot.urb;
    if (transferFailed(irp, urb)) {
        errorRun += 1;
        if (errorRun >= kErrorsBeforeStop) {
            if (isochronous) {
                errorEpisodes += 1;
            }
            if (errorRun >= kErrorsBeforeRestart &&
                kernel::atomicLoad(&captureState) == int32_t(kCaptureRunning)) {
                *restart = true;
                errorRun = 0;
                assembler.clearCarry();
            }
            return false;  // this transfer stops
        }
    } else if (!isochronous || errorEpisodes == 0) {
        errorRun = 0;
    }
    if (kernel::atomicLoad(&captureState) != int32_t(kCaptureRunning)) {
        return false;
    }
    const uint8_t* buffer = slot.buffer.get();
    if (isochronous) {
        feedIsoPackets(urb.UrbIsochronousTransfer, buffer, slot.bufferSize, assembler);
    } else {
        const usb::URB_BULK_OR_INTERRUPT_TRANSFER& bulk = urb.UrbBulkOrInterruptTransfer;
        if (bulk.TransferBufferLength != 0 && usb::usbdSuccess(urb.UrbHeader.Status) &&
            bulk.TransferBufferLength <= slot.bufferSize) {
            assembler.feed(buffer, bulk.TransferBufferLength);
        }
    }
    return true;
}

// ---- Start, stop, pause, removal ----

NTSTATUS CameraDevice::startCapture(const ks::KS_VIDEOINFOHEADER* format) {
    kernel::interlockedIncrement(&busy);
    // A resume after power-up re-arms the button first; it is the frame thread's to finish,
    // and it does so without the model lock.
    pollUntil([&] { return (kernel::atomicLoad(&eventFlags) & kEventResume) == 0; }, kStartPollMs,
              kDrainTimeoutMs);
    NTSTATUS status;
    {
        kernel::MutexLock lock(modelLock);
        status = runStart(format);
    }
    kernel::interlockedDecrement(&busy);
    return status;
}

NTSTATUS CameraDevice::runStart(const ks::KS_VIDEOINFOHEADER* format) {
    const bool created = !controller;
    if (format == nullptr || !createCaptureObjects()) {
        return STATUS_UNSUCCESSFUL;
    }
    std::memset(outputBuffer.get(), 0, kOutputClearSize);

    pipeRequest(0, kInterruptPipe, true);
    if (!drainTransfers(true, kStartPollMs)) {
        return STATUS_UNSUCCESSFUL;
    }

    streamingAlternate = selectStreamingAlternate(settings[kUsbBandwidthAuto] != 0,
                                                  settings[kUsbBandwidth], identity.bridgeVariant);
    settings[kUsbBandwidth] = streamingAlternate;
    tables.asic[0] = streamingAlternate;

    NTSTATUS status = configureForFormat(format, created);
    if (!ntSuccess(status)) {
        return status;
    }
    // A frame file that cannot be loaded switches the overlay off; a busy module (another
    // camera drawing) leaves the setting and the frame loaded before.
    if (settings[kEffect] == kPhotoFrameEffect && loadFrameFile() == STATUS_UNSUCCESSFUL) {
        settings[kEffect] = 0;
    }
    status = startButtonTransfer();
    if (!ntSuccess(status)) {
        return status;
    }

    lockFeed();
    assembler.restart();
    errorEpisodes = 0;
    errorRun = 0;
    unlockFeed();
    kernel::atomicStore<int32_t>(&framesSinceStart, 0);

    // Running before the transfers go out, so that one completing at once is sent again.
    kernel::atomicStore<int32_t>(&captureState, kCaptureRunning);
    status = startVideoTransfers();
    if (!ntSuccess(status)) {
        kernel::atomicStore<int32_t>(&captureState, kCaptureStopped);
        return status;
    }
    controller->Bridge()->StreamOn();
    processingSemaphore.release();
    return STATUS_SUCCESS;
}

bool CameraDevice::drainTransfers(bool stopOnCancel, int64_t pollMs) {
    bool cancelled = false;
    auto drained = [&] {
        cancelled = cancelled || (stopOnCancel && cancelRequested());
        return cancelled || kernel::atomicLoad(&outstandingTransfers) == 0;
    };
    if (pollUntil(drained, pollMs, kDrainTimeoutMs)) {
        return !cancelled;
    }
    // Something did not come back although its pipe was aborted: cancel it outright.
    for (TransferSlot& slot : videoSlots) {
        if (kernel::atomicLoad(&slot.inFlight) != 0) {
            kernel::IoCancelIrp(slot.irp.get());
        }
    }
    if (kernel::atomicLoad(&buttonSlot.inFlight) != 0) {
        kernel::IoCancelIrp(buttonSlot.irp.get());
    }
    return pollUntil(drained, pollMs, kDrainTimeoutMs) && !cancelled;
}

void CameraDevice::abortTransfers() {
    pipeRequest(0, kInterruptPipe, true);
    pipeRequest(0, videoPipe(), true);
}

void CameraDevice::setCaptureState(int32_t state) {
    lockFeed();
    kernel::atomicStore<int32_t>(&captureState, state);
    unlockFeed();
}

bool CameraDevice::stopTransfers() {
    setCaptureState(kCaptureStopped);
    abortTransfers();
    kernel::atomicStore<int32_t>(&framesSinceStart, 0);
    writeSnapshotState(0);
    return drainTransfers(true, kStopPollMs);
}

NTSTATUS CameraDevice::stopCapture(bool powerDown) {
    kernel::atomicStore<uint8_t>(&poweredDown, powerDown ? 1 : 0);
    const bool drained = stopTransfers();
    kernel::atomicStore<uint32_t>(&useIsochronous, 1);
    if (controller) {
        kernel::MutexLock lock(modelLock);
        controller->Bridge()->StreamOff();
        controller->Shutdown(deviceExtension != nullptr && deviceExtension->powerSavingMode != 0);
    }
    if (!powerDown) {
        // The button is armed again where it can be; a camera that is gone (unplugged before
        // its removal is reported) refuses it, which does not undo the stop.
        selectAlternate(0, 0);
        startButtonTransfer();
    }
    return drained ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS CameraDevice::pauseCapture() {
    setCaptureState(kCapturePaused);
    pipeRequest(0, videoPipe(), true);
    return STATUS_SUCCESS;
}

NTSTATUS CameraDevice::abortCapture() {
    stopTransfers();
    return selectAlternate(0, 0);
}

void CameraDevice::restartAfterErrors() {
    // Both video transfers have stopped by the time a restart is asked for; wait for any
    // that is still on its way back rather than send an IRP twice.
    auto videoIdle = [&] {
        lockFeed();
        const bool idle = std::all_of(videoSlots.begin(), videoSlots.end(), [](TransferSlot& s) {
            return kernel::atomicLoad(&s.inFlight) == 0 && !s.parked;
        });
        unlockFeed();
        return idle;
    };
    auto stopped = [&] { return kernel::atomicLoad(&captureState) != int32_t(kCaptureRunning); };
    if (!pollUntil([&] { return stopped() || videoIdle(); }, kStartPollMs, kDrainTimeoutMs) ||
        stopped()) {
        return;
    }
    lockFeed();
    assembler.restart();
    if (errorEpisodes >= kEpisodesBeforeBulk) {
        errorEpisodes = 0;
        // From now on the video comes through the bulk pipe.
        kernel::atomicStore<uint32_t>(&useIsochronous, 0);
    }
    unlockFeed();
    if (!ntSuccess(startVideoTransfers())) {
        kernel::atomicStore<int32_t>(&captureState, kCaptureStopped);
    }
}

bool CameraDevice::releaseDevice() {
    // The thread first: it may restart transfers or drive the controller.
    stopProcessingThread();
    setCaptureState(kCaptureStopped);
    abortTransfers();
    if (!drainTransfers(false, kStopPollMs)) {
        return false;  // the transfers' IRPs, buffers and this device must stay
    }
    controller.reset();
    pixelOutput.reset();
    outputBuffer.reset();
    workBuffer.reset();
    videoSlots = {};
    buttonSlot = TransferSlot{};
    assembler.release();
    return true;
}

}  // namespace vxcam
