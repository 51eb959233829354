// The handlers the worker thread runs for each device and stream request. Each ends by
// completing the current request, except tear-down, which the receive routine completes
// once the worker has ended.
#include <algorithm>
#include <cstring>

#include "core/command_channel.h"
#include "core/driver_entry.h"
#include "core/driver_memory.h"
#include "core/instance_registry.h"
#include "core/request_dispatcher.h"
#include "core/settings_registry.h"
#include "core/stream_formats.h"
#include "core/stream_headers.h"
#include "kernel/interlocked.h"
#include "kernel/pool.h"
#include "kernel/system_time.h"
#include "imaging/camera_controller.h"
#include "kernel/wdm_version.h"
#include "streamclass/stream_descriptor.h"
#include "usb/camera_device.h"

namespace vxcam {
namespace {

constexpr uint32_t kPsMode2Interval1Default = 300;
constexpr uint32_t kPsMode2Interval2Default = 1;
constexpr uint8_t kMaxOpenCount = 1;
constexpr int64_t kDefaultFrameDuration = 333'333;  // 30 frames a second, 100 ns units
constexpr int64_t kPacingSlack = 166'667;           // how early a picture may be stamped

// Bridge registers 0x01 (power, LED) and 0x02 (GPIO) as the LED set-up wants them.
struct LedSetup {
    uint8_t reg01;
    uint8_t reg02;
};

LedSetup ledSetup(const CameraDevice& camera) {
    const bool ledOnPin2 = camera.identity.bridgeVariant == 1 || camera.identity.bridgeVariant == 3;
    LedSetup setup{0x29, uint8_t(ledOnPin2 ? 0x74 : 0x70)};
    if (camera.settings[kAuxLedMode] != 0) {
        switch (ledOnPin2 ? camera.tables.asc[9] : camera.tables.asc[4]) {
            case 0:
                setup.reg01 = 0x21;
                break;
            case 3:
                setup.reg02 = 0x70;
                break;
            default:
                break;
        }
    }
    return setup;
}

// Runs `write` with the frame-processing thread held off.
template <typename Write>
void withProcessingHeld(CameraDevice& camera, Write write) {
    kernel::interlockedIncrement(&camera.busy);
    write();
    kernel::interlockedDecrement(&camera.busy);
}

bool platformForcesInitialisation() {
    return kernel::ioIsWdmVersionAvailable(1, 0x20) || kernel::ioIsWdmVersionAvailable(1, 0x10);
}

}  // namespace

using D = RequestDispatcher;

const D::Handler D::kStreamHandlers[] = {
    &D::handleRead,                    // SRB_READ_DATA
    &D::completeStreamSuccess,         // SRB_WRITE_DATA
    &D::handleGetStreamState,          // SRB_GET_STREAM_STATE
    &D::handleSetStreamState,          // SRB_SET_STREAM_STATE
    &D::completeStreamSuccess,         // SRB_SET_STREAM_PROPERTY
    &D::handleGetStreamProperty,       // SRB_GET_STREAM_PROPERTY
    &D::handleSetMasterClock,          // SRB_OPEN_MASTER_CLOCK
    &D::handleSetMasterClock,          // SRB_INDICATE_MASTER_CLOCK
    &D::completeStreamSuccess,         // SRB_UNKNOWN_STREAM_COMMAND
    &D::completeStreamSuccess,         // SRB_SET_STREAM_RATE
    &D::completeStreamSuccess,         // SRB_PROPOSE_DATA_FORMAT
    &D::handleCloseMasterClock,        // SRB_CLOSE_MASTER_CLOCK
    &D::completeStreamSuccess,         // SRB_PROPOSE_STREAM_RATE
    &D::handleSetDataFormat,           // SRB_SET_DATA_FORMAT
    &D::completeStreamNotImplemented,  // SRB_GET_DATA_FORMAT
    &D::completeStreamSuccess,         // SRB_BEGIN_FLUSH
    &D::completeStreamSuccess,         // SRB_END_FLUSH
};

const D::Handler D::kDeviceHandlers[] = {
    &D::handleStreamInfo,              // SRB_GET_STREAM_INFO
    &D::handleOpenStream,              // SRB_OPEN_STREAM
    &D::handleCloseStream,             // SRB_CLOSE_STREAM
    &D::completeSuccess,               // SRB_OPEN_DEVICE_INSTANCE
    &D::completeSuccess,               // SRB_CLOSE_DEVICE_INSTANCE
    &D::handleGetDeviceProperty,       // SRB_GET_DEVICE_PROPERTY
    &D::handleSetDeviceProperty,       // SRB_SET_DEVICE_PROPERTY
    &D::handleInitialize,              // SRB_INITIALIZE_DEVICE
    &D::handlePowerChange,             // SRB_CHANGE_POWER_STATE
    &D::handleTeardown,                // SRB_UNINITIALIZE_DEVICE
    &D::completeSuccess,               // SRB_UNKNOWN_DEVICE_COMMAND
    &D::completeSuccess,               // SRB_PAGING_OUT_DRIVER
    &D::handleIntersection,            // SRB_GET_DATA_INTERSECTION
    &D::handleInitializationComplete,  // SRB_INITIALIZATION_COMPLETE
    &D::handleSurpriseRemoval,         // SRB_SURPRISE_REMOVAL
};

NTSTATUS D::completeSuccess(Srb&) { return completeDevice(STATUS_SUCCESS); }
NTSTATUS D::completeStreamSuccess(Srb&) { return completeStream(STATUS_SUCCESS); }
NTSTATUS D::completeStreamNotImplemented(Srb&) { return completeStream(STATUS_NOT_IMPLEMENTED); }

// ---------------------------------------------------------------------------------------
// Device requests

NTSTATUS D::handleInitialize(Srb& srb) {
    kernel::PoolPtr<CameraDevice> created = makePooled<CameraDevice>();
    if (!created) {
        return completeDevice(STATUS_UNSUCCESSFUL);
    }
    ext_.camera = created.release();  // owned through the extension until tear-down
    CameraDevice& camera = *ext_.camera;

    // The defaults and the descriptor size are stored before the device is started, so that
    // a camera that comes up half-initialised still has them.
    ext_.apInterfaceEnable = 0;
    ext_.powerState = sc::PowerDeviceD0;
    ext_.powerSavingMode = 0;
    ext_.psMode2Interval1 = kPsMode2Interval1Default;
    ext_.psMode2Interval2 = kPsMode2Interval2Default;
    ext_.dumpEeprom = 0;
    sc::PORT_CONFIGURATION_INFORMATION* config = srb.CommandData.ConfigInfo;
    if (config != nullptr) {
        config->StreamDescriptorSize = sc::kStreamDescriptorSize;
    }

    initialised_ = false;
    NTSTATUS status =
        config == nullptr ? STATUS_UNSUCCESSFUL
                          : camera.startUsb(&ext_, config->PhysicalDeviceObject,
                                            config->RealPhysicalDeviceObject);
    if (ntSuccess(status)) {
        SettingsTarget target{camera.settings, camera.tables, camera.propertyDefaults, ext_};
        status = readSensorDefaults(camera.identity.sensorType, target);
        if (ntSuccess(status)) {
            propertySets_.refreshDefaults(camera.propertyDefaults);
            // A camera's first start finds no settings of its own: the defaults stay.
            loadSettings(camera.identity.settingsKeyPath, target);
            offered_ = chooseFormats(camera.settings[kImageFormatControl]);
            camera.instance = registerInstance(camera.identity.settingsKeyPath,
                                               camera.snapshotFileName);
            initialised_ = true;
        }
    }
    if (!camera.identity.hardwareRecognised) {
        initialised_ = false;
        status = STATUS_UNSUCCESSFUL;
    }
    if (platformForcesInitialisation()) {
        // Platforms of this version bring the device up whatever failed; it then runs
        // without saving settings, and every later handler copes with what is missing.
        status = STATUS_SUCCESS;
    }
    ext_.commandChannel = nullptr;
    if (ext_.apInterfaceEnable != 0) {
        createCommandChannel(camera);
    }
    return completeDevice(status);
}

NTSTATUS D::handleInitializationComplete(Srb&) {
    CameraDevice* camera = ext_.camera;
    if (camera == nullptr) {
        return completeDevice(STATUS_SUCCESS);
    }
    LedSetup led = ledSetup(*camera);
    const uint8_t power[2] = {led.reg01, led.reg02};
    camera->writeRegisters(0x01, power, 2);
    camera->writeRegister(0xF1, ext_.powerSavingMode != 0 ? 1 : 0);
    if (ext_.motorCtrlEnable != 0) {
        const uint8_t home[4] = {9, 8, 0, 0};
        camera->sendMotorCommand(home, ext_.motorCtrlSclGpio, ext_.motorCtrlSdaGpio);
    }
    const NTSTATUS status = camera->startProcessingThread();
    if (!camera->processingReleased) {
        camera->processingReleased = true;
        kernel::interlockedDecrement(&camera->busy);
    }
    return completeDevice(status);
}

NTSTATUS D::handleStreamInfo(Srb& srb) {
    FormatResult result = copyStreamDescriptor(offered_, propertySets_.tables(),
                                               srb.CommandData.StreamDescriptor,
                                               srb.NumberOfBytesToTransfer);
    srb.ActualBytesTransferred = result.bytesWritten;
    return completeDevice(result.status);
}

NTSTATUS D::handleOpenStream(Srb& srb) {
    sc::HW_STREAM_OBJECT* stream = srb.StreamObject;
    if (stream == nullptr || stream->StreamNumber >= 1 || openCount_ >= kMaxOpenCount) {
        return completeDevice(STATUS_INVALID_PARAMETER);
    }
    OpenFormatMatch match = matchOpenFormat(offered_, srb.CommandData.OpenFormat);
    if (match.status == STATUS_INVALID_PARAMETER) {
        return completeDevice(STATUS_INVALID_PARAMETER);
    }
    if (match.status == STATUS_SUCCESS) {
        if (currentFormat_ != nullptr && currentFormat_ != &defaultFormat_) {
            return completeDevice(STATUS_INVALID_PARAMETER);
        }
        void* copy = kernel::allocatePoolWithTag(kernel::PoolType::NonPaged, match.videoInfoSize,
                                                 kPoolTag);
        if (copy == nullptr) {
            return completeDevice(STATUS_INSUFFICIENT_RESOURCES);
        }
        std::memcpy(copy, match.videoInfo, match.videoInfoSize);
        currentFormat_ = static_cast<ks::KS_VIDEOINFOHEADER*>(copy);
    }
    // An unmatched format opens the stream without a negotiated format.
    stream->ReceiveDataPacket = &receivePacket;
    stream->ReceiveControlPacket = &receivePacket;
    stream->Dma = 0;
    stream->Pio = 1;
    stream->StreamHeaderMediaSpecific = kStreamHeaderMediaSpecific;
    stream->StreamHeaderWorkspace = 0;
    stream->HwClockObject.HwClockFunction = nullptr;
    stream->HwClockObject.ClockSupportFlags = 0;
    ++openCount_;
    return completeDevice(STATUS_SUCCESS);
}

NTSTATUS D::handleIntersection(Srb& srb) {
    if (!initialised_) {
        return completeDevice(STATUS_UNSUCCESSFUL);
    }
    if (srb.CommandData.IntersectInfo == nullptr) {
        return completeDevice(STATUS_INVALID_PARAMETER);
    }
    FormatResult result = intersectDataRange(offered_, *srb.CommandData.IntersectInfo);
    srb.ActualBytesTransferred = result.bytesWritten;
    return completeDevice(result.status);
}

NTSTATUS D::handleCloseStream(Srb& srb) {
    sc::HW_STREAM_OBJECT* stream = srb.StreamObject;
    if (stream == nullptr || stream->StreamNumber >= 1 || openCount_ < kMaxOpenCount) {
        return completeDevice(STATUS_INVALID_PARAMETER);
    }
    // Back to the built-in format: a later open starts from "nothing negotiated".
    freeCurrentFormat();
    currentFormat_ = &defaultFormat_;
    --openCount_;
    masterClock_ = nullptr;
    saveDeviceSettings();
    return completeDevice(STATUS_SUCCESS);
}

NTSTATUS D::handlePowerChange(Srb& srb) {
    auto state = static_cast<uint32_t>(srb.CommandData.DeviceState);
    if (state == ext_.powerState) {
        return completeDevice(STATUS_SUCCESS);
    }
    kernel::atomicStore(&ext_.powerState, state);  // the frame thread reads it
    CameraDevice* camera = ext_.camera;
    const bool running = streamState_ == ks::KSSTATE_RUN;
    if (state == sc::PowerDeviceD0 && camera != nullptr) {
        if (!running) {
            camera->resumeProcessing();
        }
        withProcessingHeld(*camera, [&] {
            camera->writeModelledRegister(0xF1, 0);
            camera->writeModelledRegister(0x02, ledSetup(*camera).reg02);
            if (!restartOnRead_ && !running) {
                camera->writeModelledRegister(0xF1, ext_.powerSavingMode != 0 ? 1 : 0);
            }
        });
    } else if (state == sc::PowerDeviceD3) {
        if (running) {
            restartOnRead_ = true;
        }
        if (camera != nullptr) {
            withProcessingHeld(*camera, [&] {
                camera->stopCapture(true);
                camera->writeModelledRegister(0xF1, 0);
                camera->writeModelledRegister(0x02, 0x70);
                camera->writeModelledRegister(0xF1, 1);
            });
        }
    }
    return completeDevice(STATUS_SUCCESS);
}

void D::saveDeviceSettings() {
    if (initialised_ && ext_.camera != nullptr) {
        saveCameraSettings(ext_.camera->identity.settingsKeyPath);
    }
}

NTSTATUS D::saveCameraSettings(const char* key) {
    if (ext_.camera == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    CameraDevice& camera = *ext_.camera;
    kernel::MutexLock lock(camera.modelLock);
    double exposure = 0.0;
    const double* current = nullptr;
    if (camera.controller) {
        exposure = double(camera.controller->Exposure().Values().manualExposure);
        current = &exposure;
    }
    SettingsTarget target{camera.settings, camera.tables, camera.propertyDefaults, ext_};
    return saveSettings(key, target, current, camera.settingsPending());
}

void D::releaseCamera() {
    CameraDevice* camera = ext_.camera;
    if (camera == nullptr) {
        return;
    }
    ext_.camera = nullptr;
    if (!camera->releaseDevice()) {
        // A transfer never came back, even cancelled: its IRP still names this camera, so
        // the camera is left allocated rather than freed under it.
        return;
    }
    kernel::PoolPtr<CameraDevice>{camera}.reset();
}

void D::createCommandChannel(CameraDevice& camera) {
    // Without its channel the camera still comes up; the tool's commands then stay waiting.
    kernel::PoolPtr<CommandChannel> channel = makePooled<CommandChannel>(
        camera, camera.modelLock, camera.identity.settingsKeyPath, camera.identity.sensorType);
    if (channel && ntSuccess(channel->start())) {
        ext_.commandChannel = channel.release();  // owned through the extension until tear-down
    }
}

void D::destroyCommandChannel() {
    CommandChannel* channel = ext_.commandChannel;
    ext_.commandChannel = nullptr;
    kernel::PoolPtr<CommandChannel>{channel}.reset();  // stops its thread first
}

NTSTATUS D::handleTeardown(Srb&) {
    destroyCommandChannel();
    if (CameraDevice* camera = ext_.camera) {
        if (kernel::atomicLoad(&camera->outstandingTransfers) > 0) {
            camera->abortCapture();
        }
        saveDeviceSettings();
        unregisterInstance(camera->instance, camera->identity.settingsKeyPath);
        camera->instance = 0;
        releaseCamera();
    }
    stopWorker_.store(true);
    requestSemaphore_.release(1);
    return STATUS_SUCCESS;
}

NTSTATUS D::handleSurpriseRemoval(Srb&) {
    streamState_ = ks::KSSTATE_STOP;
    surpriseRemoved_ = true;
    if (ext_.camera != nullptr) {
        ext_.camera->abortCapture();
    }
    return completeDevice(STATUS_SUCCESS);
}

// ---------------------------------------------------------------------------------------
// Stream requests

NTSTATUS D::handleRead(Srb& srb) {
    if (ext_.apInterfaceEnable != 0) {
        return completeStream(STATUS_UNSUCCESSFUL);
    }
    CameraDevice* camera = ext_.camera;
    if (restartOnRead_ && ext_.powerState == sc::PowerDeviceD0) {
        // Powered down while running: capture starts again with this read. A failed start
        // leaves the stream running without frames; its reads come back empty.
        restartOnRead_ = false;
        streamState_ = ks::KSSTATE_RUN;
        if (camera != nullptr) {
            camera->startCapture(currentFormat_);
        }
    }
    const ks::KS_VIDEOINFOHEADER* format = currentFormat_;
    if (streamState_ != ks::KSSTATE_RUN || camera == nullptr || format == nullptr) {
        if (surpriseRemoved_ && (camera == nullptr ||
                                 kernel::atomicLoad(&camera->outstandingTransfers) == 0)) {
            return completeStream(STATUS_UNSUCCESSFUL);
        }
        ks::KSSTREAM_HEADER* header = streamHeader(srb, 0);
        if (format != nullptr && format->bmiHeader.biBitCount == 12 && header != nullptr &&
            header->Data != nullptr && header->FrameExtent >= format->bmiHeader.biSizeImage) {
            // A black I420 picture: zero luma, then mid-grey chroma.
            uint32_t size = format->bmiHeader.biSizeImage;
            auto* data = static_cast<uint8_t*>(header->Data);
            std::memset(data, 0x00, size / 3 * 2);
            std::memset(data + size / 3 * 2, 0x80, size / 3);
        }
        clearDataUsed(srb);
        return completeStream(STATUS_CANCELLED);
    }
    srb.ActualBytesTransferred = 0;
    for (uint32_t i = 0; i < srb.NumberOfBuffers; ++i) {
        if (ks::KSSTREAM_HEADER* header = streamHeader(srb, i)) {
            deliverFrame(srb, *camera, *format, *header);
        }
    }
    return completeStream(STATUS_SUCCESS);
}

void D::markNoPicture(ks::KSSTREAM_HEADER& header) {
    header.DataUsed = 0;
    header.OptionsFlags = ks::KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY;
    ks::KS_FRAME_INFO* info = frameInfo(&header);
    info->PictureNumber = lastPictureNumber_;
    info->DropCount = lastDropCount_;
}

int64_t D::streamTime(Srb& srb) {
    if (masterClock_ == nullptr) {
        return kernel::querySystemTime();
    }
    sc::HW_TIME_CONTEXT context{};
    context.HwDeviceExtension = &ext_;
    context.HwStreamObject = srb.StreamObject;
    context.Function = sc::TIME_GET_STREAM_TIME;
    sc::StreamClassQueryMasterClockSync(masterClock_, &context);
    return context.Time;
}

// One buffer of a running read: the next picture, its time stamp, picture number and drop
// count. A buffer of the wrong size, or one for which no new picture could be had, comes
// back empty and flagged as a discontinuity with the previous numbers.
void D::deliverFrame(Srb& srb, CameraDevice& camera, const ks::KS_VIDEOINFOHEADER& format,
                     ks::KSSTREAM_HEADER& header) {
    const uint32_t size = format.bmiHeader.biSizeImage;
    if (header.FrameExtent != size || header.Data == nullptr || size == 0) {
        markNoPicture(header);
        return;
    }
    const double rate = camera.currentFrameRate();
    int64_t duration = rate > 0.0 ? int64_t(10'000'000.0 / rate) : kDefaultFrameDuration;
    duration = std::max(duration, format.AvgTimePerFrame);
    // Picture numbers count frame periods of the negotiated rate; a format without one
    // counts the camera's.
    const int64_t period = format.AvgTimePerFrame > 0 ? format.AvgTimePerFrame : duration;
    if (masterClock_ != nullptr) {
        header.Duration = duration;
        header.OptionsFlags =
            ks::KSSTREAM_HEADER_OPTIONSF_TIMEVALID | ks::KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
    } else {
        header.Duration = 0;
        header.OptionsFlags = 0;
    }
    header.PresentationTime.Numerator = 1;
    header.PresentationTime.Denominator = 1;

    const bool first = startTime_ == 0;
    if (!ntSuccess(camera.fetchFrame(static_cast<uint8_t*>(header.Data), &format, duration,
                                     first))) {
        markNoPicture(header);
        return;
    }
    header.OptionsFlags |= ks::KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT;
    header.DataUsed = size;
    srb.ActualBytesTransferred += size;

    const int64_t now = streamTime(srb);
    header.PresentationTime.Time = now;
    ks::KS_FRAME_INFO* info = frameInfo(&header);
    int64_t picture = 0;
    int64_t drops = 0;
    int64_t reported = 0;
    if (first) {
        startTime_ = now;
    } else {
        picture = std::max<int64_t>((now - startTime_) / period, 0);
        if (picture <= lastPictureNumber_) {
            picture = lastPictureNumber_ + 1;
        }
        drops = lastDropCount_ + (picture - lastPictureNumber_ - 1);
        reported = std::max(drops - lastPictureNumber_ * period * 2 / 10'000'000,
                            reportedDropCount_);
        if (picture == lastPictureNumber_ + 1) {
            // A picture well ahead of its time is held back to it.
            const int64_t expected = startTime_ + picture * period;
            if (expected - now > kPacingSlack) {
                header.PresentationTime.Time = expected;
                kernel::delayExecutionThread(-(expected - now));
            }
        }
    }
    info->PictureNumber = picture;
    info->DropCount = drops;
    lastPictureNumber_ = picture;
    lastDropCount_ = drops;
    reportedDropCount_ = reported;
}

NTSTATUS D::handleGetStreamState(Srb& srb) {
    srb.CommandData.StreamState = streamState_;
    srb.ActualBytesTransferred = sizeof(ks::KSSTATE);
    return completeStream(streamState_ == ks::KSSTATE_PAUSE ? STATUS_NO_DATA_DETECTED
                                                            : STATUS_SUCCESS);
}

NTSTATUS D::handleSetStreamState(Srb& srb) {
    ks::KSSTATE state = srb.CommandData.StreamState;
    if (state == streamState_) {
        return completeStream(STATUS_SUCCESS);
    }
    CameraDevice* camera = ext_.camera;
    // A camera that never came up, or is gone, has nothing to stop or pause and cannot run.
    const bool present = camera != nullptr && camera->usbStarted && !surpriseRemoved_;
    NTSTATUS status = STATUS_SUCCESS;
    switch (state) {
        case ks::KSSTATE_STOP:
            if (present) {
                status = camera->stopCapture(false);
            }
            startTime_ = 0;
            // Capture has stopped whatever the result: the stream is stopped, and a stop
            // that could not bring a transfer back says so.
            streamState_ = ks::KSSTATE_STOP;
            return completeStream(ntSuccess(status) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL);
        case ks::KSSTATE_PAUSE:
            if (present) {
                status = camera->pauseCapture();
            }
            break;
        case ks::KSSTATE_RUN:
            // The command channel has the bridge's serial bus: video does not run beside it.
            status = present && ext_.apInterfaceEnable == 0 ? camera->startCapture(currentFormat_)
                                                            : STATUS_UNSUCCESSFUL;
            break;
        default:
            break;
    }
    if (!ntSuccess(status)) {
        return completeStream(STATUS_UNSUCCESSFUL);
    }
    streamState_ = state;
    return completeStream(STATUS_SUCCESS);
}

NTSTATUS D::handleSetMasterClock(Srb& srb) {
    sc::HANDLE clock = srb.CommandData.MasterClockHandle;
    if (clock != masterClock_) {
        startTime_ = 0;  // the next frame is stamped as a first frame
    }
    masterClock_ = clock;
    return completeStream(STATUS_SUCCESS);
}

NTSTATUS D::handleCloseMasterClock(Srb&) {
    if (masterClock_ != nullptr) {
        startTime_ = 0;  // the system time takes over: a new time base, numbered afresh
    }
    masterClock_ = nullptr;
    return completeStream(STATUS_SUCCESS);
}

NTSTATUS D::handleSetDataFormat(Srb& srb) {
    bool noFormat = currentFormat_ == nullptr || currentFormat_ == &defaultFormat_;
    bool ok = srb.StreamObject != nullptr && srb.StreamObject->StreamNumber == 0 &&
              openCount_ == 0 && noFormat;
    return completeStream(ok ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL);
}

}  // namespace vxcam
