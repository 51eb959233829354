#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/io.h"

// What the host tells the driver about a camera it plugged in, the way the bus would: the
// hardware identifier list and the driver key name of the camera's device object, and the
// installation data in the machine's registry.
namespace vxcam::host {

// Driver key name the host reports when none is given.
inline constexpr std::u16string_view kDefaultDriverKey = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";

// The hardware identifiers the bus reports for a camera: the most specific first. A camera
// that is interface 0 of a composite device has identifiers ending in "&MI_00".
std::u16string hardwareIdList(uint16_t idVendor, uint16_t idProduct, bool composite);

// Sets the hardware identifiers and driver key name of `device`.
void describeDevice(kernel::DEVICE_OBJECT* device, uint16_t idVendor, uint16_t idProduct,
                    bool composite, std::u16string_view driverKey = kDefaultDriverKey);

// Seeds the machine's registry with the installation data (merging; values already there
// are kept). False, with `error` set, when the data cannot be seeded.
bool installCamera(std::string* error);

}  // namespace vxcam::host
