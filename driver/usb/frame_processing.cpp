// The frame-processing thread: per-frame control work on each completed frame, changed
// image settings handed to the controller, the video pipe restarted after errors, the
// button transfer re-armed after power-up, and the power-saving pulse of an idle bridge.
#include <algorithm>
#include <cstring>

#include "core/device_extension.h"
#include "core/driver_memory.h"
#include "imaging/camera_controller.h"
#include "kernel/interlocked.h"
#include "kernel/system_time.h"
#include "streamclass/stream_class.h"
#include "usb/camera_device.h"

namespace vxcam {
namespace {

constexpr int32_t kProcessingPriority = 16;
constexpr uint32_t kDefaultPulseWaitMs = 300;
constexpr uint32_t kDefaultPulsePauseMs = 1;
constexpr uint32_t kPowerSavingPulsed = 2;
constexpr int32_t kFramesBeforeProcessing = 2;
constexpr uint32_t kFrameOverhead = 112;
constexpr uint32_t kTrailerSize = FrameStatistics::kTrailerSize;
constexpr int64_t kResumeSettleMs = 5;
constexpr uint32_t kFlicker50Hz = 100;
constexpr uint32_t kFlicker60Hz = 120;

double scaled(uint32_t value) { return double(value) * 0.0001; }

}  // namespace

NTSTATUS CameraDevice::startProcessingThread() {
    if (processingThread_.valid()) {
        return STATUS_SUCCESS;
    }
    kernel::atomicStore<int32_t>(&stopThread, 0);
    return kernel::createSystemThread(&processingThread_, &processingThreadRoutine, this);
}

void CameraDevice::stopProcessingThread() {
    if (!processingThread_.valid()) {
        return;
    }
    kernel::atomicStore<int32_t>(&stopThread, 1);
    processingSemaphore.release();
    processingThread_.wait();
    processingThread_.close();
}

void CameraDevice::processingThreadRoutine(void* context) {
    static_cast<CameraDevice*>(context)->processingLoop();
}

void CameraDevice::processingLoop() {
    kernel::setCurrentThreadPriority(kProcessingPriority);
    int64_t frequency = 0;
    int64_t lastPulse = kernel::queryPerformanceCounter(&frequency);

    // The options were read at initialisation, before this thread was started.
    const DeviceExtension* ext = deviceExtension;
    const uint32_t waitMs = ext != nullptr ? ext->psMode2Interval1 : kDefaultPulseWaitMs;
    const uint32_t pauseMs = ext != nullptr ? ext->psMode2Interval2 : kDefaultPulsePauseMs;
    const int64_t pulsePeriod = ext != nullptr ? int64_t(ext->psMode2Interval1) * frequency / 100
                                               : 3 * frequency;
    const bool pulsed = ext != nullptr && ext->powerSavingMode == kPowerSavingPulsed;

    for (;;) {
        // The wait ends with an event, at the power-saving time-out, or when the snapshot
        // protocol's next poll is due: the protocol waits alongside the frames, never
        // instead of them.
        const int64_t pulseWait = pulsed ? int64_t(waitMs) * kernel::kUnitsPerMillisecond : -1;
        const int64_t pollWait = snapshotPollWait(kernel::queryPerformanceCounter(), frequency);
        const bool pulseBound = pulseWait >= 0 && (pollWait < 0 || pulseWait <= pollWait);
        int64_t timeout = -(pulseBound ? pulseWait : pollWait);
        const NTSTATUS waited =
            processingSemaphore.wait(pulseWait >= 0 || pollWait >= 0 ? &timeout : nullptr);
        if (kernel::atomicLoad(&stopThread) != 0) {
            break;
        }
        const bool timedOut = waited == STATUS_TIMEOUT;
        if (pulsed && kernel::atomicLoad(&busy) < 1 &&
            kernel::atomicLoad(&ext->powerState) == sc::PowerDeviceD0 &&
            kernel::atomicLoad(&captureState) == kCaptureStopped) {
            const int64_t now = kernel::queryPerformanceCounter();
            if ((timedOut && pulseBound) || now - lastPulse > pulsePeriod) {
                lastPulse = now;
                powerSavingPulse(pauseMs);
            }
        }
        if (!timedOut) {
            handleEvents();
        }
        snapshotPoll(kernel::queryPerformanceCounter());
    }
    kernel::atomicStore<int32_t>(&eventFlags, 0);
    kernel::atomicStore<int32_t>(&stopThread, 0);
}

void CameraDevice::handleEvents() {
    const int32_t events = kernel::atomicLoad(&eventFlags);
    if ((events & kEventFrameComplete) != 0) {
        processCompletedFrame(events);
    } else if ((events & kEventResume) != 0) {
        sleepMilliseconds(kResumeSettleMs);
        // Powered up again: button events count from here on. Power-down left the button
        // pipe idle; a transfer still out must not be sent twice.
        kernel::atomicStore<uint8_t>(&poweredDown, 0);
        if (kernel::atomicLoad(&buttonSlot.inFlight) == 0) {
            startButtonTransfer();
        }
        clearEvent(kEventResume);
    } else if ((events & kEventRestart) != 0) {
        restartAfterErrors();
        clearEvent(kEventRestart);
    } else if (!snapshotPollPending()) {
        // Settings alone wait for the next frame; the button is the snapshot protocol's,
        // which steps now unless it waits for its next poll.
        protocolStep();
    }
}

void CameraDevice::powerSavingPulse(uint32_t pauseMs) {
    kernel::MutexLock lock(modelLock);
    writeModelledRegisterLocked(0xF1, 0);
    sleepMilliseconds(pauseMs);
    writeModelledRegisterLocked(0xF1, 1);
}

void CameraDevice::processCompletedFrame(int32_t events) {
    // Cleared before the slot is looked at: a frame completing meanwhile signals again
    // rather than being lost with this event.
    clearEvent(kEventFrameComplete);
    kernel::MutexLock lock(modelLock);
    if ((events & kEventSettings) != 0 && controller) {
        clearEvent(kEventSettings);
        applyChangedSettings();
    }
    // The first frames of a run come before the exposure has settled: they are not processed.
    if (kernel::interlockedIncrement(&framesSinceStart) - 1 < kFramesBeforeProcessing) {
        return;
    }
    FrameSlot* slot = acquireSlot(SlotUse::Processing);
    if (slot == nullptr) {
        return;
    }
    if (slot->fill >= kFrameOverhead) {
        statistics.Parse({slot->data + slot->fill - kTrailerSize, kTrailerSize});
        // After a stop the bridge is powered down: no more control work on its frames.
        if (controller && processingGuard == 0 &&
            kernel::atomicLoad(&captureState) == kCaptureRunning) {
            processingGuard = 1;
            controller->ProcessFrame(int32_t(slot->fill + 2));
            slot->controllerState = controller->State().Words();
            processingGuard = 0;
        }
    }
    releaseSlot(SlotUse::Processing);
}

double CameraDevice::currentFrameRate() {
    kernel::MutexLock lock(modelLock);
    return controller ? controller->FrameRate() : 0.0;
}

// Each control whose setting differs from its table word goes to the controller; the word
// takes the new value only when the controller accepted it, so a refused value is tried
// again with the next change.
void CameraDevice::applyChangedSettings() {
    CameraController& control = *controller;
    AsicModel& bridge = *control.Bridge();
    const auto apply = [](uint32_t value, uint32_t& applied, auto&& set) {
        if (value != applied && set(value)) {
            applied = value;
        }
    };
    apply(settings[kBrightness], tables.asic[9], [&](uint32_t v) { return bridge.SetBrightness(int32_t(v)); });
    apply(settings[kContrast], tables.asic[10], [&](uint32_t v) { return control.SetContrast(scaled(v)); });
    apply(settings[kGamma], tables.asic[8], [&](uint32_t v) { return control.SetGamma(scaled(v)); });
    apply(settings[kHue], tables.asic[11], [&](uint32_t v) { return control.SetHue(scaled(v) - 180.0); });
    apply(settings[kSaturation], tables.asic[12], [&](uint32_t v) { return control.SetSaturation(scaled(v)); });
    apply(settings[kSharpness], tables.asic[31], [&](uint32_t v) { return control.SetSharpness(scaled(v)); });
    apply(settings[kUsbBandwidth], tables.asic[0], [&](uint32_t v) { return bridge.SetBandwidthIndex(int32_t(v)); });
    if (settings[kExposureAuto] != 0) {
        apply(settings[kExposure], tables.ae[4],
              [&](uint32_t v) { return control.Exposure().SetTarget(std::min(scaled(v), 255.0)); });
    }

    const bool autoWhite = tables.awb[0] != 0;
    uint32_t* gains = autoWhite ? &tables.asic[25] : &tables.awb[2];
    const uint32_t r = settings[kRGain];
    const uint32_t g = settings[kGGain];
    const uint32_t b = settings[kBGain];
    if (r != gains[0] || g != gains[1] || b != gains[2]) {
        const bool taken = autoWhite ? control.SetUserGains(scaled(r), scaled(g), scaled(b))
                                     : control.SetManualGains(scaled(r), scaled(g), scaled(b));
        if (taken) {
            gains[0] = r;
            gains[1] = g;
            gains[2] = b;
        }
    }

    const uint32_t indoor = settings[kInOutDoor];
    if (indoor <= 1 && tables.ae[1] <= 1 && indoor != tables.ae[1] &&
        control.Exposure().SetIndoor(indoor != 0)) {
        tables.ae[1] = indoor;
    }
    if (settings[kFlicker] <= 1) {
        const uint32_t hz = settings[kFlicker] == 0 ? kFlicker50Hz : kFlicker60Hz;
        if (control.Exposure().SetFlickerRate(int32_t(hz))) {
            tables.ae[2] = hz;
        }
    }
    apply(settings[kBackLightComp], tables.ae[25], [&](uint32_t v) { return control.Exposure().SetBacklight(v != 0); });
    apply(settings[kBwMode], tables.asic[33], [&](uint32_t v) { return bridge.SetMonochrome(v != 0 ? 1 : 0); });
}

}  // namespace vxcam
