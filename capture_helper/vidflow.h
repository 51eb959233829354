#pragma once

#include <cstddef>
#include <cstdint>

#include "media/media_type.h"
#include "streamclass/ks.h"
#include "ui/afx.h"
#include "ui/window.h"

// Vidflow: the capture helper a capture application loads. Flat functions over two tables
// of devices, addressed by index: list the machine's video and audio capture devices,
// connect one (a preview graph into a child window of the application), record it to a
// file, save stills, show property pages. Every function runs on the caller's thread; the
// component runtime belongs to the thread that called Vidflow_Initialize.

#if defined(VIDFLOW_BUILDING)
#define VIDFLOW_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define VIDFLOW_EXPORT extern "C"
#endif

namespace vidflow {

using HRESULT = int32_t;

inline constexpr int kMaxDevices = 32;
inline constexpr size_t kNameBytes = 80;
inline constexpr size_t kPathBytes = 260;
inline constexpr int kMaxCompressorNames = 10;

// One entry of the device list: kind 0 video, 1 audio, -1 empty.
struct DeviceListEntry {
    int32_t kind;
    int32_t index;
    char name[kNameBytes];
};
static_assert(sizeof(DeviceListEntry) == 88);

// A pin's video format: a subtype code (0 RGB555, 1 RGB24, 2 YUY2, 3 YVU9, 4 YV12, 5 I420
// when set; I420 and anything unlisted read as -1) and the video information fields.
struct VideoInfoRecord {
    int32_t subtypeCode;
    ks::RECT rcSource;
    ks::RECT rcTarget;
    uint32_t bitRate;
    uint32_t bitErrorRate;
    uint32_t padding;
    int64_t avgTimePerFrame;
    media::BITMAPINFOHEADER bmiHeader;
};
static_assert(offsetof(VideoInfoRecord, rcSource) == 4);
static_assert(offsetof(VideoInfoRecord, rcTarget) == 20);
static_assert(offsetof(VideoInfoRecord, bitRate) == 36);
static_assert(offsetof(VideoInfoRecord, avgTimePerFrame) == 48);
static_assert(offsetof(VideoInfoRecord, bmiHeader) == 56);
static_assert(sizeof(VideoInfoRecord) == 96);

// An audio format: the 18 bytes of a WAVEFORMATEX and 2 bytes of padding.
struct AudioFormatRecord {
    media::WAVEFORMATEX format;
    uint16_t padding;
};
static_assert(sizeof(AudioFormatRecord) == 20);

enum SubtypeCode : int32_t {
    kSubtypeRgb555 = 0,
    kSubtypeRgb24 = 1,
    kSubtypeYuy2 = 2,
    kSubtypeYvu9 = 3,
    kSubtypeYv12 = 4,
    kSubtypeI420 = 5,
    kSubtypeOther = -1,
};

enum PinSelector : int32_t { kCapturePin = 1, kPreviewPin = 2 };
enum GraphState : int32_t { kRun = 0, kPause = 1, kStop = 2 };

}  // namespace vidflow

// Devices
VIDFLOW_EXPORT vidflow::HRESULT Vidflow_Initialize();
VIDFLOW_EXPORT void Vidflow_Uninitialize();
VIDFLOW_EXPORT int Vidflow_GetDeviceList(vidflow::DeviceListEntry* entries);
VIDFLOW_EXPORT vidflow::HRESULT Vidflow_ConnectDevice(int index, ui::HWND owner);
VIDFLOW_EXPORT vidflow::HRESULT Vidflow_DisconnectDevice(int index);

// The video window and graph events
VIDFLOW_EXPORT vidflow::HRESULT Vidflow_SetOwnerWnd(int index, ui::HWND owner);
VIDFLOW_EXPORT vidflow::HRESULT Vidflow_SetVideoWndPos(int index, int32_t left, int32_t top,
                                                       int32_t right, int32_t bottom);
VIDFLOW_EXPORT vidflow::HRESULT Vidflow_SetMessageDrain(int index, ui::HWND drain);
VIDFLOW_EXPORT vidflow::HRESULT Vidflow_FullScreen(int index, int on);
VIDFLOW_EXPORT vidflow::HRESULT Vidflow_SetNotifyWindow(int index, ui::HWND window, uint32_t message);

// Graph state
VIDFLOW_EXPORT vidflow::HRESULT Vidflow_SetStreamStatus(int index, int state);
VIDFLOW_EXPORT vidflow::HRESULT Vidflow_GetStreamStatus(int index, int* state);
VIDFLOW_EXPORT void Vidflow_IsCapturing(int index, int* capturing);

// Recording settings
VIDFLOW_EXPORT void Vidflow_SetCaptureFile(int index, const char* path);
VIDFLOW_EXPORT void Vidflow_IfCaptureAudio(int index, int enable);
VIDFLOW_EXPORT void Vidflow_SetCustomRecordFormat(int enable, int videoParam, int spare,
                                                  int audioParam, int mode);
VIDFLOW_EXPORT void Vidflow_SetCustomRecordFormat4(const void* state);
VIDFLOW_EXPORT vidflow::HRESULT Vidflow_EnumAllVEncodFilter(int* count,
                                                            char names[][vidflow::kNameBytes]);
VIDFLOW_EXPORT vidflow::HRESULT Vidflow_EnumAllAEncodFilter(int* count,
                                                            char names[][vidflow::kNameBytes]);

// Formats
VIDFLOW_EXPORT vidflow::HRESULT Vidflow_GetVideoInfo(int index, vidflow::VideoInfoRecord* record,
                                                     int pin);
VIDFLOW_EXPORT vidflow::HRESULT Vidflow_SetVideoInfo(int index, vidflow::VideoInfoRecord record,
                                                     int pin);
VIDFLOW_EXPORT int GetCurrentVideoSize(int index, int unused, int* width, int* height);
VIDFLOW_EXPORT vidflow::HRESULT Vidflw_GetPropertyDialogs(int index, int32_t* width, int32_t* height);
VIDFLOW_EXPORT vidflow::HRESULT Vidflow_IsPreviewPinExisted(int index, int* exists);

// Audio input lines
VIDFLOW_EXPORT vidflow::HRESULT Vidflow_GetAudioInArray(int audioIndex, ui::CStringArray& lines);
VIDFLOW_EXPORT vidflow::HRESULT Vidflow_GetAudioIn(int audioIndex, ui::CString& line);

// Capture and stills
VIDFLOW_EXPORT int Vidflow_StartCapture(int index, int type, const char* lineName);
VIDFLOW_EXPORT int Vidflow_StopCapture(int index);
VIDFLOW_EXPORT int BuildPreviewGraph_Fix(int index);
VIDFLOW_EXPORT vidflow::HRESULT Vidflow_CaptureStillToFile(int index, const char* path);

// Property pages and compressor settings
VIDFLOW_EXPORT vidflow::HRESULT Vidflow_IsPropertyExist(int index, int kind, int* exists);
VIDFLOW_EXPORT vidflow::HRESULT Vidflow_DisplayPropertyDialogs(int index, int kind, ui::HWND owner,
                                                               const char* caption);
VIDFLOW_EXPORT vidflow::HRESULT Vidflow_SetMpeg4VideoCompressPara(int apply, void* state, int index);
