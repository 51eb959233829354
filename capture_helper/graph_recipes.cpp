#include "capture_helper/graph_recipes.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "capture_helper/device_tables.h"
#include "capture_helper/format_access.h"
#include "capture_helper/graph_helpers.h"
#include "capture_helper/messages.h"
#include "capture_helper/still_capture.h"
#include "com/text.h"
#include "media/filter_classes.h"
#include "ui/message_box.h"

namespace vidflow {
namespace {

using com::S_OK;

// How long the tear-down keeps retrying a multiplexer pin that will not disconnect.
constexpr auto kDisconnectRetryLimit = std::chrono::seconds(5);
constexpr auto kDisconnectRetryPeriod = std::chrono::milliseconds(100);

int32_t defaultSubtype(const VideoDeviceRecord& record) {
    return record.offersI420 ? kSubtypeI420 : kSubtypeRgb24;
}

bool hasPreviewPin(VideoDeviceRecord& record) {
    int exists = 0;
    previewPinExists(record, &exists);
    return exists == 1;
}

// What every capture build does first; the wide file name, or a failure.
HRESULT prologue(VideoDeviceRecord& record, const char* extension, const char* lineName,
                 std::u16string& file) {
    if (record.capturing || !record.videoCapture || record.captureFile[0] == '\0') {
        return com::E_FAIL;
    }
    const size_t length = std::strlen(record.captureFile);
    if (length + std::strlen(extension) + 1 > sizeof record.captureFile) {
        return com::E_INVALIDARG;  // the name with its extension would not fit
    }
    std::strcat(record.captureFile, extension);

    if (record.wantAudio && record.haveAudio) {
        AudioDeviceRecord* audio = audioRecord(0);
        record.audioCapture = audio != nullptr ? audio->filter : ComPtr<IBaseFilter>();
        ComPtr<IBaseFilter> added;
        if (com::failed(addFilterAs(record, record.audioCapture.get(), kAudioCaptureName, added)) &&
            showMessage(kMsgAddAudioFailed) == ui::IDNO) {
            return com::E_FAIL;
        }
        // The line is chosen on the device the sound is recorded from.
        selectAudioLine(0, lineName);
    }
    file = com::ansiToWide(record.captureFile);
    if (file.size() > kPathBytes - 1) {
        file.resize(kPathBytes - 1);
    }
    return S_OK;
}

HRESULT buildType0(int index, VideoDeviceRecord& record, const char* lineName) {
    std::u16string file;
    HRESULT hr = prologue(record, ".avi", lineName, file);
    if (com::failed(hr)) {
        return hr;
    }
    const bool preview = hasPreviewPin(record);
    VideoInfoRecord info{};
    hr = getVideoInfo(index, &info, kCapturePin);
    if (com::failed(hr)) {
        return hr;
    }
    const int32_t subtype = defaultSubtype(record);
    info.subtypeCode = subtype;
    setVideoInfo(index, info, kCapturePin);  // a refusal leaves the pin as it is

    ComPtr<IBaseFilter> tee;
    if (preview) {
        VideoInfoRecord previewInfo{};
        hr = getVideoInfo(index, &previewInfo, kPreviewPin);
        if (com::failed(hr)) {
            return hr;
        }
        previewInfo.subtypeCode = subtype;
        previewInfo.bmiHeader.biWidth = 352;
        previewInfo.bmiHeader.biHeight = 288;
        hr = setVideoInfo(index, previewInfo, kPreviewPin);
        if (com::failed(hr)) {
            ui::MessageBoxA(nullptr, "hi", nullptr, ui::MB_OKCANCEL);
            return hr;
        }
    } else {
        addNamedFilter(record, media::CLSID_SmartTee, kVideoTeeName, tee);
    }
    ComPtr<IBaseFilter> mux;
    ComPtr<IBaseFilter> writer;
    ComPtr<IBaseFilter> converter;
    addNamedFilter(record, media::CLSID_AviDest, kAviMuxName, mux);
    addNamedFilter(record, media::CLSID_FileWriter, kFileWriterName, writer);
    if (subtype == kSubtypeRgb24) {
        addNamedFilter(record, media::CLSID_Colour, kColourName, converter);
    } else {
        addNamedFilter(record, media::CLSID_AVIDec, kDecompressorName, converter);
    }
    ComPtr<media::IFileSinkFilter> sink;
    if (writer && writer->QueryInterface(media::IFileSinkFilter::kIid, sink.putVoid()) == S_OK) {
        sink->SetFileName(file.c_str(), nullptr);
    }

    IBaseFilter* capture = record.videoCapture.get();
    IBaseFilter* still = record.stillFilter.get();
    IBaseFilter* renderer = record.videoRenderer.get();
    HRESULT recording;  // the connection that feeds the file
    if (preview) {
        connectPins(capture, 1, still, 0);
        if (record.offersI420) {
            connectPins(still, 0, converter.get(), 0);
            connectPins(converter.get(), 0, renderer, 0);
        } else {
            connectPins(still, 0, renderer, 0);
        }
        recording = connectPins(capture, 0, mux.get(), 0);
    } else {
        connectPins(capture, 0, still, 0);
        connectPins(still, 0, tee.get(), 0);
        connectPins(tee.get(), 1, renderer, 0);
        recording = connectPins(tee.get(), 0, mux.get(), 0);
    }
    // Without its video the file would be empty: the build has failed.
    if (com::failed(recording)) {
        showMessage(kMsgConnectFailed);
        return recording;
    }
    hr = connectPins(mux.get(), 0, writer.get(), 0);
    if (com::failed(hr)) {
        showMessage(kMsgConnectFailed);
        return hr;
    }
    if (record.wantAudio && record.audioCapture) {
        hr = connectPins(record.audioCapture.get(), 0, mux.get(), 1);
        if (com::failed(hr)) {
            showMessage(kMsgConnectAudioFailed);
            return hr;
        }
    }
    attachWindow(record, true);
    return S_OK;
}

}  // namespace

int buildPreview(int index, bool keepFormat) {
    VideoDeviceRecord* record = videoRecord(index);
    if (record == nullptr) {
        return 0;
    }
    if (record->previewBuilt) {
        return 1;
    }
    if (record->capturing || record->state == kRun || !record->videoCapture) {
        return 0;
    }
    const bool preview = hasPreviewPin(*record);
    VideoInfoRecord info{};
    if (preview) {
        getVideoInfo(index, &info, kPreviewPin);
        if (!keepFormat) {
            info.subtypeCode = defaultSubtype(*record);
            if (record->width <= 0 || record->height <= 0) {
                info.bmiHeader.biWidth = 320;
                info.bmiHeader.biHeight = 240;
            }
            setVideoInfo(index, info, kPreviewPin);
        }
    } else {
        getVideoInfo(index, &info, kCapturePin);
        if (!keepFormat) {
            info.bmiHeader.biWidth = record->width;
            info.bmiHeader.biHeight = record->height;
            info.subtypeCode = defaultSubtype(*record);
            setVideoInfo(index, info, kCapturePin);
        }
    }
    if (com::failed(connectPins(record->videoCapture.get(), preview ? 1 : 0,
                                record->videoRenderer.get(), 0))) {
        showMessage(kMsgConnectFailed);
        return 0;
    }
    attachWindow(*record, false);
    record->previewBuilt = 1;
    return 1;
}

void disconnectPreview(int index) {
    VideoDeviceRecord* record = videoRecord(index);
    if (record == nullptr || !record->graph) {
        return;
    }
    ComPtr<media::IEnumFilters> filters;
    if (com::succeeded(record->graph->EnumFilters(filters.put())) && filters) {
        IBaseFilter* raw = nullptr;
        while (filters->Next(1, &raw, nullptr) == S_OK) {
            ComPtr<IBaseFilter> filter = ComPtr<IBaseFilter>::adopt(raw);
            for (ComPtr<IPin>& pin : allPinsOf(filter.get())) {
                pin->Disconnect();
            }
        }
    }
    disconnectDownstream(*record, record->videoCapture.get());
    removeByName(*record, kDecompressorName);
    record->previewBuilt = 0;
}

void tearDownCapture(int index) {
    VideoDeviceRecord* record = videoRecord(index);
    if (record == nullptr) {
        return;
    }
    disconnectDownstream(*record, record->videoCapture.get());
    if (record->audioCapture) {
        disconnectDownstream(*record, record->audioCapture.get());
    }
    for (const char* name : {kMpegVideoName, kVideoTeeName, kAviMuxName, kFileWriterName}) {
        removeByName(*record, name);
    }
    if (ComPtr<IBaseFilter> multiplexer = findByName(*record, kMultiplexerName)) {
        for (ComPtr<IPin>& pin : allPinsOf(multiplexer.get())) {
            // A pin that will not let go is retried for a while, then left to the removal.
            const auto deadline = std::chrono::steady_clock::now() + kDisconnectRetryLimit;
            HRESULT hr = pin->Disconnect();
            while (hr != S_OK && hr != com::S_FALSE && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(kDisconnectRetryPeriod);
                hr = pin->Disconnect();
            }
        }
    }
    for (const char* name : {kMultiplexerName, kMpegWriterName, kDecompressorName, kMpegAudioName,
                             kMpeg4Name, kAdpcmName, kAudioCaptureName, kColourName,
                             kMpegVideoName}) {
        removeByName(*record, name);
    }
    record->capturing = 0;
}

int startupPass(int index) {
    VideoDeviceRecord* record = videoRecord(index);
    if (record == nullptr) {
        return 0;
    }
    if (record->previewBuilt) {
        return 1;
    }
    if (record->capturing || record->state == kRun || !record->videoCapture) {
        return 0;
    }
    VideoInfoRecord info{};
    getVideoInfo(index, &info, kCapturePin);
    info.bmiHeader.biWidth = 640;
    info.bmiHeader.biHeight = 480;
    const HRESULT written = setVideoInfo(index, info, kCapturePin);
    ComPtr<IBaseFilter> nullRenderer;
    if (record->stillFilter) {
        connectPins(record->videoCapture.get(), 0, record->stillFilter.get(), 0);
        if (com::failed(addNamedFilter(*record, media::CLSID_NullRenderer, kNullRendererName,
                                       nullRenderer))) {
            return 0;
        }
        if (com::failed(connectPins(record->stillFilter.get(), 0, nullRenderer.get(), 0))) {
            return 0;
        }
    } else if (com::failed(written)) {
        return 0;
    }
    changeGraphState(index, kRun);
    // A private temporary file, removed again.
    std::string path = std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
                       "/vidflowXXXXXX.bmp";
    const int fd = ::mkstemps(path.data(), 4);
    if (fd >= 0) {
        ::close(fd);
        captureStillToFile(index, path.c_str());
        std::remove(path.c_str());
    }
    changeGraphState(index, kStop);
    disconnectPreview(index);
    getVideoInfo(index, &info, kCapturePin);
    info.bmiHeader.biWidth = 320;
    info.bmiHeader.biHeight = 240;
    setVideoInfo(index, info, kCapturePin);
    return 1;
}

HRESULT buildCapture(int index, int type, const char* lineName) {
    VideoDeviceRecord* record = videoRecord(index);
    if (record == nullptr) {
        return com::E_INVALIDARG;
    }
    switch (type) {
    case 0:
        return buildType0(index, *record, lineName);
    default:
        // The MPEG and compressed recordings are built by their own recipes.
        return com::E_NOTIMPL;
    }
}

int startCapture(int index, int type, const char* lineName) {
    VideoDeviceRecord* record = videoRecord(index);
    if (record == nullptr) {
        return com::E_INVALIDARG;
    }
    if (record->captureFile[0] == '\0') {
        return com::E_FAIL;
    }
    if (record->capturing) {
        return 1;
    }
    const int32_t remembered = record->state;
    changeGraphState(index, kStop);
    disconnectPreview(index);
    tearDownCapture(index);
    const HRESULT built = buildCapture(index, type, lineName);
    if (com::succeeded(built)) {
        const HRESULT run = changeGraphState(index, kRun);
        record->capturing = 1;
        return run;
    }
    tearDownCapture(index);
    buildPreview(index, false);
    changeGraphState(index, remembered);
    return built;
}

int stopCapture(int index) {
    VideoDeviceRecord* record = videoRecord(index);
    if (record == nullptr) {
        return com::E_INVALIDARG;
    }
    if (!record->capturing) {
        return com::S_FALSE;
    }
    changeGraphState(index, kStop);
    tearDownCapture(index);
    record->capturing = 0;
    buildPreview(index, false);
    return changeGraphState(index, kRun);
}

}  // namespace vidflow
