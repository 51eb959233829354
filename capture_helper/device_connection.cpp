/*
 * Builds the device tables from the system device enumerator and turns a listed video device into
 * a running preview graph. initialize lists video capture filters, then audio ones, into the
 * shared tables. connectDevice then creates a capture graph builder and a filter graph for one
 * record, adds its capture filter, looks up compressors, renderer and still filter, and ends by
 * building the preview. disconnectDevice stops that graph and takes it apart again. Every call
 * goes through the record of a valid index, so initialize must have run first, and uninitialize
 * releases every held reference before the COM runtime closes.
 */
#include "capture_helper/device_connection.h"

#include <cstring>

#include "capture_helper/device_tables.h"
#include "capture_helper/format_access.h"
#include "capture_helper/graph_helpers.h"
#include "capture_helper/graph_recipes.h"
#include "capture_helper/messages.h"
#include "com/com_runtime.h"
#include "com/text.h"
#include "com/variant.h"
#include "media/device_enumeration.h"
#include "media/filter_classes.h"

namespace vidflow {
namespace {

using com::S_OK;

// True when the filter has at least one input pin; enumerate uses it to skip video filters that
// take input.
bool hasInputPin(IBaseFilter* filter) { return !pinsOf(filter, media::PINDIR_INPUT).empty(); }

// Lists the category into its table; *listed is false when the category has no enumerator.
HRESULT enumerate(media::ICreateDevEnum* devices, const com::CLSID& category, bool video,
                  bool* listed) {
    ComPtr<media::IEnumMoniker> monikers;
    // Any result other than S_OK, or a null enumerator, counts as not listed; a success code other
    // than S_OK is turned into E_FAIL so the caller still sees a failure.
    HRESULT hr = devices->CreateClassEnumerator(category, monikers.put(), 0);
    *listed = hr == S_OK && monikers;
    if (!*listed) {
        return hr == S_OK ? com::E_FAIL : hr;
    }
    monikers->Reset();
    Tables& t = tables();
    // next is both the table slot and the stored index, and it advances only for a kept device, so
    // skipped monikers leave no gaps; listedVideoDevices and listedAudioDevices count up to the
    // first -1 index.
    int next = 0;
    media::IMoniker* raw = nullptr;
    // The loop stops once kMaxDevices are kept or Next stops answering S_OK; hr then holds that
    // last result, which the function returns.
    while (next < kMaxDevices && (hr = monikers->Next(1, &raw, nullptr)) == S_OK) {
        ComPtr<media::IMoniker> moniker = ComPtr<media::IMoniker>::adopt(raw);
        char name[kNameBytes] = {};
        // A moniker without a friendly name, or whose filter cannot be bound, is skipped and takes
        // no slot.
        if (!friendlyName(moniker.get(), name)) {
            continue;
        }
        ComPtr<IBaseFilter> filter;
        if (com::failed(moniker->BindToObject(nullptr, nullptr, IBaseFilter::kIid, filter.putVoid())) ||
            !filter) {
            continue;
        }
        if (video) {
            // A filter that takes input is not a capture device of its own.
            if (hasInputPin(filter.get())) {
                continue;
            }
            VideoDeviceRecord& record = t.video[static_cast<size_t>(next)];
            // The whole fixed-size name buffer is copied, terminator and zero padding included.
            std::memcpy(record.name, name, sizeof name);
            record.index = next;
            // This bound filter stays referenced in the record, and connectDevice later adds it to
            // its graph.
            record.videoCapture = filter;
        } else {
            AudioDeviceRecord& record = t.audio[static_cast<size_t>(next)];
            std::memcpy(record.name, name, sizeof name);
            record.index = next;
            record.filter = filter;
        }
        ++next;
    }
    return hr;
}

// Releases what a failed connection holds, the capture filter included.
HRESULT failConnection(VideoDeviceRecord& record, int message) {
    showMessage(message);
    record.releaseConnection();
    // With videoCapture gone, connectDevice on this record fails at its capture filter check and
    // disconnectDevice refuses it, until initialize lists the devices again.
    record.videoCapture.reset();
    record.audioCapture.reset();
    return com::E_FAIL;
}

}  // namespace

HRESULT initialize() {
    const HRESULT init = com::CoInitialize(nullptr);
    if (com::failed(init)) {
        showMessage(kMsgComFailed);
        return init;
    }
    // What an earlier initialisation connected and bound is released before the reset.
    for (int i = 0; i < kMaxDevices; ++i) {
        // On fresh tables no record is valid, so these calls return E_INVALIDARG and do nothing.
        disconnectDevice(i);
    }
    resetTables();
    ComPtr<media::ICreateDevEnum> devices;
    HRESULT hr = com::CoCreateInstance(media::CLSID_SystemDeviceEnum, nullptr,
                                       com::CLSCTX_INPROC_SERVER, media::ICreateDevEnum::kIid,
                                       devices.putVoid());
    if (hr != S_OK || !devices) {
        // A success code other than S_OK, or a null enumerator, is reported as E_FAIL.
        return com::failed(hr) ? hr : com::E_FAIL;
    }
    bool listed = false;
    hr = enumerate(devices.get(), media::CLSID_VideoInputDeviceCategory, true, &listed);
    if (!listed) {
        return hr;  // no video device: no audio device is listed either
    }
    // The audio result is what the caller gets, so a listed video category with no audio
    // enumerator still returns a failure code.
    return enumerate(devices.get(), media::CLSID_AudioInputDeviceCategory, false, &listed);
}

void uninitialize() {
    for (int i = 0; i < kMaxDevices; ++i) {
        disconnectDevice(i);
    }
    // Every reference goes before the runtime does.
    resetTables();
    com::CoUninitialize();
}

HRESULT connectDevice(int index, ui::HWND owner) {
    VideoDeviceRecord* record = videoRecord(index);
    if (record == nullptr) {
        return com::E_INVALIDARG;
    }
    // The owner is stored even when the call goes on to refuse the connection.
    record->ownerWindow = owner;
    // A record that is already connected, or whose preview is already built, is refused;
    // disconnectDevice must run first.
    if (record->graphBuilder || record->previewBuilt) {
        return media::VFW_E_WRONG_STATE;
    }
    if (!record->graphBuilder &&
        (com::failed(com::CoCreateInstance(media::CLSID_CaptureGraphBuilder2, nullptr,
                                           com::CLSCTX_INPROC_SERVER, media::ICaptureGraphBuilder2::kIid,
                                           record->graphBuilder.putVoid())) ||
         !record->graphBuilder)) {
        return failConnection(*record, kMsgBuilderFailed);
    }
    // The capture filter comes from initialize; it is missing after a failed connection released
    // it.
    if (!record->videoCapture) {
        return failConnection(*record, kMsgCaptureFilterFailed);
    }
    if (!record->graph &&
        (com::failed(com::CoCreateInstance(media::CLSID_FilterGraph, nullptr, com::CLSCTX_INPROC_SERVER,
                                           media::IGraphBuilder::kIid, record->graph.putVoid())) ||
         !record->graph)) {
        return failConnection(*record, kMsgGraphFailed);
    }
    // SetFiltergraph ties the builder to this graph, which FindInterface below searches.
    if (com::failed(record->graphBuilder->SetFiltergraph(record->graph.get()))) {
        return failConnection(*record, kMsgSetGraphFailed);
    }
    // Both queries go unchecked; a null event or control interface later makes
    // Vidflow_SetNotifyWindow or Vidflow_GetStreamStatus report E_FAIL.
    record->graph->QueryInterface(media::IMediaEventEx::kIid, record->mediaEvent.putVoid());
    record->graph->QueryInterface(media::IMediaControl::kIid, record->mediaControl.putVoid());
    if (com::failed(record->graph->AddFilter(record->videoCapture.get(), u"Video Capture Device"))) {
        return failConnection(*record, kMsgAddCaptureFailed);
    }

    // The compressors of this connection replace those of the last one.
    record->videoEncoder.reset();
    record->audioEncoder.reset();
    // Each listed video compressor name is tried; a missing compressor only shows a message, and
    // the connection goes on without one.
    if (com::failed(lookupCompressor(media::CLSID_VideoCompressorCategory,
                                     {"Microsoft MPEG-4  VKI  Codec V1", "Microsoft MPEG-4 Video Codec V1",
                                      "Microsoft MPEG-4 Video VKI V1"},
                                     record->videoEncoder))) {
        showPlainMessage("no video mpeg4!");
    }
    if (com::failed(lookupCompressor(media::CLSID_AudioCompressorCategory, "Microsoft ADPCM",
                                     record->audioEncoder))) {
        showPlainMessage("no audio mpeg4!");
    }

    // A missing stream configuration is not fatal: format_access looks it up again when a format
    // is read or set.
    if (com::failed(record->graphBuilder->FindInterface(&media::PIN_CATEGORY_CAPTURE, &media::MEDIATYPE_Video,
                                                        record->videoCapture.get(),
                                                        media::IAMStreamConfig::kIid,
                                                        record->streamConfig.putVoid()))) {
        showMessage(kMsgFindInterfaceFailed);
    }

    // offersI420 is set when the first output pin lists I420 among its media types; each
    // enumerated type is freed after the check.
    record->offersI420 = 0;
    std::vector<ComPtr<IPin>> outputs = pinsOf(record->videoCapture.get(), media::PINDIR_OUTPUT);
    if (!outputs.empty()) {
        ComPtr<media::IEnumMediaTypes> types;
        if (com::succeeded(outputs.front()->EnumMediaTypes(types.put())) && types) {
            media::AM_MEDIA_TYPE* type = nullptr;
            while (types->Next(1, &type, nullptr) == S_OK) {
                if (type->subtype == media::MEDIASUBTYPE_I420) {
                    record->offersI420 = 1;
                }
                media::deleteMediaType(type);
            }
        }
    }
    // haveAudio only tells whether at least one audio device is listed; Vidflow_IfCaptureAudio
    // checks it.
    record->haveAudio = validAudioIndex(0) ? 1 : 0;

    // The video mixing renderer is preferred; if adding it fails or yields no filter, the older
    // video renderer is added under the same name, and that attempt's result is not checked.
    if (com::failed(addNamedFilter(*record, media::CLSID_VideoMixingRenderer, kRendererName,
                                   record->videoRenderer)) ||
        !record->videoRenderer) {
        addNamedFilter(*record, media::CLSID_VideoRenderer, kRendererName, record->videoRenderer);
    }
    // A missing still filter only shows a message.
    if (com::failed(addNamedFilter(*record, media::CLSID_StillCapture, kStillName, record->stillFilter))) {
        showMessage(kMsgStillFilterFailed);
    }
    startupPass(index);
    // buildPreview signals success with 1; anything else turns into E_FAIL, while the graph and
    // its filters stay held in the record.
    return buildPreview(index, false) == 1 ? S_OK : com::E_FAIL;
}

HRESULT disconnectDevice(int index) {
    VideoDeviceRecord* record = videoRecord(index);
    // Only a record with both a builder and a capture filter counts as connected.
    if (record == nullptr || !record->graphBuilder || !record->videoCapture) {
        return com::E_INVALIDARG;
    }
    // The graph is stopped first, then the preview and capture branches are taken down.
    changeGraphState(index, kStop);
    disconnectPreview(index);
    tearDownCapture(index);
    // The graph holds the filters; their connections are gone, so releasing it frees them.
    if (record->graph) {
        record->graph->RemoveFilter(record->videoCapture.get());
    }
    record->releaseConnection();
    // videoCapture is kept, so the device can be connected again without another initialize.
    record->audioCapture.reset();
    return S_OK;
}

}  // namespace vidflow
