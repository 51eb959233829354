// The property handlers: the camera's settings and motor, the standard video controls, and
// the stream's allocator framing and dropped frames. They run on the worker thread like
// every other handler and complete the current request.
#include <algorithm>
#include <cstring>

#include "core/request_dispatcher.h"
#include "core/settings_registry.h"
#include "core/stream_formats.h"
#include "imaging/camera_controller.h"
#include "core/driver_memory.h"
#include "core/registry_keys.h"
#include "kernel/debug_print.h"
#include "kernel/interlocked.h"
#include "streamclass/ks_property.h"
#include "usb/camera_device.h"

namespace vxcam {
namespace {

using D = RequestDispatcher;
using Descriptor = sc::STREAM_PROPERTY_DESCRIPTOR;
namespace sp = setting_property;

// The buffer layout after the property header: the 32-bit value comes first, then flags at +4 and
// capabilities at +8.
constexpr uint32_t kValueOffset = sizeof(ks::KSPROPERTY);
constexpr uint32_t kFlagsOffset = kValueOffset + 4;
constexpr uint32_t kCapabilitiesOffset = kValueOffset + 8;
// Longest frame file name copied in either direction, in characters.
constexpr uint32_t kFrameNameMax = 260;
constexpr uint32_t kFrameNameLast = 283;  // forced to 0: the name field always ends
// A KSMULTIPLE_ITEM header followed by kFrameIntervalCount 64-bit frame intervals.
constexpr uint32_t kFrameRatesSize = sizeof(ks::KSMULTIPLE_ITEM) + kFrameIntervalCount * 8;
// restartCapture polls every 5 ms and gives up after 2000 ms in total, so it sleeps at most 400
// times.
constexpr uint32_t kSettleSleepMs = 5;
constexpr int64_t kSettleLimitMs = 2000;
// The sensor type whose low-light change also needs a capture restart.
constexpr uint32_t kIgtSensorType = 7;
// The effect stored whenever a frame file name is set.
constexpr uint32_t kEffectPhotoFrame = 254;
// The video-control mode reported: external trigger enable and trigger.
constexpr int32_t kVideoControlMode = 12;

// The stream request the class hands over: its descriptor, or null when it carries none.
Descriptor* descriptorOf(Srb& srb) {
    // Null unless the descriptor, its property and an input at least one KSPROPERTY long are all
    // present. The handlers then read Property->Set and Id without further checks.
    Descriptor* d = srb.CommandData.PropertyInfo;
    return d != nullptr && d->Property != nullptr && d->PropertyInputSize >= sizeof(ks::KSPROPERTY)
               ? d
               : nullptr;
}

uint8_t* dataOf(Descriptor& d, uint32_t needed) {
    // The caller's output buffer, or null when it is absent or shorter than `needed` bytes; each
    // handler turns null into its own error status.
    return d.PropertyInfo != nullptr && d.PropertyOutputSize >= needed
               ? static_cast<uint8_t*>(d.PropertyInfo)
               : nullptr;
}

// memcpy lets a 32-bit word be written at any offset of the caller's byte buffer without an
// aligned access.
void putWord(uint8_t* data, uint32_t offset, uint32_t value) {
    std::memcpy(data + offset, &value, sizeof value);
}

uint32_t wordAt(const uint8_t* data, uint32_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, data + offset, sizeof value);
    return value;
}

// Settings a set request stores and hands to the frame-processing thread.
bool appliedDeferred(uint32_t id) {
    // Ids here are stored and then applied with applySettings(true, true); setCameraSetting checks
    // this before its switch. For example, ids 5 and 16 take this path.
    return id <= 7 || id == kExposureAuto || id == kExposure || (id >= 13 && id <= 18) ||
           id == kBackLightComp || id == kBwMode || (id >= 35 && id <= 37);
}

}  // namespace

void D::ensureFormat() {
    // Falls back to the default format so that code dereferencing currentFormat_ works before any
    // format has been chosen.
    if (currentFormat_ == nullptr) {
        currentFormat_ = &defaultFormat_;
    }
}

NTSTATUS D::handleGetDeviceProperty(Srb& srb) {
    Descriptor* d = descriptorOf(srb);
    CameraDevice* camera = ext_.camera;
    srb.ActualBytesTransferred = 0;
    if (d == nullptr) {
        return completeDevice(STATUS_INVALID_PARAMETER);
    }
    const ks::GUID& set = d->Property->Set;
    // Video-control queries are answered even without a camera. The transferred count is whatever
    // output size getVideoControl left in the descriptor, which is 0 for an unknown id.
    if (set == ks::PROPSETID_VIDCAP_VIDEOCONTROL) {
        const NTSTATUS status = getVideoControl(*d);
        srb.ActualBytesTransferred = d->PropertyOutputSize;
        return completeDevice(status);
    }
    // Every property set past video control needs an attached camera.
    if (camera == nullptr) {
        return completeDevice(STATUS_UNSUCCESSFUL);
    }
    if (set == PROPSETID_CAMERA_SETTINGS) {
        const NTSTATUS status = getCameraSetting(*camera, *d);
        if (ntSuccess(status)) {
            // On success the byte count is the size for this setting id, not the caller's buffer
            // size.
            srb.ActualBytesTransferred = settingPropertySize(d->Property->Id);
        }
        return completeDevice(status);
    }
    if (const StandardControl* control = findStandardControl(set, d->Property->Id)) {
        uint8_t* data = dataOf(*d, kValuePropertySize);
        if (data == nullptr) {
            return completeDevice(STATUS_BUFFER_TOO_SMALL);
        }
        // The stored setting divided by the control's factor: with a factor of 4, a stored 400
        // reports 100. Flags and capabilities both report manual.
        putWord(data, kValueOffset, camera->settings[control->setting] / control->factor);
        putWord(data, kFlagsOffset, ks::KSPROPERTY_FLAGS_MANUAL);
        putWord(data, kCapabilitiesOffset, ks::KSPROPERTY_FLAGS_MANUAL);
        srb.ActualBytesTransferred = kValuePropertySize;
        return completeDevice(STATUS_SUCCESS);
    }
    // Property sets that match nothing above fail.
    return completeDevice(STATUS_UNSUCCESSFUL);
}

NTSTATUS D::handleSetDeviceProperty(Srb& srb) {
    Descriptor* d = descriptorOf(srb);
    CameraDevice* camera = ext_.camera;
    srb.ActualBytesTransferred = 0;
    if (d == nullptr) {
        return completeDevice(STATUS_INVALID_PARAMETER);
    }
    const ks::GUID& set = d->Property->Set;
    if (set == ks::PROPSETID_VIDCAP_VIDEOCONTROL) {
        return completeDevice(setVideoControl(*d));
    }
    if (camera == nullptr) {
        return completeDevice(STATUS_UNSUCCESSFUL);
    }
    if (set == PROPSETID_CAMERA_SETTINGS) {
        return completeDevice(setCameraSetting(*camera, *d));
    }
    if (set == PROPSETID_CAMERA_MOTOR) {
        const uint8_t* data = dataOf(*d, kValueOffset + 4);
        // The motor takes a 4-byte command right after the property header. It is accepted only
        // for property id 0 and only when motor control is enabled in the extension, and it is
        // sent with the extension's two GPIO numbers.
        if (d->Property->Id != 0 || ext_.motorCtrlEnable == 0 || data == nullptr) {
            return completeDevice(STATUS_UNSUCCESSFUL);
        }
        uint8_t command[4];
        std::memcpy(command, data + kValueOffset, sizeof command);
        return completeDevice(
            camera->sendMotorCommand(command, ext_.motorCtrlSclGpio, ext_.motorCtrlSdaGpio));
    }
    if (const StandardControl* control = findStandardControl(set, d->Property->Id)) {
        const uint8_t* data = dataOf(*d, kValuePropertySize);
        if (data == nullptr) {
            return completeDevice(STATUS_BUFFER_TOO_SMALL);
        }
        // The value is read signed and range-checked before scaling. A value out of range leaves
        // the stored setting untouched.
        const auto value = int32_t(wordAt(data, kValueOffset));
        if (value < control->min || value > control->max) {
            return completeDevice(STATUS_INVALID_PARAMETER);
        }
        ensureFormat();
        // The inverse of the get path: 100 with a factor of 4 stores 400, and the settings are
        // then applied at once.
        camera->storeSetting(control->setting, uint32_t(value) * control->factor);
        camera->applySettings(true, true);
        return completeDevice(STATUS_SUCCESS);
    }
    return completeDevice(STATUS_UNSUCCESSFUL);
}

NTSTATUS D::getCameraSetting(CameraDevice& camera, Descriptor& d) {
    const uint32_t id = d.Property->Id;
    // Ids 22 and 23, the reload, save and load actions, and ids past the last one cannot be read.
    if (id == 22 || id == 23 || id == sp::kReloadDefaults || id == sp::kSaveSettings ||
        id == sp::kLoadSettings || id > sp::kLastId) {
        return STATUS_UNSUCCESSFUL;
    }
    uint8_t* data = dataOf(d, settingPropertySize(id));
    if (data == nullptr) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    camera.applySettings(false, false);  // the settings as the camera holds them now
    if (id == sp::kFrameFileName) {
        // The stored path begins with kDosDevicesPrefix. Skipping its length, less the terminator,
        // hands back the name without the prefix.
        const char* name = camera.settings.framePath + sizeof kDosDevicesPrefix - 1;
        const size_t length = std::min<size_t>(std::strlen(name), kFrameNameMax);
        // The value field is zeroed before the capped copy, and its last byte is zeroed again
        // afterwards. A name of kFrameNameMax characters or more therefore still ends in zero.
        std::memset(data + kValueOffset, 0, kFrameFileNamePropertySize - kValueOffset);
        std::memcpy(data + kValueOffset, name, length);
        data[kFrameNameLast] = 0;
        return STATUS_SUCCESS;
    }
    uint32_t value = 0;
    // Width and height come from the current or default format, not from the settings array.
    if (id == sp::kFormatWidth || id == sp::kFormatHeight) {
        ensureFormat();
        const ks::KS_BITMAPINFOHEADER& bmi = currentFormat_->bmiHeader;
        value = uint32_t(id == sp::kFormatWidth ? bmi.biWidth : bmi.biHeight);
    } else {
        // Any other id indexes the settings words directly; the check above keeps id at or below
        // kLastId.
        value = camera.settings.word[id];
    }
    putWord(data, kValueOffset, value);
    putWord(data, kFlagsOffset, 0);
    putWord(data, kCapabilitiesOffset, 0);
    return STATUS_SUCCESS;
}

NTSTATUS D::setCameraSetting(CameraDevice& camera, Descriptor& d) {
    const uint32_t id = d.Property->Id;
    // Unlike the get path, the reload, save and load actions are accepted here.
    if (id == 22 || id == 23 || id > sp::kLastId) {
        return STATUS_UNSUCCESSFUL;
    }
    uint8_t* data = dataOf(d, settingPropertySize(id));
    if (data == nullptr) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    ensureFormat();
    const uint32_t v = wordAt(data, kValueOffset);
    CameraSettings& settings = camera.settings;
    // The places readSensorDefaults and loadSettings write into.
    SettingsTarget target{settings, camera.tables, camera.propertyDefaults, ext_};

    // Deferred ids take precedence over the switch below.
    if (appliedDeferred(id)) {
        camera.storeSetting(id, v);
        camera.applySettings(true, true);
        return STATUS_SUCCESS;
    }
    switch (id) {
        // These are only stored, with no apply and no restart.
        case 8:
        case kReserved19:
        case kSnapShotImageSize:
        case kEffect:
            camera.storeSetting(id, v);
            return STATUS_SUCCESS;
        case kUsbBandwidthAuto:
        case kUsbBandwidth:
            // A bandwidth change takes effect only through a capture restart.
            camera.storeSetting(id, v);
            return restartCapture(camera);
        case kLowLight:
            camera.storeSetting(id, v);
            camera.applySettings(true, false);
            // The low-light change is always applied; capture restarts only for sensor type 7.
            return camera.identity.sensorType == kIgtSensorType ? restartCapture(camera)
                                                                : STATUS_SUCCESS;
        case kAuxLedMode:
            camera.storeSetting(id, v);
            camera.applySettings(true, false);
            return STATUS_SUCCESS;
        case sp::kReloadDefaults: {
            NTSTATUS status;
            {
                kernel::MutexLock lock(camera.modelLock);
                // Defaults are read under the model lock. A failed read returns before the
                // property sets' defaults are refreshed and before capture is restarted.
                status = readSensorDefaults(camera.identity.sensorType, target);
            }
            if (!ntSuccess(status)) {
                return status;
            }
            propertySets_.refreshDefaults(camera.propertyDefaults);
            return restartCapture(camera);
        }
        case sp::kSaveSettings:
            // The shared key, so that settings saved on one camera can be loaded on another.
            return saveCameraSettings(kCurrentSettingsKey);
        case sp::kLoadSettings: {
            NTSTATUS status;
            {
                kernel::MutexLock lock(camera.modelLock);
                // Loads from the same shared key that save writes. Capture restarts only when the
                // load succeeds; otherwise the load's status is returned.
                status = loadSettings(kCurrentSettingsKey, target);
            }
            return ntSuccess(status) ? restartCapture(camera) : status;
        }
        case kZoom:
            // While the stream runs, the zoom window is changed at once under the model lock;
            // otherwise the value is only stored.
            if (streamState_ == ks::KSSTATE_RUN) {
                kernel::MutexLock lock(camera.modelLock);
                settings.word[id] = v;
                camera.setZoomWindow(v, true, true);
            } else {
                camera.storeSetting(id, v);
            }
            return STATUS_SUCCESS;
        case sp::kFrameFileName: {
            // Terminates the incoming name before strlen reads it.
            data[kFrameNameLast] = 0;
            const char* name = reinterpret_cast<const char*>(data + kValueOffset);
            camera.storeFrameName(name, std::min<size_t>(std::strlen(name), kFrameNameMax));
            // The effect is chosen whether or not the file loads; a file that does not
            // load draws nothing.
            const NTSTATUS loaded = camera.loadFrameFile();
            camera.storeSetting(kEffect, kEffectPhotoFrame);
            // Any status other than STATUS_SUCCESS from loadFrameFile, not only a failure code,
            // reports unsuccessful.
            return loaded == STATUS_SUCCESS ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
        }
        // A set of width or height is accepted but changes nothing.
        case sp::kFormatWidth:
        case sp::kFormatHeight:
            return STATUS_SUCCESS;
        default:
            return STATUS_UNSUCCESSFUL;
    }
}

NTSTATUS D::restartCapture(CameraDevice& camera) {
    // A restart is refused when capture never started or the device was surprise-removed.
    if (!camera.usbStarted || surpriseRemoved_) {
        return STATUS_UNSUCCESSFUL;
    }
    ensureFormat();
    // busy stays raised from before the stop until after the start, whatever the outcome.
    kernel::interlockedIncrement(&camera.busy);
    // The stream is marked stopped before capture stops, and it returns to run only if the start
    // succeeds.
    streamState_ = ks::KSSTATE_STOP;
    camera.stopCapture(false);
    // The button transfer stays out; the video transfers come back once aborted.
    for (int64_t waited = 0;
         kernel::atomicLoad(&camera.outstandingTransfers) > 1 && waited < kSettleLimitMs;
         waited += kSettleSleepMs) {
        // The wait ends when at most one transfer is still outstanding, or after about 2 s; the
        // start is tried in either case.
        sleepMilliseconds(kSettleSleepMs);
    }
    const NTSTATUS status = camera.startCapture(currentFormat_);
    // startTime_ is cleared on every restart, successful or not.
    startTime_ = 0;
    if (ntSuccess(status)) {
        streamState_ = ks::KSSTATE_RUN;
    }
    kernel::interlockedDecrement(&camera.busy);
    // A camera that could not start again is reported, and its stream stays stopped.
    return ntSuccess(status) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS D::getVideoControl(Descriptor& d) {
    CameraDevice* camera = ext_.camera;
    switch (d.Property->Id) {
        case ks::KSPROPERTY_VIDEOCONTROL_CAPS: {
            uint8_t* data = dataOf(d, sizeof(ks::KSPROPERTY_VIDEOCONTROL_CAPS_S));
            if (data == nullptr) {
                return STATUS_BUFFER_TOO_SMALL;
            }
            auto* caps = reinterpret_cast<ks::KSPROPERTY_VIDEOCONTROL_CAPS_S*>(data);
            caps->VideoControlCaps =
                ks::KS_VideoControlFlag_ExternalTriggerEnable | ks::KS_VideoControlFlag_Trigger;
            // The output size is set to what was written; handleGetDeviceProperty then reports it
            // as the transferred byte count.
            d.PropertyOutputSize = sizeof(ks::KSPROPERTY_VIDEOCONTROL_CAPS_S);
            return STATUS_SUCCESS;
        }
        case ks::KSPROPERTY_VIDEOCONTROL_MODE: {
            uint8_t* data = dataOf(d, sizeof(ks::KSPROPERTY_VIDEOCONTROL_MODE_S));
            if (data == nullptr) {
                return STATUS_BUFFER_TOO_SMALL;
            }
            reinterpret_cast<ks::KSPROPERTY_VIDEOCONTROL_MODE_S*>(data)->Mode =
                kVideoControlMode;
            d.PropertyOutputSize = sizeof(ks::KSPROPERTY_VIDEOCONTROL_MODE_S);
            return STATUS_SUCCESS;
        }
        case ks::KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE: {
            uint8_t* data = dataOf(d, sizeof(ks::KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S));
            if (data == nullptr) {
                return STATUS_BUFFER_TOO_SMALL;
            }
            auto* rate = reinterpret_cast<ks::KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S*>(data);
            // The frame time the sensor's clocks give now, and the shortest the list offers
            // for the asked width (both in 100 ns units; 0 when unknown).
            const double fps = camera != nullptr ? camera->currentFrameRate() : 0.0;
            // Turns a rate into a frame time: 30 fps gives 10,000,000 / 30 = 333,333. A missing
            // camera or a rate of 0 reports 0.
            rate->CurrentActualFrameRate = fps > 0.0 ? int64_t(10'000'000.0 / fps) : 0;
            const uint32_t type = camera != nullptr ? camera->identity.sensorType : 0;
            // Element 0 of the fast-clock list for the requested width, whatever the camera's
            // clock. Without a camera, sensor type 0 is used.
            rate->CurrentMaxAvailableFrameRate =
                frameIntervals(rate->DimensionsX, type, false)[0];
            d.PropertyOutputSize = sizeof(ks::KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S);
            return STATUS_SUCCESS;
        }
        case ks::KSPROPERTY_VIDEOCONTROL_FRAME_RATES: {
            // A zero-size query is the size probe: it returns the needed size with
            // STATUS_BUFFER_OVERFLOW and writes nothing.
            if (d.PropertyOutputSize == 0) {
                d.PropertyOutputSize = kFrameRatesSize;
                return STATUS_BUFFER_OVERFLOW;
            }
            uint8_t* data = dataOf(d, kFrameRatesSize);
            // The input must hold the whole frame-rates request, because DimensionsX is read from
            // it.
            if (data == nullptr ||
                d.PropertyInputSize < sizeof(ks::KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S)) {
                d.PropertyOutputSize = 0;
                return STATUS_UNSUCCESSFUL;
            }
            const auto* request =
                reinterpret_cast<const ks::KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S*>(d.Property);
            bool slowClock = false;
            uint32_t type = 0;
            if (camera != nullptr) {
                type = camera->identity.sensorType;
                const bool modeZero = camera->controller &&
                                      camera->controller->Bridge()->GetSettings().clockMode == 0;
                // The slow-clock list is chosen when the bridge's clock mode is 0 or entry 32 of
                // the asic table is 0. Without a camera, the fast list is used with sensor type 0.
                slowClock = modeZero || camera->tables.asic[32] == 0;
            }
            const FrameIntervalList list = frameIntervals(request->DimensionsX, type, slowClock);
            const ks::KSMULTIPLE_ITEM header{kFrameRatesSize - 8, kFrameIntervalCount};
            std::memcpy(data, &header, sizeof header);
            // The full list is copied after the header, and the output size is the fixed total
            // whatever the asked width.
            std::memcpy(data + sizeof header, list.data(), sizeof(int64_t) * list.size());
            d.PropertyOutputSize = kFrameRatesSize;
            return STATUS_SUCCESS;
        }
        default:
            // Unknown ids report no output.
            d.PropertyOutputSize = 0;
            return STATUS_UNSUCCESSFUL;
    }
}

NTSTATUS D::setVideoControl(Descriptor& d) {
    switch (d.Property->Id) {
        case ks::KSPROPERTY_VIDEOCONTROL_MODE: {
            const uint8_t* data = dataOf(d, sizeof(ks::KSPROPERTY_VIDEOCONTROL_MODE_S));
            if (data == nullptr) {
                return STATUS_BUFFER_TOO_SMALL;
            }
            const int32_t mode =
                reinterpret_cast<const ks::KSPROPERTY_VIDEOCONTROL_MODE_S*>(data)->Mode;
            const uint32_t trigger =
                ks::KS_VideoControlFlag_ExternalTriggerEnable | ks::KS_VideoControlFlag_Trigger;
            // Either trigger flag in the mode sets the camera's software-trigger flag. Without a
            // camera, the mode is accepted and ignored.
            if ((uint32_t(mode) & trigger) != 0 && ext_.camera != nullptr) {
                kernel::debugPrint("==> Software Trigger Button Pressed\n");
                kernel::atomicStore<uint8_t>(&ext_.camera->softwareTrigger, 1);
            }
            return STATUS_SUCCESS;
        }
        // The rate properties cannot be changed; a set succeeds and does nothing.
        case ks::KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE:
        case ks::KSPROPERTY_VIDEOCONTROL_FRAME_RATES:
            return STATUS_SUCCESS;
        default:
            return STATUS_UNSUCCESSFUL;
    }
}

NTSTATUS D::handleGetStreamProperty(Srb& srb) {
    Descriptor* d = descriptorOf(srb);
    srb.ActualBytesTransferred = 0;
    if (d == nullptr) {
        return completeStream(STATUS_INVALID_PARAMETER);
    }
    // Stream properties are answered only for stream 0, only while it is open, and only once a
    // format is chosen.
    const bool open = srb.StreamObject != nullptr && srb.StreamObject->StreamNumber == 0 &&
                      openCount_ != 0 && currentFormat_ != nullptr;
    if (!open) {
        return completeStream(STATUS_INVALID_PARAMETER);
    }
    const uint32_t imageSize = currentFormat_->bmiHeader.biSizeImage;
    const ks::GUID& set = d->Property->Set;
    if (set == ks::KSPROPSETID_Connection &&
        d->Property->Id == ks::KSPROPERTY_CONNECTION_ALLOCATORFRAMING) {
        uint8_t* data = dataOf(*d, sizeof(ks::KSALLOCATOR_FRAMING));
        if (data == nullptr) {
            return completeStream(STATUS_BUFFER_TOO_SMALL);
        }
        // The allocator is told that each frame is the current format's image size.
        const ks::KSALLOCATOR_FRAMING framing{0x80000003, 1, 1, imageSize, 0, 0};
        std::memcpy(data, &framing, sizeof framing);
        srb.ActualBytesTransferred = sizeof framing;
        return completeStream(STATUS_SUCCESS);
    }
    if (set == ks::PROPSETID_VIDCAP_DROPPEDFRAMES &&
        d->Property->Id == ks::KSPROPERTY_DROPPEDFRAMES_CURRENT) {
        uint8_t* data = dataOf(*d, sizeof(ks::KSPROPERTY_DROPPEDFRAMES_CURRENT_S));
        if (data == nullptr) {
            return completeStream(STATUS_BUFFER_TOO_SMALL);
        }
        auto* dropped = reinterpret_cast<ks::KSPROPERTY_DROPPEDFRAMES_CURRENT_S*>(data);
        // Reports the picture number and drop count the dispatcher last kept. The average frame
        // size is simply the format's image size.
        dropped->PictureNumber = lastPictureNumber_;
        dropped->DropCount = reportedDropCount_;
        dropped->AverageFrameSize = imageSize;
        srb.ActualBytesTransferred = sizeof(ks::KSPROPERTY_DROPPEDFRAMES_CURRENT_S);
        return completeStream(STATUS_SUCCESS);
    }
    // Other stream properties report not implemented, whereas unknown device properties report
    // unsuccessful.
    return completeStream(STATUS_NOT_IMPLEMENTED);
}

}  // namespace vxcam
