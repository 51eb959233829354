/*
 * Reads and writes the formats of a connected device's capture and preview pins, video ones on the
 * capture filter and audio ones on the audio capture filter. Pins and their stream configurations
 * are found through the record's capture graph builder by pin category, and the capture pin's
 * configuration is kept in the record once found. Video formats are exchanged as VideoInfoRecord
 * fields copied to and from the VIDEOINFOHEADER, audio ones as a WAVEFORMATEX. The setters stop
 * the graph around SetFormat and then restore the state it had.
 */
#include "capture_helper/format_access.h"

#include <cstring>

#include "capture_helper/graph_helpers.h"
#include "media/capture_interfaces.h"

namespace vidflow {
namespace {

using com::S_OK;

// Selectors other than kCapturePin and kPreviewPin map to null, which each public function turns
// into E_INVALIDARG.
const com::GUID* categoryOf(int selector) {
    switch (selector) {
    case kCapturePin:
        return &media::PIN_CATEGORY_CAPTURE;
    case kPreviewPin:
        return &media::PIN_CATEGORY_PREVIEW;
    default:
        return nullptr;
    }
}

struct SubtypeEntry {
    int32_t code;
    const com::GUID* subtype;
};
// The subtype codes a VideoInfoRecord uses, paired with their media subtypes.
constexpr SubtypeEntry kSubtypes[] = {
    {kSubtypeRgb555, &media::MEDIASUBTYPE_RGB555}, {kSubtypeRgb24, &media::MEDIASUBTYPE_RGB24},
    {kSubtypeYuy2, &media::MEDIASUBTYPE_YUY2},     {kSubtypeYvu9, &media::MEDIASUBTYPE_YVU9},
    {kSubtypeYv12, &media::MEDIASUBTYPE_YV12},     {kSubtypeI420, &media::MEDIASUBTYPE_I420},
};

int32_t codeOf(const com::GUID& subtype) {
    for (const SubtypeEntry& e : kSubtypes) {
        // I420 is never reported: an I420 format reads back as kSubtypeOther, like any subtype not
        // in the table, though setVideoInfo still accepts kSubtypeI420.
        if (*e.subtype == subtype && e.code != kSubtypeI420) {
            return e.code;
        }
    }
    return kSubtypeOther;
}

// The first type a pin offers; VFW_E_NOT_FOUND when it offers none.
HRESULT firstMediaType(IPin* pin, media::MediaType& type) {
    ComPtr<media::IEnumMediaTypes> types;
    HRESULT hr = pin->EnumMediaTypes(types.put());
    if (com::failed(hr) || !types) {
        return com::failed(hr) ? hr : com::E_FAIL;
    }
    media::AM_MEDIA_TYPE* first = nullptr;
    if (types->Next(1, &first, nullptr) != S_OK || first == nullptr) {
        return media::VFW_E_NOT_FOUND;
    }
    // type is built from the enumerated type before that one is freed.
    type = media::MediaType(*first);
    media::deleteMediaType(first);
    return S_OK;
}

// An interface of the selector's pin on a filter.
HRESULT findPinInterface(VideoDeviceRecord& record, media::IBaseFilter* filter, int selector,
                         com::REFIID iid, void** object) {
    // Without a graph builder, as before connectDevice, nothing can be found.
    if (!record.graphBuilder) {
        return com::E_FAIL;
    }
    // No media type is given, so only the pin category narrows the search.
    return record.graphBuilder->FindInterface(categoryOf(selector), nullptr, filter, iid, object);
}

// The stream configuration of the selector's pin: the one kept in the record for the
// capture pin, a fresh one for the preview pin (each pin keeps its own format).
HRESULT streamConfigOf(VideoDeviceRecord& record, int selector,
                       ComPtr<media::IAMStreamConfig>& config) {
    if (selector == kCapturePin && record.streamConfig) {
        config = record.streamConfig;
        return S_OK;
    }
    const HRESULT hr = findPinInterface(record, record.videoCapture.get(), selector,
                                        media::IAMStreamConfig::kIid, config.putVoid());
    if (com::succeeded(hr) && selector == kCapturePin) {
        record.streamConfig = config;
    }
    return hr;
}

}  // namespace

// For the capture pin with a cached configuration the current format is used; otherwise, or when
// GetFormat fails, the pin's first offered type is returned, which need not be the format in use.
HRESULT pinMediaType(VideoDeviceRecord& record, int selector, media::MediaType& type) {
    if (categoryOf(selector) == nullptr) {
        return com::E_INVALIDARG;
    }
    if (selector == kCapturePin && record.streamConfig) {
        media::AM_MEDIA_TYPE* current = nullptr;
        if (record.streamConfig->GetFormat(&current) == S_OK && current != nullptr) {
            type = media::MediaType(*current);
            media::deleteMediaType(current);
            return S_OK;
        }
    }
    if (!record.videoCapture) {
        return com::E_FAIL;
    }
    ComPtr<IPin> pin;
    const HRESULT hr = findPinInterface(record, record.videoCapture.get(), selector, IPin::kIid,
                                        pin.putVoid());
    if (com::failed(hr) || !pin) {
        return com::failed(hr) ? hr : com::E_FAIL;
    }
    return firstMediaType(pin.get(), type);
}

HRESULT getVideoInfo(int index, VideoInfoRecord* info, int selector) {
    VideoDeviceRecord* record = videoRecord(index);
    if (record == nullptr || info == nullptr || categoryOf(selector) == nullptr) {
        return com::E_INVALIDARG;
    }
    media::MediaType type;
    const HRESULT hr = pinMediaType(*record, selector, type);
    if (com::succeeded(hr)) {
        // A format without a VIDEOINFOHEADER leaves info untouched while the call still succeeds.
        if (const media::VIDEOINFOHEADER* vih = media::videoInfo(type.get())) {
            info->subtypeCode = codeOf(type.get().subtype);
            info->rcSource = vih->rcSource;
            info->rcTarget = vih->rcTarget;
            info->bitRate = vih->dwBitRate;
            info->bitErrorRate = vih->dwBitErrorRate;
            info->avgTimePerFrame = vih->AvgTimePerFrame;
            info->bmiHeader = vih->bmiHeader;
        }
    }
    return hr;
}

HRESULT setVideoInfo(int index, const VideoInfoRecord& info, int selector) {
    VideoDeviceRecord* record = videoRecord(index);
    if (record == nullptr || categoryOf(selector) == nullptr) {
        return com::E_INVALIDARG;
    }
    // Formats are not changed while a capture runs.
    if (record->capturing) {
        return media::VFW_E_WRONG_STATE;
    }
    ComPtr<media::IAMStreamConfig> config;
    HRESULT hr = streamConfigOf(*record, selector, config);
    if (com::failed(hr) || !config) {
        return com::failed(hr) ? hr : com::E_FAIL;
    }
    // The graph is stopped only when it is not stopped already, and is put back to this state at
    // the end whatever the result.
    const int32_t remembered = record->state;
    if (remembered != kStop) {
        changeGraphState(index, kStop);
    }
    media::MediaType type;
    // The capture pin's type comes from pinMediaType and the preview pin's from its own
    // configuration's current format, so the changes are made on a full media type of that pin.
    if (selector == kCapturePin) {
        hr = pinMediaType(*record, selector, type);
    } else {
        media::AM_MEDIA_TYPE* current = nullptr;
        hr = config->GetFormat(&current);
        if (hr == S_OK && current != nullptr) {
            type = media::MediaType(*current);
            media::deleteMediaType(current);
        }
    }
    if (com::succeeded(hr)) {
        if (media::VIDEOINFOHEADER* vih = media::videoInfo(type.get())) {
            vih->rcSource = info.rcSource;
            vih->rcTarget = info.rcTarget;
            vih->dwBitRate = info.bitRate;
            vih->dwBitErrorRate = info.bitErrorRate;
            vih->AvgTimePerFrame = info.avgTimePerFrame;
            vih->bmiHeader = info.bmiHeader;
            // The loop has no break, and a code that is not in the table keeps the type's current
            // subtype.
            for (const SubtypeEntry& e : kSubtypes) {
                if (e.code == info.subtypeCode) {
                    type.get().subtype = *e.subtype;
                }
            }
            hr = config->SetFormat(&type.get());
            // The size is the device's only once it has taken the format.
            if (com::succeeded(hr)) {
                record->width = info.bmiHeader.biWidth;
                record->height = info.bmiHeader.biHeight;
            }
        } else {
            // A non-video format is passed over and counts as success with nothing set.
            hr = S_OK;
        }
    }
    if (remembered != kStop) {
        changeGraphState(index, remembered);
    }
    return hr;
}

HRESULT previewPinExists(VideoDeviceRecord& record, int* exists) {
    if (exists == nullptr) {
        return com::E_INVALIDARG;
    }
    if (!record.videoCapture) {
        return com::E_FAIL;
    }
    *exists = 0;
    ComPtr<media::IEnumPins> list;
    HRESULT hr = record.videoCapture->EnumPins(list.put());
    if (com::failed(hr) || !list) {
        return com::failed(hr) ? hr : com::E_FAIL;
    }
    IPin* raw = nullptr;
    // Each pin is asked for its category through its property set; a pin without one, or whose Get
    // fails, ends the whole search with that error.
    while ((hr = list->Next(1, &raw, nullptr)) == S_OK) {
        ComPtr<IPin> pin = ComPtr<IPin>::adopt(raw);
        ComPtr<media::IKsPropertySet> properties;
        hr = pin->QueryInterface(media::IKsPropertySet::kIid, properties.putVoid());
        if (com::failed(hr)) {
            return hr;
        }
        com::GUID category{};
        uint32_t returned = 0;
        hr = properties->Get(media::AMPROPSETID_Pin, media::AMPROPERTY_PIN_CATEGORY, nullptr, 0,
                             &category, sizeof category, &returned);
        if (com::failed(hr)) {
            return hr;
        }
        if (category == media::PIN_CATEGORY_PREVIEW) {
            *exists = 1;
            return S_OK;
        }
    }
    // With no preview pin, exists stays 0 and the end-of-list result of Next is returned.
    return hr;
}

HRESULT getAudioFormat(int index, AudioFormatRecord* format, int selector) {
    VideoDeviceRecord* record = videoRecord(index);
    if (record == nullptr || format == nullptr || categoryOf(selector) == nullptr) {
        return com::E_INVALIDARG;
    }
    // Without a held audio capture filter there is nothing to read.
    if (!record->audioCapture || !record->graphBuilder) {
        return com::E_FAIL;
    }
    ComPtr<IPin> pin;
    HRESULT hr = findPinInterface(*record, record->audioCapture.get(), selector, IPin::kIid,
                                  pin.putVoid());
    if (com::failed(hr) || !pin) {
        return com::failed(hr) ? hr : com::E_FAIL;
    }
    media::MediaType type;
    hr = firstMediaType(pin.get(), type);
    if (com::succeeded(hr)) {
        // Only the WAVEFORMATEX header is copied; any format bytes after it are not.
        if (const media::WAVEFORMATEX* wfx = media::waveFormat(type.get())) {
            std::memcpy(&format->format, wfx, sizeof(media::WAVEFORMATEX));
        }
    }
    return hr;
}

HRESULT setAudioFormat(int index, const AudioFormatRecord& format, int selector) {
    VideoDeviceRecord* record = videoRecord(index);
    if (record == nullptr || categoryOf(selector) == nullptr) {
        return com::E_INVALIDARG;
    }
    if (record->capturing) {
        return media::VFW_E_WRONG_STATE;
    }
    if (!record->audioCapture || !record->graphBuilder) {
        return com::E_FAIL;
    }
    ComPtr<media::IAMStreamConfig> config;
    HRESULT hr = findPinInterface(*record, record->audioCapture.get(), selector,
                                  media::IAMStreamConfig::kIid, config.putVoid());
    if (com::failed(hr) || !config) {
        return com::failed(hr) ? hr : com::E_FAIL;
    }
    const int32_t remembered = record->state;
    // Unlike setVideoInfo, this stops the graph even when it is already stopped.
    changeGraphState(index, kStop);
    ComPtr<IPin> pin;
    hr = findPinInterface(*record, record->audioCapture.get(), selector, IPin::kIid, pin.putVoid());
    media::MediaType type;
    if (com::succeeded(hr) && pin) {
        hr = firstMediaType(pin.get(), type);
    }
    if (com::succeeded(hr)) {
        // The const is cast away so the caller's header can overwrite the one inside type before
        // type goes to SetFormat; a type without a wave format is left alone and the call still
        // succeeds.
        if (media::WAVEFORMATEX* wfx = const_cast<media::WAVEFORMATEX*>(media::waveFormat(type.get()))) {
            std::memcpy(wfx, &format.format, sizeof(media::WAVEFORMATEX));
            hr = config->SetFormat(&type.get());
        }
    }
    if (remembered != kStop) {
        changeGraphState(index, remembered);
    }
    return hr;
}

void selectAudioLine(int audioIndex, const char* lineName) {
    AudioDeviceRecord* audio = audioRecord(audioIndex);
    if (audio == nullptr || !audio->filter) {
        return;
    }
    // A null name is matched as the empty string.
    const char* wanted = lineName != nullptr ? lineName : "";
    for (ComPtr<IPin>& pin : pinsOf(audio->filter.get(), media::PINDIR_INPUT)) {
        // Only the first pin with that name is enabled, the others are not switched off, and the
        // search ends there even when that pin has no mixer.
        if (pinName(pin.get()) == wanted) {
            ComPtr<media::IAMAudioInputMixer> mixer;
            if (pin->QueryInterface(media::IAMAudioInputMixer::kIid, mixer.putVoid()) == S_OK) {
                mixer->put_Enable(1);
            }
            return;
        }
    }
}

}  // namespace vidflow
