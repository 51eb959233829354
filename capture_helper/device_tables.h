#pragma once

#include <array>
#include <cstdint>

#include "capture_helper/vidflow.h"
#include "com/com_ptr.h"
#include "media/capture_interfaces.h"
#include "media/filter_interfaces.h"
#include "media/graph_builder_interfaces.h"
#include "media/window_interfaces.h"

// The helper's whole state: a table of video devices and one of audio devices, addressed by
// index, and the recording presets. A record is empty when its index is -1.
namespace vidflow {

using com::ComPtr;
using media::IBaseFilter;
using media::IPin;

struct VideoDeviceRecord {
    int32_t index = -1;
    char name[kNameBytes] = {};
    char captureFile[kPathBytes] = {};

    com::ComPtr<media::ICaptureGraphBuilder2> graphBuilder;
    com::ComPtr<media::IGraphBuilder> graph;
    com::ComPtr<media::IBaseFilter> videoCapture;
    // The audio filter of a capture with sound, held while the graph may use it.
    com::ComPtr<media::IBaseFilter> audioCapture;
    com::ComPtr<media::IBaseFilter> videoRenderer;
    com::ComPtr<media::IBaseFilter> stillFilter;
    com::ComPtr<media::IBaseFilter> videoEncoder;
    com::ComPtr<media::IBaseFilter> audioEncoder;
    com::ComPtr<media::IAMStreamConfig> streamConfig;
    com::ComPtr<media::IVideoWindow> videoWindow;
    com::ComPtr<media::IMediaControl> mediaControl;
    com::ComPtr<media::IMediaEventEx> mediaEvent;

    int32_t state = kStop;
    int32_t previewBuilt = 0;
    int32_t capturing = 0;
    int32_t wantAudio = 1;
    int32_t haveAudio = 0;
    int32_t offersI420 = 0;
    int32_t windowRect[4] = {0, 0, 0, 0};
    ui::HWND ownerWindow = nullptr;
    ui::HWND notifyWindow = nullptr;
    uint32_t notifyMessage = 0;
    int32_t width = 0;
    int32_t height = 0;

    // Releases every reference of the connection, in the order a disconnection does.
    void releaseConnection();
};

struct AudioDeviceRecord {
    int32_t index = -1;
    char name[kNameBytes] = {};
    com::ComPtr<media::IBaseFilter> filter;
};

struct CustomRecordFormat {
    int32_t enable = 0;
    int32_t videoParam = 0;
    int32_t spare = 0;
    int32_t audioParam = 0;
    int32_t mode = 0;
};

inline constexpr size_t kCodecStateBytes = 256;

struct Tables {
    std::array<VideoDeviceRecord, kMaxDevices> video;
    std::array<AudioDeviceRecord, kMaxDevices> audio;
    CustomRecordFormat recordFormat;
    std::array<uint8_t, kCodecStateBytes> codecState{};
};

// The module's tables, in their reset state from load on.
Tables& tables();
// Every record empty, nothing held (what was held is released).
void resetTables();

// Listed devices are the leading records whose index is not -1.
int listedVideoDevices();
int listedAudioDevices();
bool validVideoIndex(int index);
bool validAudioIndex(int index);
// The record of a valid index, else null.
VideoDeviceRecord* videoRecord(int index);
AudioDeviceRecord* audioRecord(int index);

}  // namespace vidflow
