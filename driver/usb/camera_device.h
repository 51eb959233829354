#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/camera_settings.h"
#include "core/device_identification.h"
#include "core/instance_registry.h"
#include "effects/effect_module.h"
#include "imaging/bridge_register_port.h"
#include "imaging/frame_statistics.h"
#include "kernel/device_object.h"
#include "kernel/event.h"
#include "kernel/interlocked.h"
#include "kernel/mutex.h"
#include "kernel/ntstatus.h"
#include "kernel/pool.h"
#include "kernel/semaphore.h"
#include "kernel/spin_lock.h"
#include "kernel/system_thread.h"
#include "streamclass/ks.h"
#include "usb/frame_assembler.h"
#include "usb/transfer_slot.h"
#include "usb/irp.h"
#include "usb/pool_block.h"
#include "usb/urb.h"
#include "usb/usb_descriptors.h"

namespace vxcam {

struct DeviceExtension;
class CameraController;
class FramePipeline;

// One interface of the selected configuration: its descriptor (inside configDescriptors)
// and a copy of the interface information its last selection returned. The copy has room
// for the pipes of every alternate setting of the interface, so any later selection fits.
struct UsbInterfaceEntry {
    const usb::USB_INTERFACE_DESCRIPTOR* descriptor = nullptr;
    PoolBlock<usb::USBD_INTERFACE_INFORMATION> information;
    uint32_t pipeCapacity = 0;
};

// The camera: per-device state of the driver. Its first part is the USB side: descriptors,
// the selected configuration and interfaces, and every request the driver sends to the bus
// (all of them URBs to `lowerDevice`).
class CameraDevice final : public BridgeRegisterPort, private FrameCompletionSink {
public:
    // Pipes of interface 0, by index in its interface information.
    static constexpr uint32_t kIsoPipe = 0;        // compressed video
    static constexpr uint32_t kBulkPipe = 1;       // compressed video without isochronous bandwidth
    static constexpr uint32_t kInterruptPipe = 2;  // snapshot button events
    // Interfaces of a configuration the table holds; a configuration with more is refused.
    static constexpr uint32_t kMaxInterfaces = 4;
    static constexpr uint32_t kSyncAttempts = 3;
    static constexpr int64_t kSyncTimeout = -20'000'000;  // 2 s, relative
    static constexpr uint32_t kConfigurationTransferSize = 4096;
    static constexpr uint32_t kStreamingTransferSize = 0x8000;

    CameraDevice();
    ~CameraDevice() override;
    CameraDevice(const CameraDevice&) = delete;
    CameraDevice& operator=(const CameraDevice&) = delete;

    // ======== USB configuration and control requests ========

    // ---- State ----
    kernel::DEVICE_OBJECT* lowerDevice = nullptr;  // where URBs are sent
    usb::USB_DEVICE_DESCRIPTOR deviceDescriptor{};
    PoolBlock<usb::USB_CONFIGURATION_DESCRIPTOR> configDescriptors;  // configuration 0
    uint32_t configIndex = 0;  // always 0: only the first configuration is used
    uint32_t interfaceCount = 0;
    usb::USBD_CONFIGURATION_HANDLE configurationHandle = nullptr;
    std::array<UsbInterfaceEntry, kMaxInterfaces> interfaces;
    uint32_t useIsochronous = 1;  // 1: video through pipe 0; 0: through pipe 1 (interlocked)
    DeviceExtension* deviceExtension = nullptr;
    bool usbStarted = false;  // startUsb succeeded: the device can capture

    // ---- Operations ----

    // Sends a URB and waits for it (at most 2 s), retrying a device that does not respond up
    // to three attempts in all. Returns the request's status; STATUS_TIMEOUT when it did not
    // finish in time (it has then been cancelled and its completion awaited). STATUS_TIMEOUT
    // is success-class: use usbRequestSucceeded() to judge the result. Blocks; never call it
    // from a completion routine.
    NTSTATUS submitUrbSync(usb::URB* urb);

    NTSTATUS readDeviceDescriptor();
    NTSTATUS readConfigDescriptors();
    // STATUS_IO_DEVICE_ERROR when the device refuses the configuration.
    NTSTATUS selectConfiguration();
    // STATUS_UNSUCCESSFUL when the setting does not exist or the device refuses it.
    NTSTATUS selectAlternate(uint32_t alternate, uint32_t interfaceNumber);
    uint32_t countAlternates(uint32_t interfaceNumber) const;
    // Aborts (true) or resets (false) a pipe of the selected interface.
    NTSTATUS pipeRequest(uint32_t interfaceNumber, uint32_t pipe, bool abort);
    NTSTATUS getPipeInfo(uint32_t interfaceNumber, uint32_t pipe, usb::USBD_PIPE_INFORMATION* info) const;

    // BridgeRegisterPort. A run longer than one request carries is sent as several; a run
    // past the last register, and a read that returns fewer bytes than asked, fail.
    bool bridgeAccess(uint8_t code, uint32_t length, uint16_t firstRegister, uint8_t* buffer) override;

    // Asynchronous transfers on IRPs the caller allocated with lowerDevice's stack size + 1.
    // The completion routine is called on success, error and cancel. Return the status of
    // IofCallDriver, STATUS_INVALID_PARAMETER for missing arguments. They allocate nothing.
    NTSTATUS submitBulkOrInterrupt(kernel::IRP* irp, usb::URB* urb, const usb::USBD_PIPE_INFORMATION* pipe,
                                   bool in, void* buffer, kernel::MDL* mdl, uint32_t length,
                                   kernel::IO_COMPLETION_ROUTINE routine, void* context);
    // Packets = MaximumTransferSize / MaximumPacketSize, at most 255 and no more than
    // `bufferLength` holds. `urb` must have room for that many packets.
    NTSTATUS submitIsochronous(kernel::IRP* irp, usb::URB* urb, const usb::USBD_PIPE_INFORMATION* pipe,
                               bool in, void* buffer, kernel::MDL* mdl, uint32_t bufferLength,
                               kernel::IO_COMPLETION_ROUTINE routine, void* context);

    // Brings the USB side up: descriptors, configuration, alternate setting 0.
    NTSTATUS startUsb(DeviceExtension* extension, kernel::DEVICE_OBJECT* lower,
                      kernel::DEVICE_OBJECT* physical);

    // Selects the streaming alternate setting of interface 0 (transfers must have stopped):
    // from firstStreamingAlternate() downwards to the first the device accepts; reaching 0
    // means bulk video. Sets useIsochronous and returns the setting reached.
    uint32_t selectStreamingAlternate(bool bandwidthAuto, uint32_t usbBandWidth, uint32_t bridgeVariant);

    // ======== Identification, settings and instance ========

    DeviceIdentity identity;
    CameraSettings settings;
    ParameterTables tables{};
    PropertyDefaults propertyDefaults{};
    char snapshotFileName[kSnapshotFileNameMax] = {};
    uint32_t instance = 0;  // 0 until the instance is registered

    // ======== Capture: transfers in flight and frame assembly ========

    enum CaptureState : int32_t { kCaptureStopped = 0, kCapturePaused = 2, kCaptureRunning = 3 };
    // Bits of eventFlags; each is followed by one release of processingSemaphore.
    enum EventBit : int32_t {
        kEventFrameComplete = 1 << 0,
        kEventButton = 1 << 1,
        kEventResume = 1 << 2,
        kEventRestart = 1 << 3,
        kEventSettings = 1 << 4,
    };
    static constexpr uint32_t kVideoTransfers = 2;
    static constexpr uint32_t kIsoBufferSize = 32832;
    static constexpr uint32_t kBulkBufferSize = 1056;
    static constexpr uint32_t kBulkTransferSize = 1024;
    static constexpr uint32_t kButtonBufferSize = 8;
    static constexpr uint32_t kOutputBufferSize = 3'794'688;
    static constexpr uint32_t kOutputClearSize = 921'600;
    static constexpr uint32_t kWorkBufferSize = 619'085;
    // Failed completions ignored before a transfer stops, and the count that asks for a
    // restart of the pipe.
    static constexpr int32_t kErrorsBeforeStop = 5;
    static constexpr int32_t kErrorsBeforeRestart = 6;
    static constexpr int32_t kEpisodesBeforeBulk = 3;
    // How long stop, pause, removal and release wait for transfers to come back before they
    // cancel them, and again after cancelling, before giving up.
    static constexpr int64_t kDrainTimeoutMs = 2000;

    // Allocates the transfer slots and the frame slots (once; start of the device).
    NTSTATUS allocateCaptureResources();
    // The snapshot button's 1-byte interrupt transfer on pipe 2, counted in `outstanding`.
    NTSTATUS startButtonTransfer();

    // Starts the flow of frames for `format`. Creates the capture objects on first use.
    NTSTATUS startCapture(const ks::KS_VIDEOINFOHEADER* format);
    // Stops the flow; for power-down the alternate setting is kept and the button is not
    // re-armed. STATUS_UNSUCCESSFUL only when a transfer would not come back; capture has
    // stopped either way.
    NTSTATUS stopCapture(bool powerDown);
    // Stops the video transfers; frames already in slots stay.
    NTSTATUS pauseCapture();
    // Surprise removal: every transfer stopped, alternate setting 0. Its selection status.
    NTSTATUS abortCapture();
    // Frame-processing thread, event bit 3: resubmits the video transfers after errors,
    // on the bulk pipe once the isochronous one has failed too often.
    void restartAfterErrors();
    // Ends the frame-processing thread's use of the device and frees every capture object
    // and transfer. False when a transfer could not be brought back: the transfers, and with
    // them the device, must then stay allocated.
    bool releaseDevice();

    // The parser, for the completion routines (and tests that feed it directly).
    NTSTATUS feed(const uint8_t* bytes, uint32_t length) { return assembler.feed(bytes, length); }
    FrameSlot* acquireSlot(SlotUse use) { return assembler.acquireSlot(use); }
    FrameSlot* releaseSlot(SlotUse use) { return assembler.releaseSlot(use); }

    // Sets bits of eventFlags (interlocked) and releases processingSemaphore once.
    void signalEvent(int32_t bits);
    // Clears bits of eventFlags (interlocked).
    void clearEvent(int32_t bits);

    // ---- State ----
    FrameAssembler assembler{this};
    // The isochronous video transfers, then the bulk ones.
    std::array<TransferSlot, 2 * kVideoTransfers> videoSlots{};
    TransferSlot buttonSlot{};
    int32_t captureState = kCaptureStopped;  // interlocked
    int32_t errorRun = 0;                    // under the feed lock
    int32_t errorEpisodes = 0;               // under the feed lock
    int32_t eventFlags = 0;                  // interlocked
    int32_t framesSinceStart = 0;            // interlocked
    uint8_t poweredDown = 0;
    uint32_t streamingAlternate = 0;  // the alternate setting selected by the last start
    // The snapshot protocol's state, mirrored in "SnapShotState"; values other than these
    // (an application's own) are left alone.
    enum SnapshotState : uint32_t {
        kSnapshotIdle = 0,
        kSnapshotPressed = 1,    // pressed while no capture ran: the application may start one
        kSnapshotCapturing = 2,  // a press writes the next picture to the snapshot file
        kSnapshotWritten = 3,    // the file is written, until the application answers
        kSnapshotWaiting = 5,    // the application waits for capture to start
    };
    uint32_t snapshotState = kSnapshotIdle;  // under snapshotLock
    kernel::Mutex snapshotLock;
    uint8_t snapshotWritten = 0;  // interlocked: a snapshot file was written
    kernel::Semaphore processingSemaphore{0, 0x7FFFFFFF};
    kernel::Event frameReadyEvent{kernel::EventType::Notification};
    // Transfers in flight on the bus, button included (interlocked).
    int32_t outstandingTransfers = 0;

    // ---- Capture objects (created by startCapture, freed by releaseDevice) ----
    kernel::PoolPtr<CameraController> controller;
    kernel::PoolPtr<FramePipeline> pixelOutput;
    FrameStatistics statistics{};
    FrameStatistics readStatistics{};
    PoolBlock<uint8_t> outputBuffer;
    PoolBlock<uint8_t> workBuffer;

    // ======== Processing ========

    // The frame-processing thread gives no power-saving pulse while this is above 0
    // (interlocked). It starts at 1 and is released once, when initialisation is complete.
    int32_t busy = 1;
    bool processingReleased = false;
    // Serialises every use of the capture objects (controller, its bridge, sensor and
    // EEPROM models, the tuning tables they mirror): configuration and settings on the
    // request worker, per-frame work on the frame-processing thread. Never taken inside the
    // feed lock or a completion routine.
    kernel::Mutex modelLock;
    int32_t stopThread = 0;       // interlocked: the frame-processing thread is to end
    uint8_t processingGuard = 0;  // ProcessFrame and its state copy are under way
    uint8_t softwareTrigger = 0;
    const uint8_t* lastDestination = nullptr;  // the read buffer of the previous fetchFrame

    // Starts the frame-processing thread (once); its creation status.
    NTSTATUS startProcessingThread();
    // Ends the frame-processing thread and waits for it; nothing when it never started.
    void stopProcessingThread();
    bool processingThreadRunning() const { return processingThread_.valid(); }
    // After power-up: the thread re-arms the button transfer.
    void resumeProcessing() { signalEvent(kEventResume); }

    // Apply (true): the switches go to the controller and the pixel output at once; with
    // `deferred` the image controls follow on the frame-processing thread with the next
    // frame, otherwise they are stored in the tuning tables for the next start. Read back
    // (false): the settings from the tables. Worker thread.
    void applySettings(bool apply, bool deferred);
    // The request worker's writes of the settings record: under the model lock, where the
    // frame-processing thread reads it, and only for the store itself.
    void storeSetting(uint32_t id, uint32_t value);
    // The photo-frame file name (`length` characters) behind the path's prefix.
    void storeFrameName(const char* name, size_t length);
    // Changed settings wait for the frame-processing thread (not yet in the tables).
    bool settingsPending() const {
        return (kernel::atomicLoad(&eventFlags) & kEventSettings) != 0;
    }

    // Fills `destination` (the format's biSizeImage bytes) with the next picture. `duration`
    // is one frame time (100 ns units) and bounds each wait; `first` is the first read since
    // the stream started, which decodes two frames to fill the one-frame pipeline. Success
    // only when a new picture was written; otherwise the buffer holds no new picture
    // (blanked on a first read).
    NTSTATUS fetchFrame(uint8_t* destination, const ks::KS_VIDEOINFOHEADER* format,
                        int64_t duration, bool first);

    // The controller's frame rate in frames per second, 0.0 without a controller.
    double currentFrameRate();

    // Sends a motor command (command byte, step, value, unused) on the clock and data pins
    // of register 0x02: commands 0..8 and 10..15 as 4 bits, command 9 with a step of at
    // most 8 as 16 bits. STATUS_UNSUCCESSFUL for any other command, for pins outside 0..3,
    // and when a register access fails.
    NTSTATUS sendMotorCommand(const uint8_t (&command)[4], uint32_t clockPin, uint32_t dataPin);

    // One- and many-register writes through bridgeAccess.
    bool writeRegister(uint16_t reg, uint8_t value);
    // One register written through the controller's register model when the controller
    // exists, so that the model's copy stays what the bridge holds; straight to the bridge
    // otherwise. Takes modelLock; the Locked form is for callers that hold it.
    bool writeModelledRegister(uint16_t reg, uint8_t value);
    bool writeModelledRegisterLocked(uint16_t reg, uint8_t value);
    bool writeRegisters(uint16_t first, const uint8_t* values, uint32_t count);

    // ======== Picture effects ========

    // The camera's colour key for frame files: pure blue lets the picture through, every
    // other colour covers it.
    effects::KeyEntry frameKey{0, 0, 255, 0, 0};
    int32_t frameDefaultWeight = 255;

    // Loads the frame file named by "FrameFileName" into the effect module, waiting at most
    // effects::kOverlayWaitMs for the overlay mutex. STATUS_SUCCESS when loaded,
    // STATUS_UNSUCCESSFUL when the file is not a usable frame, STATUS_TIMEOUT when the module
    // stayed busy (nothing was changed).
    NTSTATUS loadFrameFile();

    // ======== Configuration for a format ========

    // Digital-zoom size table (index: width x height) and the decoded window.
    static constexpr uint32_t kSizeCount = 8;
    static constexpr std::array<std::array<uint32_t, 2>, kSizeCount> kSizes = {{
        {160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}, {800, 600}, {1024, 768}, {1280, 960}}};
    uint32_t sizeIndex = 4;
    uint32_t windowWidth = 640;
    uint32_t windowHeight = 480;

    // Hands the tuning tables to the capture objects, starts the controller and configures
    // window, frame rate and output for the format. `created`: the controller is new.
    NTSTATUS configureForFormat(const ks::KS_VIDEOINFOHEADER* format, bool created);
    // Reads the EEPROM's correction list and, with "DumpEEPROM" set, stores it as
    // "EEPROMData".
    void readEeprom(CameraController& control);
    // Digital zoom `zoom` (0: none) over the current size; `scaler` is handed to the pixel
    // output; `skipSensorWindow` leaves the sensor's window as it is.
    void setZoomWindow(uint32_t zoom, bool scaler, bool skipSensorWindow);

private:
    static void processingThreadRoutine(void* context);
    void processingLoop();
    // One wake of the thread: a completed frame, a resume, a restart, or else a protocol step.
    void handleEvents();
    void processCompletedFrame(int32_t events);
    // The image controls that differ from their table words, to the controller (event bit 4).
    void applyChangedSettings();
    void powerSavingPulse(uint32_t pauseMs);
    void blankPicture(uint8_t* destination, const ks::KS_VIDEOINFOHEADER& format) const;
    // The "Effect" setting on a delivered picture, under the overlay mutex; skipped when
    // the mutex does not come in time.
    void applyEffect(uint8_t* destination, const ks::KS_VIDEOINFOHEADER& format);

    kernel::ThreadHandle processingThread_;

    // FrameCompletionSink: a frame went complete (parser context).
    void frameCompleted(FrameSlot& slot) override;

    bool allocateTransferSlot(TransferSlot& slot, uint32_t bufferSize, bool isochronous);
    bool createCaptureObjects();
    NTSTATUS submitVideoTransfer(TransferSlot& slot);
    // Resets the video pipe in use and submits both transfers of its kind.
    NTSTATUS startVideoTransfers();
    static NTSTATUS videoTransferDone(kernel::DEVICE_OBJECT* device, kernel::IRP* irp, void* context);
    static NTSTATUS buttonTransferDone(kernel::DEVICE_OBJECT* device, kernel::IRP* irp, void* context);
    void videoCompleted(TransferSlot& slot);
    // Accounts for one completion and feeds its data; true when the transfer goes on.
    bool takeCompletion(TransferSlot& slot, bool* restart);
    // Waits for every transfer (button and video) to come back, cancelling those that do
    // not; false when one would not come back, or when `stopOnCancel` and the current
    // request was cancelled meanwhile.
    bool drainTransfers(bool stopOnCancel, int64_t pollMs);
    // Stop and removal: capture stopped, every transfer aborted and waited for, the snapshot
    // state back to 0. False when the wait was cut short or a transfer did not come back.
    bool stopTransfers();
    bool cancelRequested() const;
    // Changes captureState under the feed lock, so that no video send races a stop or pause.
    void setCaptureState(int32_t state);
    // Sets the state and its registry value, under snapshotLock.
    void writeSnapshotState(uint32_t state);
    // The same with snapshotLock held by the caller.
    void storeSnapshotState(uint32_t state);
    // "SnapShotState" read back (an application may have changed it); unchanged on failure.
    // snapshotLock held by the caller.
    void readSnapshotState();
    // One step of the snapshot protocol (frame-processing thread, no other event pending).
    // A state that waits for the application or for capture asks for its next poll
    // (snapshotPollDue_) instead of pausing the thread.
    void protocolStep();
    // The poll asked for, if any: true while one is waiting.
    bool snapshotPollPending() const;
    // 100 ns units until the poll is due at performance count `now` (0 when due), or -1 when
    // none waits.
    int64_t snapshotPollWait(int64_t now, int64_t frequency) const;
    // The poll, when it is due at `now`: the state read back if asked, then the next step.
    void snapshotPoll(int64_t now);
    // Writes the delivered picture with its header to the instance's snapshot file and
    // clears the software trigger; a file that cannot be created is skipped.
    void writeSnapshotFile(const uint8_t* frame, const ks::KS_VIDEOINFOHEADER& format);
    uint32_t snapshotPolls_ = 0;  // frame-processing thread: polls in states 1 and 5
    // Frame-processing thread: the performance count at which the protocol polls next (0:
    // none asked for), and whether that poll first reads the state back.
    int64_t snapshotPollDue_ = 0;
    bool snapshotReadOnPoll_ = false;

    NTSTATUS runStart(const ks::KS_VIDEOINFOHEADER* format);
    // The video pipe in use, and the transfers that go with it.
    uint32_t videoPipe() const;
    std::span<TransferSlot> videoSlotsInUse();
    // The first parked video transfer whose turn it is, or null.
    TransferSlot* parkedSuccessor();
    // Aborts the button pipe and the video pipe in use. Every video transfer is aborted,
    // however many are out: a lone one could otherwise wait for data for ever.
    void abortTransfers();
    void lockFeed();
    void unlockFeed();

    // Serialises the video completions, the parser and the video sends.
    kernel::SpinLock feedLock_;
    uintptr_t feedOwner_ = 0;        // thread holding feedLock_ (interlocked), 0 for none
    uint32_t nextTicket_ = 0;        // under feedLock_
    uint32_t nextFeed_ = 0;          // under feedLock_
    bool pendingSignal_ = false;     // under feedLock_: release processingSemaphore on unlock
    usb::USBD_PIPE_INFORMATION videoPipe_{};  // the video pipe of the current run

    // Synchronous requests go one at a time on this IRP.
    kernel::Mutex syncLock_;
    kernel::IrpPtr syncIrp_;

    bool registerRun(bool write, uint16_t firstRegister, uint32_t count, uint8_t* buffer);
    NTSTATUS readDescriptor(uint8_t type, uint8_t index, void* buffer, uint32_t length,
                            uint32_t* received);
    uint32_t maxPipesOfInterface(uint32_t interfaceNumber) const;
};

// True when a synchronous URB really succeeded: neither the request nor the URB failed and
// it did not time out or stay pending.
bool usbRequestSucceeded(NTSTATUS status, const usb::URB& urb);

}  // namespace vxcam
