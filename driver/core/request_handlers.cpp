// The handlers the worker thread runs for each device and stream request. Each ends by
// completing the current request, except tear-down, which the receive routine completes
// once the worker has ended.
#include <cstring>

#include "core/driver_entry.h"
#include "core/request_dispatcher.h"
#include "core/stream_headers.h"
#include "kernel/interlocked.h"
#include "kernel/pool.h"

namespace vxcam {
namespace {

constexpr uint32_t kStreamDescriptorSize = 120;  // stream header plus the one stream's information
constexpr uint32_t kPsMode2Interval1Default = 300;
constexpr uint32_t kPsMode2Interval2Default = 1;
constexpr uint8_t kMaxOpenCount = 1;

}  // namespace

using D = RequestDispatcher;

const D::Handler D::kStreamHandlers[] = {
    &D::handleRead,                    // SRB_READ_DATA
    &D::completeStreamSuccess,         // SRB_WRITE_DATA
    &D::handleGetStreamState,          // SRB_GET_STREAM_STATE
    &D::handleSetStreamState,          // SRB_SET_STREAM_STATE
    &D::completeStreamSuccess,         // SRB_SET_STREAM_PROPERTY
    &D::completeStreamNotImplemented,  // SRB_GET_STREAM_PROPERTY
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
    &D::completeNotImplemented,        // SRB_GET_STREAM_INFO
    &D::handleOpenStream,              // SRB_OPEN_STREAM
    &D::handleCloseStream,             // SRB_CLOSE_STREAM
    &D::completeSuccess,               // SRB_OPEN_DEVICE_INSTANCE
    &D::completeSuccess,               // SRB_CLOSE_DEVICE_INSTANCE
    &D::completeNotImplemented,        // SRB_GET_DEVICE_PROPERTY
    &D::completeNotImplemented,        // SRB_SET_DEVICE_PROPERTY
    &D::handleInitialize,              // SRB_INITIALIZE_DEVICE
    &D::handlePowerChange,             // SRB_CHANGE_POWER_STATE
    &D::handleTeardown,                // SRB_UNINITIALIZE_DEVICE
    &D::completeSuccess,               // SRB_UNKNOWN_DEVICE_COMMAND
    &D::completeSuccess,               // SRB_PAGING_OUT_DRIVER
    &D::completeNotImplemented,        // SRB_GET_DATA_INTERSECTION
    &D::handleInitializationComplete,  // SRB_INITIALIZATION_COMPLETE
    &D::handleSurpriseRemoval,         // SRB_SURPRISE_REMOVAL
};

NTSTATUS D::completeSuccess(Srb&) { return completeDevice(STATUS_SUCCESS); }
NTSTATUS D::completeStreamSuccess(Srb&) { return completeStream(STATUS_SUCCESS); }
NTSTATUS D::completeNotImplemented(Srb&) { return completeDevice(STATUS_NOT_IMPLEMENTED); }
NTSTATUS D::completeStreamNotImplemented(Srb&) { return completeStream(STATUS_NOT_IMPLEMENTED); }

// ---------------------------------------------------------------------------------------
// Device requests

NTSTATUS D::handleInitialize(Srb& srb) {
    ext_.apInterfaceEnable = 0;
    ext_.powerState = sc::PowerDeviceD0;
    ext_.powerSavingMode = 0;
    ext_.psMode2Interval1 = kPsMode2Interval1Default;
    ext_.psMode2Interval2 = kPsMode2Interval2Default;
    ext_.dumpEeprom = 0;
    if (srb.CommandData.ConfigInfo != nullptr) {
        srb.CommandData.ConfigInfo->StreamDescriptorSize = kStreamDescriptorSize;
    }
    ext_.commandChannel = nullptr;
    return completeDevice(STATUS_SUCCESS);
}

NTSTATUS D::handleInitializationComplete(Srb&) { return completeDevice(STATUS_SUCCESS); }

NTSTATUS D::handleOpenStream(Srb& srb) {
    sc::HW_STREAM_OBJECT* stream = srb.StreamObject;
    if (stream == nullptr || stream->StreamNumber >= 1 || openCount_ >= kMaxOpenCount) {
        return completeDevice(STATUS_INVALID_PARAMETER);
    }
    // No format table is offered yet, so no requested format matches and the stream keeps
    // the current format it has.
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
    return completeDevice(STATUS_SUCCESS);
}

NTSTATUS D::handlePowerChange(Srb& srb) {
    auto state = static_cast<uint32_t>(srb.CommandData.DeviceState);
    if (state == ext_.powerState) {
        return completeDevice(STATUS_SUCCESS);
    }
    ext_.powerState = state;
    if (state == sc::PowerDeviceD3 && streamState_ == ks::KSSTATE_RUN) {
        restartOnRead_ = true;
    }
    return completeDevice(STATUS_SUCCESS);
}

NTSTATUS D::handleTeardown(Srb&) {
    stopWorker_.store(true);
    requestSemaphore_.release(1);
    return STATUS_SUCCESS;
}

NTSTATUS D::handleSurpriseRemoval(Srb&) {
    streamState_ = ks::KSSTATE_STOP;
    surpriseRemoved_ = true;
    return completeDevice(STATUS_SUCCESS);
}

// ---------------------------------------------------------------------------------------
// Stream requests

NTSTATUS D::handleRead(Srb& srb) {
    if (ext_.apInterfaceEnable != 0) {
        return completeStream(STATUS_UNSUCCESSFUL);
    }
    if (restartOnRead_ && ext_.powerState == sc::PowerDeviceD0) {
        restartOnRead_ = false;
        streamState_ = ks::KSSTATE_RUN;
    }
    if (streamState_ != ks::KSSTATE_RUN) {
        if (surpriseRemoved_) {
            return completeStream(STATUS_UNSUCCESSFUL);
        }
        const ks::KS_VIDEOINFOHEADER* format = currentFormat_;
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
    // Running: frames are delivered once capture exists; until then a read carries none.
    clearDataUsed(srb);
    return completeStream(STATUS_NOT_IMPLEMENTED);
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
    if (state == ks::KSSTATE_STOP) {
        startTime_ = 0;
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
