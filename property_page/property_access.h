#pragma once

#include <cstdint>

// One property of the camera-settings set read or written on the module's device, as the
// page does for every control: through the device's IKsObject handle and the proxy's
// KsSynchronousDeviceControl, the proxy module loaded for the request.
namespace vxprop {

// False when there is no device, the device has no IKsObject or no handle, the proxy cannot be
// loaded (a warning box says so, at every request) or has no such export, or the device
// refused; a get then leaves *value as it was.
bool getProperty(uint32_t id, int32_t* value);
bool setProperty(uint32_t id, int32_t value);

}  // namespace vxprop
