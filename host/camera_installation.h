#pragma once

#include <string>
#include <string_view>

// The camera's installation as the host performs it before a camera starts.
namespace vxcam::host {

// The name under which the camera is listed among the machine's video input devices: the
// installation data's description of the device (the title of install/vxcam.reg).
inline constexpr std::u16string_view kCameraFriendlyName = u"vxcam USB PC camera";

// Seeds the machine's registry with the installation data (merging; values already there
// are kept). False, with `error` set, when the data cannot be seeded.
bool installCamera(std::string* error);

}  // namespace vxcam::host
