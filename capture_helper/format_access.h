#pragma once

#include "capture_helper/device_tables.h"
#include "media/media_type.h"

// Formats of the device's pins and the audio device's lines: the media type a pin selector
// names, the video information record read from and written to it, whether the capture
// filter has a preview pin, the audio capture format, and the audio input line.
namespace vidflow {

// The selector's media type: for the capture pin the stream configuration's format when it
// answers, else the first type the pin offers. E_INVALIDARG for another selector.
HRESULT pinMediaType(VideoDeviceRecord& record, int selector, media::MediaType& type);

HRESULT getVideoInfo(int index, VideoInfoRecord* info, int selector);
HRESULT setVideoInfo(int index, const VideoInfoRecord& info, int selector);

// *exists = 1 when a pin of the capture filter is of the preview category.
HRESULT previewPinExists(VideoDeviceRecord& record, int* exists);

HRESULT getAudioFormat(int index, AudioFormatRecord* format, int selector);
HRESULT setAudioFormat(int index, const AudioFormatRecord& format, int selector);

// Enables the input line of that name on the audio device (a null name is empty).
void selectAudioLine(int audioIndex, const char* lineName);

}  // namespace vidflow
