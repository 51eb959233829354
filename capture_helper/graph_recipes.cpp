/*
 * Builds, runs and dismantles a video device's filter graphs: a preview graph, and capture graphs
 * that record to a file by one of several recipes. startCapture stops the graph and drops the
 * preview and any leftover capture filters, then builds the chosen recipe and runs it. On failure
 * it tears everything down again, rebuilds the preview and restores the remembered state. Every
 * recipe begins with prologue, then adds its filters by graph name and connects pins by ordinal.
 * tearDownCapture finds those filters by the same names to remove them, so the names used to build
 * and to remove must stay in step.
 */
#include "capture_helper/graph_recipes.h"

#include <unistd.h>

#include <array>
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
#include "com/com_runtime.h"
#include "com/text.h"
#include "media/device_enumeration.h"
#include "media/encoder_interfaces.h"
#include "media/filter_classes.h"
#include "media/property_page_interfaces.h"
#include "ui/message_box.h"

namespace vidflow {
namespace {

using com::S_OK;

// How long the tear-down keeps retrying a multiplexer pin that will not disconnect.
constexpr auto kDisconnectRetryLimit = std::chrono::seconds(5);
// At 100 ms a try, a pin that will not let go gets about 5 s / 100 ms = 50 tries before the loop
// gives up.
constexpr auto kDisconnectRetryPeriod = std::chrono::milliseconds(100);

int32_t defaultSubtype(const VideoDeviceRecord& record) {
    // The pin subtype follows the device, and the recipes add a matching filter: the colour
    // converter for RGB24, otherwise the AVI decompressor.
    return record.offersI420 ? kSubtypeI420 : kSubtypeRgb24;
}

bool hasPreviewPin(VideoDeviceRecord& record) {
    int exists = 0;
    // The query's status is ignored; because exists starts at 0, a failed query counts as having
    // no preview pin.
    previewPinExists(record, &exists);
    return exists == 1;
}

enum class Recipe { Avi, Mpeg, Mpeg4, OtherMpeg, OtherMpeg4 };

Recipe recipeOf(int type) {
    // Types 0 to 2 map straight to their recipes. Any other type picks between the two "other"
    // recipes by the stored record format's mode. For example, type 3 with mode 1 builds MPEG, and
    // type 3 with any other mode builds the MPEG-4 AVI.
    switch (type) {
    case 0:
        return Recipe::Avi;
    case 1:
        return Recipe::Mpeg;
    case 2:
        return Recipe::Mpeg4;
    default:
        return tables().recordFormat.mode == 1 ? Recipe::OtherMpeg : Recipe::OtherMpeg4;
    }
}

bool isMpeg(Recipe recipe) { return recipe == Recipe::Mpeg || recipe == Recipe::OtherMpeg; }

// What every capture build does first: the extension, the sound's filter, the capture pin's
// format. The wide file name, or a failure.
HRESULT prologue(int index, VideoDeviceRecord& record, Recipe recipe, const char* lineName,
                 std::u16string& file) {
    // Fails before anything changes when a capture is already running, when there is no capture
    // filter, or when there is no file name.
    if (record.capturing || !record.videoCapture || record.captureFile[0] == '\0') {
        return com::E_FAIL;
    }
    const char* extension = isMpeg(recipe) ? ".mpg" : ".avi";
    const size_t length = std::strlen(record.captureFile);
    // The extension is appended in place, so the check leaves room for it and the terminator. With
    // a field of S bytes, the stem may be at most S - 5 characters before ".mpg" or ".avi".
    if (length + std::strlen(extension) + 1 > sizeof record.captureFile) {
        return com::E_INVALIDARG;  // the name with its extension would not fit
    }
    std::strcat(record.captureFile, extension);

    // Sound is added only when it is both wanted and present, and audio device 0 supplies its
    // filter. A failed add asks the user, and only a No answer aborts; any other answer carries
    // on.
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

    VideoInfoRecord info{};
    // When the capture pin's format cannot be read, only the other-MPEG-4 recipe goes on. It shows
    // its two messages first and leaves the pin as it is.
    HRESULT hr = getVideoInfo(index, &info, kCapturePin);
    if (com::failed(hr)) {
        if (recipe != Recipe::OtherMpeg4) {
            return hr;
        }
        showPlainMessage("Get videoSubType errer");
        showPlainMessage("Set videoSubType errer");
        return S_OK;
    }
    info.subtypeCode = defaultSubtype(record);
    // Only plain MPEG also forces the capture pin to 352 by 288.
    if (recipe == Recipe::Mpeg) {
        info.bmiHeader.biWidth = 352;
        info.bmiHeader.biHeight = 288;
    }
    hr = setVideoInfo(index, info, kCapturePin);
    // A failed write is passed over silently by AVI and with a message by other-MPEG-4; the
    // remaining recipes fail the build.
    if (com::failed(hr)) {
        switch (recipe) {
        case Recipe::Avi:
            break;  // the pin stays as it is
        case Recipe::OtherMpeg4:
            showPlainMessage("Set Capture errer");
            break;
        default:
            return hr;
        }
    }
    return S_OK;
}

void setFileName(IBaseFilter* writer, const std::u16string& file) {
    ComPtr<media::IFileSinkFilter> sink;
    // A null writer, or one without IFileSinkFilter, gets no name, and SetFileName's status is not
    // checked.
    if (writer != nullptr &&
        writer->QueryInterface(media::IFileSinkFilter::kIid, sink.putVoid()) == S_OK) {
        sink->SetFileName(file.c_str(), nullptr);
    }
}

// Adds a filter the recipe names; a failure shows message 2212 when asked to.
ComPtr<IBaseFilter> addReported(VideoDeviceRecord& record, const com::CLSID& clsid, const char* name,
                                bool report) {
    ComPtr<IBaseFilter> filter;
    // On failure the filter comes back null, so later connectPins calls that use it return
    // E_INVALIDARG.
    if (com::failed(addNamedFilter(record, clsid, name, filter)) && report) {
        showMessage(kMsgStillFilterFailed);
    }
    return filter;
}

// False, with message 2215, when a connection the file needs did not succeed.
bool connectedOrReported(HRESULT hr) {
    if (com::failed(hr)) {
        showMessage(kMsgConnectFailed);
        return false;
    }
    return true;
}

void sendParameters(IBaseFilter* filter, const com::IID& iid,
                    std::initializer_list<std::pair<int32_t, int32_t>> parameters) {
    ComPtr<media::IEncoderParameters> params;
    // A filter without that interface gets no parameters. Otherwise each pair is sent in list
    // order as a number and a value, and SetParam's status is not checked.
    if (filter == nullptr || filter->QueryInterface(iid, params.putVoid()) != S_OK || !params) {
        return;
    }
    for (const auto& [number, value] : parameters) {
        params->SetParam(number, value);
    }
}

// The encoders' parameters; the user's audio bit rate goes last, so that it holds.
void sendEncoderParameters(IBaseFilter* video, IBaseFilter* audio) {
    const CustomRecordFormat& preset = tables().recordFormat;
    // With the preset enabled, its video value replaces the 1120 default for parameter 9. Its
    // audio value is then sent after the defaults, replacing the 224 given for 0x102.
    sendParameters(video, media::IID_MpegVideoParameters,
                   {{5, 3}, {7, 1}, {8, 0}, {13, 4}, {14, 4}, {11, 12}, {12, 3},
                    {9, preset.enable != 0 ? preset.videoParam : 1120}});
    sendParameters(audio, media::IID_MpegAudioParameters,
                   {{0x108, 1}, {0x104, 75}, {0x103, 0}, {0x102, 224}, {0x105, 44100}, {0x101, 2}});
    if (preset.enable != 0) {
        sendParameters(audio, media::IID_MpegAudioParameters, {{0x102, preset.audioParam}});
    }
}

void sendMultiplexerParameters(IBaseFilter* multiplexer, int32_t systemType) {
    // systemType is 2 for plain MPEG and 0 for the other-MPEG recipe.
    sendParameters(multiplexer, media::IID_MultiplexerParameters,
                   {{0x203, systemType}, {0x201, 2324}, {0x202, 1}, {0x205, 1}, {0x204, 0}});
}

// 44100 samples a second on the audio capture pin; the read's and the write's statuses.
std::pair<HRESULT, HRESULT> setAudioCaptureFormat(int index) {
    AudioFormatRecord format{};
    const HRESULT read = getAudioFormat(index, &format, kCapturePin);
    // A failed read is returned as both statuses, and nothing is written.
    if (com::failed(read)) {
        return {read, read};
    }
    format.format.nSamplesPerSec = 44100;
    // The byte rate is recomputed from the block alignment; for example, a 4-byte block gives
    // 44100 * 4 = 176400 bytes a second.
    format.format.nAvgBytesPerSec = 44100u * format.format.nBlockAlign;
    return {read, setAudioFormat(index, format, kCapturePin)};
}

// Capture type 0: uncompressed AVI.
HRESULT buildAvi(int index, VideoDeviceRecord& record, const std::u16string& file) {
    // With a preview pin, that pin is set to 352 by 288 and feeds the still filter and the
    // renderer, while capture pin 0 goes straight to the multiplexer. Without one, a smart tee
    // splits capture pin 0: tee output 1 goes to the renderer and output 0 to the multiplexer.
    const bool preview = hasPreviewPin(record);
    const int32_t subtype = defaultSubtype(record);
    ComPtr<IBaseFilter> tee;
    if (preview) {
        VideoInfoRecord previewInfo{};
        HRESULT hr = getVideoInfo(index, &previewInfo, kPreviewPin);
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
        // The converter is added on both paths but is connected only on the preview-pin path with
        // I420.
        addNamedFilter(record, media::CLSID_Colour, kColourName, converter);
    } else {
        addNamedFilter(record, media::CLSID_AVIDec, kDecompressorName, converter);
    }
    setFileName(writer.get(), file);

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
    if (!connectedOrReported(recording) ||
        !connectedOrReported(connectPins(mux.get(), 0, writer.get(), 0))) {
        return com::E_FAIL;
    }
    // Sound enters the multiplexer on its input 1, and a failure here ends the build with the
    // audio message.
    if (record.wantAudio && record.audioCapture) {
        const HRESULT hr = connectPins(record.audioCapture.get(), 0, mux.get(), 1);
        if (com::failed(hr)) {
            showMessage(kMsgConnectAudioFailed);
            return hr;
        }
    }
    // The window is shown because the graph runs right after a successful build.
    attachWindow(record, true);
    return S_OK;
}

// The tee's output pin named "Preview", or null.
ComPtr<IPin> previewPinOf(IBaseFilter* tee) {
    for (ComPtr<IPin>& pin : pinsOf(tee, media::PINDIR_OUTPUT)) {
        // The pin's name is compared exactly after its conversion to ANSI.
        if (pinName(pin.get()) == "Preview") {
            return pin;
        }
    }
    return {};
}

// Capture type 1 (MPEG at 352 x 288) and the other type in mode 1 (MPEG at the current size).
HRESULT buildMpeg(int index, VideoDeviceRecord& record, Recipe recipe, const std::u16string& file) {
    // Only other-MPEG looks for a preview pin, so plain MPEG always goes through the tee. Failed
    // adds of the encoders and the writer are reported only for plain MPEG.
    const bool other = recipe == Recipe::OtherMpeg;
    const bool preview = other && hasPreviewPin(record);
    ComPtr<IBaseFilter> tee;
    if (!preview) {
        addNamedFilter(record, media::CLSID_SmartTee, kTeeName, tee);
    }
    ComPtr<IBaseFilter> video = addReported(record, media::CLSID_MpegVideoEncoder, kMpegVideoName, !other);
    ComPtr<IBaseFilter> multiplexer = addReported(record, media::CLSID_MpegMultiplexer, kMultiplexerName, !other);
    ComPtr<IBaseFilter> writer = addReported(record, media::CLSID_FileWriter, kMpegWriterName, !other);
    ComPtr<IBaseFilter> audio;
    if (record.haveAudio && record.wantAudio) {
        audio = addReported(record, media::CLSID_MpegAudioEncoder, kMpegAudioName, !other);
    }
    ComPtr<IBaseFilter> converter;
    if (defaultSubtype(record) == kSubtypeRgb24) {
        addNamedFilter(record, media::CLSID_Colour, kColourName, converter);
    } else {
        addNamedFilter(record, media::CLSID_AVIDec, kDecompressorName, converter);
    }

    IBaseFilter* capture = record.videoCapture.get();
    IBaseFilter* still = record.stillFilter.get();
    IBaseFilter* renderer = record.videoRenderer.get();
    if (!other) {
        connectPins(capture, 0, still, 0);
        if (record.offersI420) {
            connectPins(still, 0, converter.get(), 0);
            connectPins(converter.get(), 0, tee.get(), 0);
            // With I420, the converted stream enters the tee, and the tee's "Preview" output is
            // rendered through a capture graph builder on this device's graph. If the builder
            // cannot be created, tee output 1 is connected directly.
            ComPtr<media::ICaptureGraphBuilder2> builder;
            if (com::succeeded(com::CoCreateInstance(media::CLSID_CaptureGraphBuilder2, nullptr,
                                                     com::CLSCTX_INPROC_SERVER,
                                                     media::ICaptureGraphBuilder2::kIid, builder.putVoid())) &&
                builder) {
                builder->SetFiltergraph(record.graph.get());
                ComPtr<IPin> previewOut = previewPinOf(tee.get());
                builder->RenderStream(nullptr, &media::MEDIATYPE_Video,
                                      static_cast<com::IUnknown*>(previewOut.get()), nullptr, renderer);
            } else {
                connectPins(tee.get(), 1, renderer, 0);
            }
        } else {
            connectPins(still, 0, tee.get(), 0);
            connectPins(tee.get(), 1, converter.get(), 0);
            connectPins(converter.get(), 0, renderer, 0);
        }
        // Tee output 0 feeds the MPEG video encoder that records.
        connectPins(tee.get(), 0, video.get(), 0);
    } else if (preview) {
        connectPins(capture, 1, still, 0);
        if (record.offersI420) {
            connectPins(still, 0, converter.get(), 0);
            connectPins(converter.get(), 0, renderer, 0);
        } else {
            connectPins(still, 0, renderer, 0);
        }
        connectPins(capture, 0, video.get(), 0);
    } else {
        connectPins(capture, 0, still, 0);
        connectPins(still, 0, tee.get(), 0);
        if (record.offersI420) {
            connectPins(tee.get(), 1, converter.get(), 0);
            connectPins(converter.get(), 0, renderer, 0);
        } else {
            connectPins(tee.get(), 1, renderer, 0);
        }
        connectPins(tee.get(), 0, video.get(), 0);
    }
    // The results of the earlier connections are not checked; the encoder-to-multiplexer and
    // multiplexer-to-writer links must succeed.
    if (!connectedOrReported(connectPins(video.get(), 0, multiplexer.get(), 0))) {
        return com::E_FAIL;
    }
    if (record.wantAudio && record.audioCapture) {
        connectPins(record.audioCapture.get(), 0, audio.get(), 0);
        const HRESULT joined = connectPins(audio.get(), 0, multiplexer.get(), 1);
        // The audio format is set after the sound chain is connected. Plain MPEG judges the sound
        // branch by the format read, and other-MPEG by the encoder-to-multiplexer link.
        const HRESULT read = setAudioCaptureFormat(index).first;
        if (!connectedOrReported(other ? joined : read)) {
            return com::E_FAIL;
        }
    }
    if (!connectedOrReported(connectPins(multiplexer.get(), 0, writer.get(), 0))) {
        return com::E_FAIL;
    }
    // Parameters are sent once the graph is connected, followed by the file name and the
    // multiplexer's settings.
    sendEncoderParameters(video.get(), audio.get());
    setFileName(writer.get(), file);
    sendMultiplexerParameters(multiplexer.get(), other ? 0 : 2);
    attachWindow(record, true);
    return S_OK;
}

// Applies the stored compressor state to a compressor.
void applyCodecState(IBaseFilter* compressor) {
    ComPtr<media::IAMVfwCompressDialogs> dialogs;
    if (compressor == nullptr ||
        compressor->QueryInterface(media::IAMVfwCompressDialogs::kIid, dialogs.putVoid()) != S_OK || !dialogs) {
        return;
    }
    int32_t size = 0;
    // The stored state is applied only when the compressor reports a positive state size that fits
    // kCodecStateBytes. That reported size, not the stored buffer's size, is what SetState
    // receives.
    if (com::failed(dialogs->GetState(nullptr, &size)) || size <= 0 ||
        static_cast<size_t>(size) > kCodecStateBytes) {
        return;
    }
    // SetState is given a copy of the stored bytes, leaving tables().codecState untouched.
    std::array<uint8_t, kCodecStateBytes> work = tables().codecState;
    dialogs->SetState(work.data(), size);
}

// Capture type 2 (AVI with an MPEG-4 compressor and ADPCM sound) and the other type in any
// other mode (the same with the user's compressor state).
HRESULT buildMpeg4(int index, VideoDeviceRecord& record, Recipe recipe, const std::u16string& file) {
    const bool other = recipe == Recipe::OtherMpeg4;
    ComPtr<IBaseFilter> tee = addReported(record, media::CLSID_SmartTee, kTeeName, true);
    ComPtr<IBaseFilter> found;
    // Both variants try three names in a different order and keep the first one installed; only
    // plain MPEG-4 warns when none is found. When no compressor is found, addFilterAs returns
    // E_POINTER and the compressor stays null.
    const HRESULT lookup =
        other ? lookupCompressor(media::CLSID_VideoCompressorCategory,
                                 {"Microsoft MPEG-4  VKI  Codec V1", "Microsoft MPEG-4 Video Codec V1",
                                  "Microsoft MPEG-4 Video VKI V1"},
                                 found)
              : lookupCompressor(media::CLSID_VideoCompressorCategory,
                                 {"Microsoft MPEG-4  VKI  Codec V1", "Microsoft MPEG-4 Video  VKI  V1",
                                  "Microsoft MPEG-4 Video Codec V1"},
                                 found);
    if (lookup != S_OK && !other) {
        showPlainMessage("你可能没有安装MPEG-4压缩Filter!");
    }
    ComPtr<IBaseFilter> compressor;
    addFilterAs(record, found.get(), kMpeg4Name, compressor);
    if (other) {
        // The user's settings go to the compressor that records.
        applyCodecState(compressor.get());
    }
    ComPtr<IBaseFilter> mux = addReported(record, media::CLSID_AviDest, kAviMuxName, true);
    ComPtr<IBaseFilter> writer = addReported(record, media::CLSID_FileWriter, kFileWriterName, true);
    ComPtr<IBaseFilter> adpcm;
    if (record.haveAudio && record.wantAudio) {
        ComPtr<IBaseFilter> audioFound;
        // The sound compressor is looked up in the audio compressor category by the same name it
        // is then added under.
        lookupCompressor(media::CLSID_AudioCompressorCategory, kAdpcmName, audioFound);
        addFilterAs(record, audioFound.get(), kAdpcmName, adpcm);
    }
    ComPtr<IBaseFilter> decompressor = addReported(record, media::CLSID_AVIDec, kDecompressorName, true);

    // The preview branch (tee output 1, through the decompressor, to the renderer) is not checked;
    // the recording branch from tee output 0 is.
    connectPins(record.videoCapture.get(), 0, tee.get(), 0);
    connectPins(tee.get(), 1, decompressor.get(), 0);
    connectPins(decompressor.get(), 0, record.videoRenderer.get(), 0);
    // The file's video must come through, or there is no recording.
    if (!connectedOrReported(connectPins(tee.get(), 0, compressor.get(), 0)) ||
        !connectedOrReported(connectPins(compressor.get(), 0, mux.get(), 0)) ||
        !connectedOrReported(connectPins(mux.get(), 0, writer.get(), 0))) {
        return com::E_FAIL;
    }
    // Sound failures here only show a message; the build still succeeds.
    if (record.wantAudio && record.audioCapture) {
        connectPins(record.audioCapture.get(), 0, adpcm.get(), 0);
        connectPins(adpcm.get(), 0, mux.get(), 1);
        const auto [read, written] = setAudioCaptureFormat(index);
        if (com::failed(read)) {
            showPlainMessage("得到音频出错");
        } else if (com::failed(written)) {
            showPlainMessage("设置音频出错");
        }
    }
    setFileName(writer.get(), file);
    attachWindow(record, true);
    return S_OK;
}

}  // namespace

// Returns 1 when a preview exists or was built, and 0 otherwise. Unless keepFormat is set, the
// preview pin gets the default subtype (and 320 by 240 when the record has no size), or the
// capture pin gets the record's size and subtype. Read and write statuses are ignored.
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
    // Uses preview pin 1 when there is one, else capture pin 0.
    if (com::failed(connectPins(record->videoCapture.get(), preview ? 1 : 0,
                                record->videoRenderer.get(), 0))) {
        showMessage(kMsgConnectFailed);
        return 0;
    }
    // The window is attached hidden.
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
    // Each pin of each filter is disconnected directly. disconnectDownstream then goes over the
    // capture filter's chain through the graph, and of all the filters only the decompressor is
    // removed.
    if (com::succeeded(record->graph->EnumFilters(filters.put())) && filters) {
        IBaseFilter* raw = nullptr;
        while (filters->Next(1, &raw, nullptr) == S_OK) {
            ComPtr<IBaseFilter> filter = ComPtr<IBaseFilter>::adopt(raw);
            for (ComPtr<IPin>& pin : pinsOf(filter.get())) {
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
    // Connections are broken before filters are removed by name. removeByName skips names that are
    // absent, so this also runs on a graph with no capture filters.
    disconnectDownstream(*record, record->videoCapture.get());
    if (record->audioCapture) {
        disconnectDownstream(*record, record->audioCapture.get());
    }
    for (const char* name : {kMpegVideoName, kVideoTeeName, kAviMuxName, kFileWriterName}) {
        removeByName(*record, name);
    }
    if (ComPtr<IBaseFilter> multiplexer = findByName(*record, kMultiplexerName)) {
        for (ComPtr<IPin>& pin : pinsOf(multiplexer.get())) {
            // A pin that will not let go is retried for a while, then left to the removal.
            const auto deadline = std::chrono::steady_clock::now() + kDisconnectRetryLimit;
            HRESULT hr = pin->Disconnect();
            // S_FALSE counts as done, the same as S_OK.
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
    // Cleared even when some filter could not be removed.
    record->capturing = 0;
}

// Runs the capture pin once at 640 by 480, takes a still into a temporary file and deletes it,
// then stops, disconnects and leaves the pin at 320 by 240. Without a still filter, only the
// format write must succeed, and the graph runs with no chain connected.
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
        // The still filter ends in a null renderer, so the graph can run with no window.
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
    // mkstemps keeps the 4-character ".bmp" suffix, fills in the six X's and creates the file. The
    // descriptor is closed at once because only the path is handed on.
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
    const Recipe recipe = recipeOf(type);
    std::u16string file;
    // prologue must succeed before any recipe runs, and it supplies the wide file name the recipes
    // use.
    const HRESULT hr = prologue(index, *record, recipe, lineName, file);
    if (com::failed(hr)) {
        return hr;
    }
    switch (recipe) {
    case Recipe::Avi:
        return buildAvi(index, *record, file);
    case Recipe::Mpeg:
    case Recipe::OtherMpeg:
        return buildMpeg(index, *record, recipe, file);
    case Recipe::Mpeg4:
    case Recipe::OtherMpeg4:
        return buildMpeg4(index, *record, recipe, file);
    }
    return com::E_FAIL;
}

// Returns HRESULT values through int. A capture that is already running returns 1 without a
// rebuild.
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
    // The state from before the stop is kept, so a failed build can restore it.
    const int32_t remembered = record->state;
    changeGraphState(index, kStop);
    disconnectPreview(index);
    tearDownCapture(index);
    const HRESULT built = buildCapture(index, type, lineName);
    if (com::succeeded(built)) {
        // capturing is set even when Run fails, so stopCapture still tears the graph down; the
        // run's status is returned.
        const HRESULT run = changeGraphState(index, kRun);
        record->capturing = 1;
        return run;
    }
    // A failed build is undone, the preview is rebuilt with default formats, and the old state is
    // restored.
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
    // S_FALSE when no capture is running. Otherwise the graph is stopped and cleared, the preview
    // is rebuilt, and the graph runs again, returning the run's status.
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
