#pragma once

#include "com/hresult.h"

// The graphs of a connected device: the preview, the start-up pass, the capture builds and
// the ways they are taken apart. Each works on the device of a valid index.
namespace vidflow {

// Graph names of the filters the recipes use.
inline constexpr const char* kCaptureName = "Video Capture Device";
inline constexpr const char* kRendererName = "Video Renderer";
inline constexpr const char* kStillName = "InterVideo Still Capture";
inline constexpr const char* kNullRendererName = "Null Renderer";
inline constexpr const char* kVideoTeeName = "Video SmartTee";
inline constexpr const char* kTeeName = "Smart Tee";
inline constexpr const char* kAviMuxName = "Avi Mux";
inline constexpr const char* kFileWriterName = "File Writer";
inline constexpr const char* kMpegWriterName = "InterVideo File Writer";
inline constexpr const char* kMpegVideoName = "InterVideo MPEG Video Encoder";
inline constexpr const char* kMpegAudioName = "InterVideo MPEG Audio Encoder";
inline constexpr const char* kMultiplexerName = "InterVideo Multiplexer";
inline constexpr const char* kMpeg4Name = "Microsoft MPEG-4 VKI V1";
inline constexpr const char* kAdpcmName = "Microsoft ADPCM";
inline constexpr const char* kAudioCaptureName = "Audio Capture Device";
inline constexpr const char* kColourName = "Color Space Converter";
inline constexpr const char* kDecompressorName = "AVI Decompressor";

// 1 when the preview is built (or was), 0 when it could not be.
int buildPreview(int index, bool keepFormat);
void disconnectPreview(int index);
void tearDownCapture(int index);
// The start-up pass: 1 when it ran or the preview is built, 0 when it did not run.
int startupPass(int index);

// The recording graph of a capture type; S_OK or the failure that stopped it.
com::HRESULT buildCapture(int index, int type, const char* lineName);
int startCapture(int index, int type, const char* lineName);
int stopCapture(int index);

}  // namespace vidflow
