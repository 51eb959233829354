#pragma once

#include <optional>
#include <string>

// What vxcap's capture commands do with Vidflow: list the devices, connect the first video
// device and set its capture size, as a capture application does.
namespace vxcap {

struct FrameSize {
    int width;
    int height;
};

// "WxH"; nullopt when malformed.
std::optional<FrameSize> parseFrameSize(const std::string& text);

// False, with a message on stderr, when `path` cannot be written: its directory is missing
// or not writable, or the path is a directory. Checked before a camera is brought up, so nothing is started in vain.
bool writableTarget(const char* command, const std::string& path);

// Vidflow_Initialize and the first video device connected, with the capture pin at `size`
// (when given). False, with a message on stderr, when that failed.
bool connectFirstCamera(const char* command, std::optional<FrameSize> size);

}  // namespace vxcap
