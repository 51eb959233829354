/*
 * Helpers the capture commands share: parsing a WxH size, checking that an output path can be
 * written before any hardware is touched, and bringing up the helper with its first device
 * connected. connectFirstCamera calls Vidflow_Initialize itself. The commands call it after the
 * capture machine has started and before any capture call on device 0.
 */
#include "vidflow_session.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "capture_helper/vidflow.h"

namespace vxcap {

std::optional<FrameSize> parseFrameSize(const std::string& text) {
    int width = 0;
    int height = 0;
    char extra = 0;
    // sscanf returns 3 when anything follows the height. So "640x480" is accepted, while
    // "640x480p", "640" and "0x480" are not.
    if (std::sscanf(text.c_str(), "%dx%d%c", &width, &height, &extra) != 2 || width <= 0 ||
        height <= 0) {
        return std::nullopt;
    }
    return FrameSize{width, height};
}

bool writableTarget(const char* command, const std::string& path) {
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    // A bare file name such as "out.bmp" has no parent, so the current directory is checked.
    if (dir.empty()) {
        dir = ".";
    }
    std::error_code error;
    if (!std::filesystem::is_directory(dir, error)) {
        std::fprintf(stderr, "vxcap %s: cannot write %s: there is no directory %s\n", command, path.c_str(),
                     dir.c_str());
        return false;
    }
    if (std::filesystem::is_directory(path, error)) {
        std::fprintf(stderr, "vxcap %s: cannot write %s: it is a directory\n", command, path.c_str());
        return false;
    }
    if (::access(dir.c_str(), W_OK) != 0) {
        std::fprintf(stderr, "vxcap %s: cannot write %s: the directory is not writable\n", command,
                     path.c_str());
        return false;
    }
    return true;
}

bool connectFirstCamera(const char* command, std::optional<FrameSize> size) {
    const vidflow::HRESULT init = Vidflow_Initialize();
    if (init < 0) {
        std::fprintf(stderr, "vxcap %s: the capture helper did not start (0x%08X)\n", command,
                     static_cast<unsigned>(init));
        return false;
    }
    vidflow::DeviceListEntry entries[vidflow::kMaxDevices];
    Vidflow_GetDeviceList(entries);
    // Only the first list entry is looked at. A kind other than 0 there ends with "no video
    // capture device".
    if (entries[0].kind != 0) {
        std::fprintf(stderr, "vxcap %s: no video capture device\n", command);
        return false;
    }
    const vidflow::HRESULT connected = Vidflow_ConnectDevice(0, nullptr);
    if (connected < 0) {
        std::fprintf(stderr, "vxcap %s: cannot connect %s (0x%08X)\n", command, entries[0].name,
                     static_cast<unsigned>(connected));
        return false;
    }
    std::printf("camera: %s\n", entries[0].name);
    if (size) {
        // The pin's current format is read and only its width and height are replaced, so its
        // other fields are written back as read. A refusal by SetVideoInfo is reported as the size
        // not being offered.
        vidflow::VideoInfoRecord info{};
        Vidflow_GetVideoInfo(0, &info, vidflow::kCapturePin);
        info.bmiHeader.biWidth = size->width;
        info.bmiHeader.biHeight = size->height;
        const vidflow::HRESULT set = Vidflow_SetVideoInfo(0, info, vidflow::kCapturePin);
        if (set < 0) {
            std::fprintf(stderr, "vxcap %s: the camera does not offer %dx%d\n", command, size->width,
                         size->height);
            return false;
        }
    }
    return true;
}

}  // namespace vxcap
