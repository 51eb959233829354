#pragma once

#include <optional>
#include <string>

// What a recording holds, read back with FFmpeg's demuxer: its container, its video stream
// (codec, size, frames, duration) and its sound (codec, rate, channels), for a summary.
namespace vxcap {

struct RecordingSummary {
    std::string container;
    std::string videoCodec;
    int width = 0;
    int height = 0;
    long long frames = 0;
    long long repeated = 0;  // of those, frames with no picture of their own (a gap)
    double seconds = 0;
    bool audio = false;
    std::string audioCodec;
    int sampleRate = 0;
    int channels = 0;
};

// Nullopt, with the reason in `error`, when the file does not open as a media file.
std::optional<RecordingSummary> summariseRecording(const std::string& path, std::string* error);

}  // namespace vxcap
