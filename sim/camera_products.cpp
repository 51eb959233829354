/*
 * Turns an installation product and a bridge variant into a simulated camera configuration, and
 * writes that configuration's hardware identifiers and driver key name onto a device object as
 * enumeration would. `forProduct` derives the chip identification answers and the identifiers from
 * the variant; `reportDeviceProperties` fills in identifiers and a key name when the configuration
 * leaves them empty.
 */
#include "camera_products.h"

#include <cstdio>

#include "kernel/device_properties.h"

namespace vxcam::sim {
namespace {

// Copies each byte into one UTF-16 unit, which holds for the ASCII the identifiers are built from.
std::u16string widen(std::string_view text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

BridgeChipIds bridgeChipIds(uint32_t bridgeVariant) {
    // Variants 0-1, 2-3 and all above 3 form three groups, so a variant outside 0..6 answers as 4
    // to 6 do.
    if (bridgeVariant <= 1) {
        return {0x11, 0x11};
    }
    if (bridgeVariant <= 3) {
        return {0x00, 0x11};
    }
    return {0x12, 0x12};
}

std::vector<std::u16string> hardwareIdsOf(uint16_t idVendor, uint16_t idProduct, bool composite) {
    char id[32];
    // "USB\VID_xxxx&PID_xxxx" is 21 characters, well within the 32 bytes; %04X gives four
    // upper-case hex digits, so a vendor of 0x0AB1 prints as VID_0AB1.
    std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X", idVendor, idProduct);
    const std::string_view interface = composite ? "&MI_00" : "";
    // The revision identifier comes first, being the more specific.
    return {widen(std::string(id) + "&REV_0100" + std::string(interface)),
            widen(std::string(id) + std::string(interface))};
}

SimulatedCameraConfig forProduct(const install::Product& product, uint32_t bridgeVariant) {
    SimulatedCameraConfig config;
    config.idVendor = product.idVendor;
    config.idProduct = product.idProduct;
    config.sensor = product.sensor;
    const BridgeChipIds ids = bridgeChipIds(bridgeVariant);
    config.chipIdPowerBitSet = ids.powerBitSet;
    config.chipIdPowerBitClear = ids.powerBitClear;
    config.hardwareIds = hardwareIdsOf(product.idVendor, product.idProduct, isCompositeVariant(bridgeVariant));
    config.driverKeyName = std::u16string(kDriverKeyName);
    return config;
}

std::u16string hardwareIdMultiString(const SimulatedCameraConfig& config) {
    std::u16string list;
    for (const std::u16string& id : config.hardwareIds) {
        list.append(id);
        list.push_back(u'\0');
    }
    // Each identifier already ends in its own terminator, so two identifiers give "a\0b\0\0"; an
    // empty list gives a lone terminator.
    list.push_back(u'\0');
    return list;
}

void reportDeviceProperties(kernel::DEVICE_OBJECT* device, const SimulatedCameraConfig& config) {
    if (config.hardwareIds.empty()) {
        // A configuration that names no identifiers is reported as a plain (not composite)
        // camera with its USB ids.
        SimulatedCameraConfig named = config;
        named.hardwareIds = hardwareIdsOf(config.idVendor, config.idProduct, false);
        kernel::setDeviceProperty(device, kernel::DevicePropertyHardwareID,
                                  hardwareIdMultiString(named));
    } else {
        kernel::setDeviceProperty(device, kernel::DevicePropertyHardwareID,
                                  hardwareIdMultiString(config));
    }
    std::u16string key = config.driverKeyName.empty() ? std::u16string(kDriverKeyName)
                                                      : config.driverKeyName;
    // The terminator is added to the string itself, so the property's value carries it as part of
    // its contents.
    key.push_back(u'\0');
    kernel::setDeviceProperty(device, kernel::DevicePropertyDriverKeyName, key);
}

}  // namespace vxcam::sim
