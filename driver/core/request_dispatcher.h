#pragma once

#include <atomic>
#include <cstdint>

#include "core/device_extension.h"
#include "core/property_sets.h"
#include "core/request_queue.h"
#include "core/stream_formats.h"
#include "kernel/event.h"
#include "kernel/ntstatus.h"
#include "kernel/semaphore.h"
#include "kernel/system_thread.h"
#include "streamclass/ks.h"
#include "streamclass/stream_class.h"

namespace vxcam {

using Srb = sc::HW_STREAM_REQUEST_BLOCK;

// Per-camera request worker. The receive routine queues every request here; one worker
// thread takes them one at a time and runs the handler for each, so that all device and
// stream work of a camera is serialised on that thread. While the stream is paused, reads
// stay queued in arrival order and later requests are taken past them.
class RequestDispatcher {
public:
    explicit RequestDispatcher(DeviceExtension& extension);
    ~RequestDispatcher();
    RequestDispatcher(const RequestDispatcher&) = delete;
    RequestDispatcher& operator=(const RequestDispatcher&) = delete;

    // Starts the worker thread; its failure status when the thread cannot be created.
    NTSTATUS startWorker();

    // Queues a request for the worker and wakes it.
    NTSTATUS submit(Srb* srb);

    // Claims the one tear-down this dispatcher gets; false when one is already under way.
    bool claimTeardown();

    // Waits until the worker has run the tear-down handler and ended.
    void waitForWorkerEnd();

    // Completes every request still queued (after the worker has ended) as cancelled.
    void cancelQueued();

    // Completion of the current request: stores `status`, counts the request out of
    // `inFlight` and notifies the stream class. Returns `status`, or STATUS_UNSUCCESSFUL
    // without doing anything when there is no current request.
    NTSTATUS completeDevice(NTSTATUS status);
    NTSTATUS completeStream(NTSTATUS status);

    // True when the request the worker is running has been cancelled (worker thread).
    bool currentRequestCancelled() const;

    // Observation points for diagnostics and tests (any thread).
    int32_t queuedCount() const { return queue_.count(); }
    int32_t semaphoreCount() const { return requestSemaphore_.readState(); }
    uint64_t idleWakeups() const { return idleWakeups_.load(); }

private:
    using Handler = NTSTATUS (RequestDispatcher::*)(Srb&);
    static const Handler kStreamHandlers[sc::kLastStreamCommand + 1];
    static const Handler kDeviceHandlers[sc::kLastDeviceCommand - sc::kFirstDeviceCommand + 1];

    static void workerRoutine(void* context);
    void workerLoop();
    void dispatch(Srb& srb);
    bool holdReads() const;
    NTSTATUS completeCurrent(NTSTATUS status, bool asStream);
    void freeCurrentFormat();
    void releaseCamera();
    // The EEPROM command channel, created at initialisation when the option asks for it.
    void createCommandChannel(CameraDevice& camera);
    void destroyCommandChannel();
    // The camera's settings to its own settings key (stream close and tear-down; nothing
    // when the camera did not come up initialised).
    void saveDeviceSettings();
    // The camera's settings to `key`; the save's status (STATUS_UNSUCCESSFUL when a value
    // could not be written).
    NTSTATUS saveCameraSettings(const char* key);

    // Handlers that only complete.
    NTSTATUS completeSuccess(Srb& srb);
    NTSTATUS completeStreamSuccess(Srb& srb);
    NTSTATUS completeStreamNotImplemented(Srb& srb);

    // Device requests.
    NTSTATUS handleStreamInfo(Srb& srb);
    NTSTATUS handleOpenStream(Srb& srb);
    NTSTATUS handleIntersection(Srb& srb);
    NTSTATUS handleCloseStream(Srb& srb);
    NTSTATUS handleInitialize(Srb& srb);
    NTSTATUS handleInitializationComplete(Srb& srb);
    NTSTATUS handlePowerChange(Srb& srb);
    NTSTATUS handleTeardown(Srb& srb);
    NTSTATUS handleSurpriseRemoval(Srb& srb);

    // Stream requests.
    NTSTATUS handleRead(Srb& srb);
    NTSTATUS handleGetStreamState(Srb& srb);
    NTSTATUS handleSetStreamState(Srb& srb);
    NTSTATUS handleSetMasterClock(Srb& srb);
    NTSTATUS handleCloseMasterClock(Srb& srb);
    NTSTATUS handleSetDataFormat(Srb& srb);

    // Property requests (device: camera settings, motor, the standard video controls;
    // stream: allocator framing and dropped frames).
    NTSTATUS handleGetDeviceProperty(Srb& srb);
    NTSTATUS handleSetDeviceProperty(Srb& srb);
    NTSTATUS handleGetStreamProperty(Srb& srb);
    NTSTATUS getCameraSetting(CameraDevice& camera, sc::STREAM_PROPERTY_DESCRIPTOR& d);
    NTSTATUS setCameraSetting(CameraDevice& camera, sc::STREAM_PROPERTY_DESCRIPTOR& d);
    NTSTATUS getVideoControl(sc::STREAM_PROPERTY_DESCRIPTOR& d);
    NTSTATUS setVideoControl(sc::STREAM_PROPERTY_DESCRIPTOR& d);
    // Stops and starts capture with the current format, leaving the stream running.
    NTSTATUS restartCapture(CameraDevice& camera);
    // Makes the current format the built-in default when none is negotiated.
    void ensureFormat();

    // Read helpers.
    void deliverFrame(Srb& srb, CameraDevice& camera, const ks::KS_VIDEOINFOHEADER& format,
                      ks::KSSTREAM_HEADER& header);
    void markNoPicture(ks::KSSTREAM_HEADER& header);
    int64_t streamTime(Srb& srb);

    DeviceExtension& ext_;

    // Intake.
    ks::KS_VIDEOINFOHEADER* currentFormat_;
    RequestQueue queue_;
    Srb* current_ = nullptr;
    kernel::Semaphore requestSemaphore_;
    kernel::Event arrivalEvent_;

    // Stream bookkeeping.
    OfferedFormats offered_ = initialOfferedFormats();
    ks::KS_VIDEOINFOHEADER defaultFormat_{};
    sc::HANDLE masterClock_ = nullptr;
    ks::KSSTATE streamState_ = ks::KSSTATE_STOP;
    uint8_t openCount_ = 0;
    int64_t startTime_ = 0;
    int64_t lastPictureNumber_ = 0;
    int64_t lastDropCount_ = 0;
    int64_t reportedDropCount_ = 0;  // never decreases: two lost pictures a second are allowed
    bool restartOnRead_ = false;
    bool surpriseRemoved_ = false;
    bool initialised_ = false;  // settings were read: they may be saved at close and tear-down
    PropertySets propertySets_;

    // Worker life.
    kernel::ThreadHandle worker_;
    std::atomic<bool> workerStopped_{false};
    std::atomic<bool> stopWorker_{false};
    std::atomic<bool> teardownClaimed_{false};
    std::atomic<uint64_t> idleWakeups_{0};
};

// Stores `status`, counts the request out of `inFlight` and notifies the stream class, as a
// stream request or as a device request.
void finishRequest(DeviceExtension& extension, Srb& srb, NTSTATUS status, bool asStream);

// Completes a request that no handler will run, as a stream request when it names a stream
// and as a device request otherwise; a read first has its data marked empty.
void completeUnhandled(DeviceExtension& extension, Srb& srb, NTSTATUS status);

}  // namespace vxcam
