#pragma once

#include <cstdint>

// One property of the camera-settings set read or written on the module's device, as the
// page does for every control: through the device's IKsObject handle and the proxy's
// KsSynchronousDeviceControl, the proxy module loaded for the request.
namespace vxprop {

// False when there is no device, the proxy cannot be loaded (a warning box says so) or has
// no such export, or the device refused. A device without IKsObject, or without a handle,
// answers true with no value; a set on a device without a handle is false.
bool getProperty(uint32_t id, int32_t* value, bool* haveValue);
bool setProperty(uint32_t id, int32_t value);

}  // namespace vxprop
