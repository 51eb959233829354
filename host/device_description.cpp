/*
 * Builds the bus-style identity of a camera's device object: hardware identifiers formatted from
 * the USB ids and a driver key name, both stored as device properties, while installCamera seeds
 * the registry.
 */
#include "host/device_description.h"

#include <cstdio>

#include "install/installation.h"
#include "kernel/device_properties.h"
#include "registry/system_registry.h"

namespace vxcam::host {
namespace {

// Widens each byte to one UTF-16 unit, which is enough for the ASCII ids built here.
std::u16string widen(const char* text) {
    std::u16string out;
    for (const char* p = text; *p != 0; ++p) {
        out.push_back(char16_t(static_cast<unsigned char>(*p)));
    }
    return out;
}

}  // namespace

std::u16string hardwareIdList(uint16_t idVendor, uint16_t idProduct, bool composite) {
    char id[64];
    std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X", idVendor, idProduct);
    const char* suffix = composite ? "&MI_00" : "";
    char withRevision[96];
    char plain[96];
    // Example: vendor 0x1234, product 0x5678, composite gives
    // USB\VID_1234&PID_5678&REV_0100&MI_00, then USB\VID_1234&PID_5678&MI_00.
    std::snprintf(withRevision, sizeof withRevision, "%s&REV_0100%s", id, suffix);
    std::snprintf(plain, sizeof plain, "%s%s", id, suffix);
    return kernel::multiString({widen(withRevision), widen(plain)});
}

void describeDevice(kernel::DEVICE_OBJECT* device, uint16_t idVendor, uint16_t idProduct,
                    bool composite, std::u16string_view driverKey) {
    kernel::setDeviceProperty(device, kernel::DevicePropertyHardwareID,
                              hardwareIdList(idVendor, idProduct, composite));
    std::u16string key(driverKey);
    // Appends a terminating null so that the stored property includes it.
    key.push_back(u'\0');
    kernel::setDeviceProperty(device, kernel::DevicePropertyDriverKeyName, key);
}

bool installCamera(std::string* error) {
    return install::seedRegistry(registry::systemRegistry(), error);
}

}  // namespace vxcam::host
