// The helper's exported functions: argument checks, then the work of the recipes, the
// format access and the tables.
#include <cstring>

#include "capture_helper/device_connection.h"
#include "capture_helper/device_tables.h"
#include "capture_helper/format_access.h"
#include "capture_helper/graph_helpers.h"
#include "capture_helper/graph_recipes.h"
#include "capture_helper/messages.h"
#include "capture_helper/property_pages.h"
#include "capture_helper/still_capture.h"
#include "capture_helper/vidflow.h"
#include "com/com_runtime.h"
#include "com/text.h"
#include "com/variant.h"
#include "media/device_enumeration.h"

using namespace vidflow;
using com::E_FAIL;
using com::E_INVALIDARG;
using com::E_POINTER;
using com::S_OK;

namespace {

// The longest path a capture file may have: room is kept for an extension and the terminator.
constexpr size_t kLongestCaptureFile = kPathBytes - 5;

// Writes the friendly names of a compressor category into names, at most kMaxCompressorNames of
// them, each of kNameBytes.
HRESULT enumerateNames(const com::CLSID& category, int* count, char names[][kNameBytes]) {
    if (count == nullptr || names == nullptr) {
        return E_POINTER;
    }
    // Every slot the caller's array must hold is cleared first, so unused slots read as empty
    // strings.
    for (int i = 0; i < kMaxCompressorNames; ++i) {
        names[i][0] = '\0';
    }
    ComPtr<media::ICreateDevEnum> devices;
    HRESULT hr = com::CoCreateInstance(media::CLSID_SystemDeviceEnum, nullptr, com::CLSCTX_INPROC_SERVER,
                                       media::ICreateDevEnum::kIid, devices.putVoid());
    if (com::failed(hr)) {
        return hr;
    }
    ComPtr<media::IEnumMoniker> monikers;
    hr = devices->CreateClassEnumerator(category, monikers.put(), 0);
    // A category with no enumerator returns the CreateClassEnumerator result as it is, which may
    // be a success code with no names written.
    if (hr != S_OK || !monikers) {
        return hr;
    }
    int written = 0;
    media::IMoniker* raw = nullptr;
    while (written < kMaxCompressorNames && (hr = monikers->Next(1, &raw, nullptr)) == S_OK) {
        ComPtr<media::IMoniker> moniker = ComPtr<media::IMoniker>::adopt(raw);
        // *count follows the number stored and is written only when a name is stored, so with no
        // names it keeps the caller's value.
        if (friendlyName(moniker.get(), names[written])) {
            *count = ++written;
        }
    }
    // The last Next result comes back: S_OK when the limit stopped the loop, otherwise what Next
    // answered at the end of the list.
    return hr;
}

}  // namespace

VIDFLOW_EXPORT HRESULT Vidflow_Initialize() { return initialize(); }

VIDFLOW_EXPORT void Vidflow_Uninitialize() { uninitialize(); }

// Returns 0 only for a null array, otherwise 1.
VIDFLOW_EXPORT int Vidflow_GetDeviceList(DeviceListEntry* entries) {
    if (entries == nullptr) {
        return 0;
    }
    for (int i = 0; i < kMaxDevices; ++i) {
        // Unused entries keep kind and index -1 with an empty name.
        entries[i] = DeviceListEntry{-1, -1, {}};
    }
    // The caller's array has room for 32 entries: video devices first.
    int n = 0;
    for (int i = 0; i < listedVideoDevices() && n < kMaxDevices; ++i, ++n) {
        const VideoDeviceRecord& record = tables().video[static_cast<size_t>(i)];
        // kind 0 marks a video device and kind 1 an audio device; index is the slot in the
        // device's own table, so with two video devices and one audio device, entries 0 and 1 are
        // video 0 and 1, and entry 2 is audio 0.
        entries[n].kind = 0;
        entries[n].index = record.index;
        std::memcpy(entries[n].name, record.name, kNameBytes);
    }
    // The shared count n means audio devices get only the entries the video ones leave.
    for (int i = 0; i < listedAudioDevices() && n < kMaxDevices; ++i, ++n) {
        const AudioDeviceRecord& record = tables().audio[static_cast<size_t>(i)];
        entries[n].kind = 1;
        entries[n].index = record.index;
        std::memcpy(entries[n].name, record.name, kNameBytes);
    }
    return 1;
}

VIDFLOW_EXPORT HRESULT Vidflow_ConnectDevice(int index, ui::HWND owner) { return connectDevice(index, owner); }

VIDFLOW_EXPORT HRESULT Vidflow_DisconnectDevice(int index) { return disconnectDevice(index); }

VIDFLOW_EXPORT HRESULT Vidflow_SetOwnerWnd(int index, ui::HWND owner) {
    VideoDeviceRecord* record = videoRecord(index);
    if (record == nullptr) {
        return E_INVALIDARG;
    }
    // The owner is kept in the record even when no video window exists yet; E_FAIL is returned
    // then.
    record->ownerWindow = owner;
    return record->videoWindow ? record->videoWindow->put_Owner(owner) : E_FAIL;
}

VIDFLOW_EXPORT HRESULT Vidflow_SetVideoWndPos(int index, int32_t left, int32_t top, int32_t right,
                                              int32_t bottom) {
    VideoDeviceRecord* record = videoRecord(index);
    if (record == nullptr) {
        return E_INVALIDARG;
    }
    // The rectangle is stored as edges, while the window call takes a width and height: left 10
    // and right 330 give a width of 320.
    record->windowRect[0] = left;
    record->windowRect[1] = top;
    record->windowRect[2] = right;
    record->windowRect[3] = bottom;
    return record->videoWindow ? record->videoWindow->SetWindowPosition(left, top, right - left, bottom - top)
                               : E_FAIL;
}

VIDFLOW_EXPORT HRESULT Vidflow_SetMessageDrain(int index, ui::HWND drain) {
    VideoDeviceRecord* record = videoRecord(index);
    if (record == nullptr) {
        return E_INVALIDARG;
    }
    return record->videoWindow ? record->videoWindow->put_MessageDrain(drain) : E_FAIL;
}

VIDFLOW_EXPORT HRESULT Vidflow_FullScreen(int index, int on) {
    VideoDeviceRecord* record = videoRecord(index);
    if (record == nullptr) {
        return E_INVALIDARG;
    }
    if (!record->videoWindow) {
        return E_FAIL;
    }
    // E_NOTIMPL from the window when switching on shows a message; the result is returned either
    // way.
    const HRESULT hr = record->videoWindow->put_FullScreenMode(on != 0 ? media::OATRUE : media::OAFALSE);
    if (on != 0 && hr == com::E_NOTIMPL) {
        showMessage(kMsgFullScreenDisabled);
    }
    return hr;
}

VIDFLOW_EXPORT HRESULT Vidflow_SetNotifyWindow(int index, ui::HWND window, uint32_t message) {
    VideoDeviceRecord* record = videoRecord(index);
    if (record == nullptr) {
        return E_INVALIDARG;
    }
    // The window and message are stored before the event interface is checked.
    record->notifyWindow = window;
    record->notifyMessage = message;
    if (!record->mediaEvent) {
        return E_FAIL;
    }
    // The low 16 bits of the index go into the high half of the instance value, so the receiver
    // can get the index back by shifting right by 16; index 2 gives 0x21234.
    const intptr_t instance = ((index & 0xFFFF) << 16) | 0x1234;
    return record->mediaEvent->SetNotifyWindow(window, message, instance);
}

VIDFLOW_EXPORT HRESULT Vidflow_SetStreamStatus(int index, int state) {
    VideoDeviceRecord* record = videoRecord(index);
    if (record == nullptr) {
        return E_INVALIDARG;
    }
    // State changes are refused while a capture runs.
    if (record->capturing) {
        return media::VFW_E_WRONG_STATE;
    }
    return changeGraphState(index, state);
}

VIDFLOW_EXPORT HRESULT Vidflow_GetStreamStatus(int index, int* state) {
    VideoDeviceRecord* record = videoRecord(index);
    if (record == nullptr || state == nullptr) {
        return E_INVALIDARG;
    }
    *state = record->state;
    // *state is written even when there is no control interface, though the result is then E_FAIL.
    return record->mediaControl ? S_OK : E_FAIL;
}

VIDFLOW_EXPORT void Vidflow_IsCapturing(int index, int* capturing) {
    if (capturing == nullptr) {
        return;
    }
    *capturing = 0;
    // An invalid index reports not capturing.
    if (const VideoDeviceRecord* record = videoRecord(index)) {
        *capturing = record->capturing;
    }
}

VIDFLOW_EXPORT void Vidflow_SetCaptureFile(int index, const char* path) {
    VideoDeviceRecord* record = videoRecord(index);
    if (record == nullptr) {
        return;
    }
    // A null path clears the file name.
    if (path == nullptr) {
        record->captureFile[0] = '\0';
        return;
    }
    // A path with no room left for its extension is refused; the former one stays.
    const size_t length = std::strlen(path);
    if (length > kLongestCaptureFile) {
        return;
    }
    // With length at most kPathBytes - 5, the copy with its terminator ends at least four bytes
    // before the end of the buffer.
    std::memcpy(record->captureFile, path, length + 1);
}

VIDFLOW_EXPORT void Vidflow_IfCaptureAudio(int index, int enable) {
    VideoDeviceRecord* record = videoRecord(index);
    if (record == nullptr) {
        return;
    }
    // Turning audio off always takes effect; turning it on needs a listed audio device, otherwise
    // a message shows and wantAudio keeps its value.
    if (enable == 0) {
        record->wantAudio = 0;
    } else if (record->haveAudio) {
        record->wantAudio = enable;
    } else {
        showMessage(kMsgNoAudioDevice);
    }
}

VIDFLOW_EXPORT void Vidflow_SetCustomRecordFormat(int enable, int videoParam, int spare, int audioParam,
                                                  int mode) {
    // All five presets are replaced at once.
    tables().recordFormat = CustomRecordFormat{enable, videoParam, spare, audioParam, mode};
}

VIDFLOW_EXPORT void Vidflow_SetCustomRecordFormat4(const void* state) {
    if (state == nullptr) {
        return;
    }
    // Exactly kCodecStateBytes are read from state, so the caller must provide that many; mode
    // then becomes 4, overriding what Vidflow_SetCustomRecordFormat set.
    std::memcpy(tables().codecState.data(), state, kCodecStateBytes);
    tables().recordFormat.mode = 4;
}

VIDFLOW_EXPORT HRESULT Vidflow_EnumAllVEncodFilter(int* count, char names[][kNameBytes]) {
    return enumerateNames(media::CLSID_VideoCompressorCategory, count, names);
}

VIDFLOW_EXPORT HRESULT Vidflow_EnumAllAEncodFilter(int* count, char names[][kNameBytes]) {
    return enumerateNames(media::CLSID_AudioCompressorCategory, count, names);
}

VIDFLOW_EXPORT HRESULT Vidflow_GetVideoInfo(int index, VideoInfoRecord* record, int pin) {
    return getVideoInfo(index, record, pin);
}

VIDFLOW_EXPORT HRESULT Vidflow_SetVideoInfo(int index, VideoInfoRecord record, int pin) {
    return setVideoInfo(index, record, pin);
}

// Always returns 0; the size is the one the last successful setVideoInfo stored, 0 by 0 until
// then.
VIDFLOW_EXPORT int GetCurrentVideoSize(int index, int, int* width, int* height) {
    const VideoDeviceRecord* record = videoRecord(index);
    if (record != nullptr && width != nullptr && height != nullptr) {
        *width = record->width;
        *height = record->height;
    }
    return 0;
}

// Reports the native size of the video the window shows, through its IBasicVideo interface.
VIDFLOW_EXPORT HRESULT Vidflw_GetPropertyDialogs(int index, int32_t* width, int32_t* height) {
    VideoDeviceRecord* record = videoRecord(index);
    if (record == nullptr) {
        return E_INVALIDARG;
    }
    if (width == nullptr || height == nullptr) {
        return E_POINTER;
    }
    if (!record->videoWindow) {
        return E_FAIL;
    }
    ComPtr<media::IBasicVideo> video;
    if (record->videoWindow->QueryInterface(media::IBasicVideo::kIid, video.putVoid()) != S_OK || !video) {
        return E_FAIL;
    }
    // The height call's result is ignored; only the width call's result is returned.
    video->get_VideoHeight(height);
    return video->get_VideoWidth(width);
}

VIDFLOW_EXPORT HRESULT Vidflow_IsPreviewPinExisted(int index, int* exists) {
    VideoDeviceRecord* record = videoRecord(index);
    if (record == nullptr || exists == nullptr) {
        return E_INVALIDARG;
    }
    return previewPinExists(*record, exists);
}

VIDFLOW_EXPORT HRESULT Vidflow_GetAudioInArray(int audioIndex, ui::CStringArray& lines) {
    AudioDeviceRecord* audio = audioRecord(audioIndex);
    if (audio == nullptr) {
        return E_INVALIDARG;
    }
    if (!audio->filter) {
        return E_POINTER;
    }
    // One line is added per input pin of the audio filter, named after the pin.
    for (ComPtr<IPin>& pin : pinsOf(audio->filter.get(), media::PINDIR_INPUT)) {
        lines.Add(ui::CString(pinName(pin.get()).c_str()));
    }
    return S_OK;
}

VIDFLOW_EXPORT HRESULT Vidflow_GetAudioIn(int audioIndex, ui::CString& line) {
    AudioDeviceRecord* audio = audioRecord(audioIndex);
    if (audio == nullptr) {
        return E_INVALIDARG;
    }
    if (!audio->filter) {
        return E_POINTER;
    }
    HRESULT hr = S_OK;
    // Each input pin is asked through its mixer interface whether it is enabled; the first one
    // reporting enabled as 1 gives the line.
    for (ComPtr<IPin>& pin : pinsOf(audio->filter.get(), media::PINDIR_INPUT)) {
        ComPtr<media::IAMAudioInputMixer> mixer;
        hr = pin->QueryInterface(media::IAMAudioInputMixer::kIid, mixer.putVoid());
        if (com::failed(hr)) {
            continue;
        }
        int32_t enabled = 0;
        hr = mixer->get_Enable(&enabled);
        if (hr == S_OK && enabled == 1) {
            line = pinName(pin.get()).c_str();
            return S_OK;
        }
    }
    // With no enabled pin, line is unchanged and the last pin's result is returned, which is S_OK
    // when that pin's mixer answered but was not enabled, or when there are no input pins.
    return hr;
}

VIDFLOW_EXPORT int Vidflow_StartCapture(int index, int type, const char* lineName) {
    return startCapture(index, type, lineName);
}

VIDFLOW_EXPORT int Vidflow_StopCapture(int index) { return stopCapture(index); }

VIDFLOW_EXPORT int BuildPreviewGraph_Fix(int index) { return startupPass(index); }

VIDFLOW_EXPORT HRESULT Vidflow_CaptureStillToFile(int index, const char* path) {
    return captureStillToFile(index, path);
}

VIDFLOW_EXPORT HRESULT Vidflow_IsPropertyExist(int index, int kind, int* exists) {
    return propertyExists(index, kind, exists);
}

VIDFLOW_EXPORT HRESULT Vidflow_DisplayPropertyDialogs(int index, int kind, ui::HWND owner, const char* caption) {
    return displayPropertyDialogs(index, kind, owner, caption);
}

VIDFLOW_EXPORT HRESULT Vidflow_SetMpeg4VideoCompressPara(int apply, void* state, int index) {
    return setCompressorState(apply, state, index);
}
