/*
 * Finds and shows the property pages of a connected device's filters and pins, and runs the video
 * compressor's configuration dialog. lookupOf maps a page kind to the pin category, media type,
 * filter and interface that findObject asks the graph builder for. propertyExists checks that the
 * object offers at least one page. displayPropertyDialogs repeats that check, stops the graph for
 * format pages and shows the frame; for a new capture format it tears down the capture graph and
 * rebuilds the preview, then restores the remembered state. setCompressorState moves the
 * compressor's opaque state through a buffer of the size the compressor reports.
 */
#include "capture_helper/property_pages.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "capture_helper/device_tables.h"
#include "capture_helper/format_access.h"
#include "capture_helper/graph_helpers.h"
#include "capture_helper/graph_recipes.h"
#include "com/com_runtime.h"
#include "com/text.h"
#include "media/filter_classes.h"
#include "ui/property_frame.h"
#include "media/capture_interfaces.h"
#include "media/property_page_interfaces.h"

namespace vidflow {
namespace {

using com::S_OK;

// Kinds 9 to 11 pass the range check in propertyExists but have no object, so they give E_FAIL
// rather than E_INVALIDARG.
constexpr int kLastKind = 11;
// A converted caption longer than this many UTF-16 units is cut to this length.
constexpr size_t kCaptionUnits = 260;
// Position of the property frame, passed to OleCreatePropertyFrame as x and y relative to the
// owner window.
constexpr uint32_t kFrameX = 30;
constexpr uint32_t kFrameY = 30;

// The arguments of one FindInterface search: pin category, media type, which capture filter to
// start from, and the interface wanted.
struct Lookup {
    const com::GUID* category;
    const com::GUID* type;
    bool audio;  // on the audio capture filter
    com::IID iid;
};

// How each kind's object is found; kinds 0 and 4 are the filters themselves.
bool lookupOf(int kind, Lookup* lookup) {
    // Kinds 1 and 2 are the stream formats of the capture and preview video pins, 3 the video
    // crossbar, 5 to 7 the audio pin's format, crossbar and TV audio, and 8 the TV tuner; any
    // other kind, 0 and 4 included, gives false.
    switch (kind) {
    case 1:
        *lookup = {&media::PIN_CATEGORY_CAPTURE, &media::MEDIATYPE_Video, false, media::IAMStreamConfig::kIid};
        return true;
    case 2:
        *lookup = {&media::PIN_CATEGORY_PREVIEW, &media::MEDIATYPE_Video, false, media::IAMStreamConfig::kIid};
        return true;
    case 3:
        *lookup = {&media::PIN_CATEGORY_CAPTURE, &media::MEDIATYPE_Video, false, media::IAMCrossbar::kIid};
        return true;
    case 5:
        *lookup = {&media::PIN_CATEGORY_CAPTURE, &media::MEDIATYPE_Audio, true, media::IAMStreamConfig::kIid};
        return true;
    case 6:
        *lookup = {&media::PIN_CATEGORY_CAPTURE, &media::MEDIATYPE_Audio, true, media::IAMCrossbar::kIid};
        return true;
    case 7:
        *lookup = {&media::PIN_CATEGORY_CAPTURE, &media::MEDIATYPE_Audio, true, media::IAMTVAudio::kIid};
        return true;
    case 8:
        *lookup = {&media::PIN_CATEGORY_CAPTURE, &media::MEDIATYPE_Video, false, media::IAMTVTuner::kIid};
        return true;
    default:
        return false;
    }
}

// The object whose pages a kind shows.
com::HRESULT findObject(VideoDeviceRecord& record, int kind, ComPtr<com::IUnknown>& object) {
    // Kind 0 is the video capture filter and kind 4 the audio capture filter; a device without
    // that filter fails.
    if (kind == 0 || kind == 4) {
        media::IBaseFilter* filter = kind == 0 ? record.videoCapture.get() : record.audioCapture.get();
        if (filter == nullptr) {
            return com::E_FAIL;
        }
        object = ComPtr<com::IUnknown>(filter);
        return S_OK;
    }
    Lookup lookup{};
    if (!lookupOf(kind, &lookup)) {
        return com::E_FAIL;
    }
    media::IBaseFilter* filter = lookup.audio ? record.audioCapture.get() : record.videoCapture.get();
    if (filter == nullptr) {
        return com::E_FAIL;
    }
    // graphBuilder is not checked here; propertyExists checks it, and displayPropertyDialogs calls
    // propertyExists before reaching this.
    return record.graphBuilder->FindInterface(lookup.category, lookup.type, filter, lookup.iid,
                                              object.putVoid());
}

// After a new capture format: a fresh still-capture filter, and the preview built again in
// the format the user chose, its window's messages going to the owner window.
void rebuildPreview(int index, VideoDeviceRecord& record) {
    // The old still filter is removed from the graph and released before a new one is added, so
    // only the fresh filter carries kStillName.
    removeByName(record, kStillName);
    record.stillFilter.reset();
    addNamedFilter(record, media::CLSID_StillCapture, kStillName, record.stillFilter);
    buildPreview(index, true);
    // buildPreview's result is not checked, so the video window is used only if the record holds
    // one.
    if (record.videoWindow) {
        record.videoWindow->put_MessageDrain(record.ownerWindow);
    }
}

// The device's picture size is the capture pin's once the user may have changed it.
void refreshSize(int index, VideoDeviceRecord& record) {
    VideoInfoRecord info{};
    // A failed read or a width of zero or less leaves the stored size unchanged.
    if (com::succeeded(getVideoInfo(index, &info, kCapturePin)) && info.bmiHeader.biWidth > 0) {
        record.width = info.bmiHeader.biWidth;
        record.height = info.bmiHeader.biHeight;
    }
}

}  // namespace

com::HRESULT propertyExists(int index, int kind, int* exists) {
    VideoDeviceRecord* record = videoRecord(index);
    // A valid audio index with no video record passes this check, then fails with E_FAIL below
    // with *exists set to 0.
    if ((record == nullptr && !validAudioIndex(index)) || exists == nullptr) {
        return com::E_INVALIDARG;
    }
    *exists = 0;
    if (record == nullptr || !record->graphBuilder) {
        return com::E_FAIL;
    }
    if (kind > kLastKind || kind < 0) {
        return com::E_INVALIDARG;
    }
    if (kind >= 9) {
        return com::E_FAIL;
    }
    ComPtr<com::IUnknown> object;
    com::HRESULT hr = findObject(*record, kind, object);
    if (com::failed(hr) || !object) {
        return com::failed(hr) ? hr : com::E_FAIL;
    }
    // The audio crossbar is refused when its IUnknown is the same object as the video crossbar's,
    // so a shared crossbar is offered only as kind 3.
    if (kind == 6) {
        ComPtr<com::IUnknown> videoCrossbar;
        if (com::succeeded(findObject(*record, 3, videoCrossbar)) && videoCrossbar) {
            ComPtr<com::IUnknown> a;
            ComPtr<com::IUnknown> b;
            object->QueryInterface(com::IUnknown::kIid, a.putVoid());
            videoCrossbar->QueryInterface(com::IUnknown::kIid, b.putVoid());
            if (a && a.get() == b.get()) {
                return com::E_FAIL;
            }
        }
    }
    if (kind == 8) {
        ComPtr<media::IAMTVTuner> tuner;
        // Each check of the tuner's pages also sets a fixed channel and input type on the tuner.
        if (object->QueryInterface(media::IAMTVTuner::kIid, tuner.putVoid()) == S_OK) {
            tuner->put_Channel(3, -2, -1);
            tuner->put_InputType(0, 1);
        }
    }
    ComPtr<media::ISpecifyPropertyPages> pages;
    hr = object->QueryInterface(media::ISpecifyPropertyPages::kIid, pages.putVoid());
    if (com::failed(hr) || !pages) {
        return com::failed(hr) ? hr : com::E_FAIL;
    }
    media::CAUUID list{0, nullptr};
    hr = pages->GetPages(&list);
    // Only S_OK with at least one page counts; S_FALSE or an empty list leaves *exists at 0 and is
    // still returned.
    if (hr == S_OK && list.cElems > 0) {
        *exists = 1;
    }
    // CoTaskMemFree ignores a null pointer, so the list is freed whatever GetPages returned.
    com::CoTaskMemFree(list.pElems);
    return hr;
}

com::HRESULT displayPropertyDialogs(int index, int kind, ui::HWND owner, const char* caption) {
    VideoDeviceRecord* record = videoRecord(index);
    if (record == nullptr) {
        return com::E_INVALIDARG;
    }
    std::u16string title;
    if (caption != nullptr) {
        title = com::ansiToWide(caption);
        if (title.size() > kCaptionUnits) {
            title.resize(kCaptionUnits);
        }
    }
    int exists = 0;
    com::HRESULT hr = propertyExists(index, kind, &exists);
    if (com::failed(hr) || exists == 0) {
        // With no pages, propertyExists's result is returned as it is, which may be S_OK with
        // nothing shown.
        return hr;
    }
    // A new capture format would end a recording that is under way.
    if (kind == 1 && record->capturing) {
        return media::VFW_E_WRONG_STATE;
    }
    // Format pages (kinds 1, 2 and 5) are shown with the graph stopped, and any state other than
    // stop is restored afterwards whether or not the pages could be shown.
    const bool stopsGraph = kind == 1 || kind == 2 || kind == 5;
    const int32_t remembered = record->state;
    if (stopsGraph && remembered != kStop) {
        changeGraphState(index, kStop);
    }
    ComPtr<com::IUnknown> object;
    hr = findObject(*record, kind, object);
    ComPtr<media::ISpecifyPropertyPages> pages;
    if (com::succeeded(hr) && object) {
        hr = object->QueryInterface(media::ISpecifyPropertyPages::kIid, pages.putVoid());
    } else if (com::succeeded(hr)) {
        hr = com::E_FAIL;
    }
    media::CAUUID list{0, nullptr};
    if (com::succeeded(hr) && pages) {
        hr = pages->GetPages(&list);
    }
    if (com::succeeded(hr)) {
        // For a capture format the recording graph is torn down and previewBuilt cleared before
        // the frame opens, so the record no longer counts the preview as built while the format
        // changes.
        if (kind == 1) {
            tearDownCapture(index);
            record->previewBuilt = 0;
        }
        com::IUnknown* shown = object.get();
        // The frame is modal and shows one object's pages; its result is returned, but the rebuild
        // and size refresh below run whatever it returned.
        hr = ui::OleCreatePropertyFrame(owner, kFrameX, kFrameY, caption != nullptr ? title.c_str() : nullptr,
                                        1, &shown, list.cElems, list.pElems, 0, 0, nullptr);
        if (kind == 1) {
            rebuildPreview(index, *record);
        }
        if (kind == 1 || kind == 2) {
            refreshSize(index, *record);
        }
    }
    com::CoTaskMemFree(list.pElems);
    if (stopsGraph && remembered != kStop) {
        changeGraphState(index, remembered);
    }
    return hr;
}

// With apply nonzero, the first size bytes of state are loaded into the compressor before its
// configuration dialog; on success the state after the dialog is copied back. state must hold the
// size the compressor reports, which must lie between 1 and kCodecStateBytes.
com::HRESULT setCompressorState(int apply, void* state, int index) {
    VideoDeviceRecord* record = videoRecord(index);
    if (record == nullptr) {
        return com::E_INVALIDARG;
    }
    if (state == nullptr) {
        return com::E_POINTER;
    }
    if (!record->videoEncoder) {
        return com::E_FAIL;
    }
    ComPtr<media::IAMVfwCompressDialogs> dialogs;
    com::HRESULT hr = record->videoEncoder->QueryInterface(media::IAMVfwCompressDialogs::kIid,
                                                          dialogs.putVoid());
    if (com::failed(hr) || !dialogs) {
        return com::failed(hr) ? hr : com::E_FAIL;
    }
    int32_t size = 0;
    // With a null buffer, GetState only reports the state's size in bytes.
    hr = dialogs->GetState(nullptr, &size);
    if (com::failed(hr)) {
        return hr;
    }
    if (size <= 0 || static_cast<size_t>(size) > kCodecStateBytes) {
        return com::E_FAIL;
    }
    std::vector<uint8_t> work(static_cast<size_t>(size));
    if (apply != 0) {
        std::memcpy(work.data(), state, work.size());
        hr = dialogs->SetState(work.data(), size);
        if (com::failed(hr)) {
            return hr;
        }
    }
    hr = dialogs->ShowDialog(media::VfwCompressDialog_Config, nullptr);
    if (com::failed(hr)) {
        return hr;
    }
    hr = dialogs->GetState(work.data(), &size);
    if (com::failed(hr)) {
        return hr;
    }
    // GetState may change size, so the copy takes the smaller of the buffer and the reported size
    // and never reads past work.
    std::memcpy(state, work.data(), std::min(work.size(), static_cast<size_t>(size)));
    return S_OK;
}

}  // namespace vidflow
