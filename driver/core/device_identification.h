#pragma once

#include <cstdint>

#include "imaging/bridge_register_port.h"
#include "kernel/io.h"
#include "kernel/ntstatus.h"

namespace vxcam {

// What identification finds out about a camera.
struct DeviceIdentity {
    uint32_t bridgeVariant = 0;       // 0..6
    bool hardwareRecognised = false;  // the hardware id is one this variant accepts
    uint32_t sensorType = 0;          // 0..10, see kSensorNames
    char settingsKeyPath[256] = {};   // the device's own settings key
};

// Bytes of the hardware identifier list and of the driver key name that are read.
inline constexpr uint32_t kHardwareIdBytes = 512;
inline constexpr uint32_t kDriverKeyNameBytes = 256;

// Tells the bridge variant from its identification register (read with register 0xF1 set
// to 1, then 0) and from the device's hardware identifiers, and whether this variant
// accepts the identifier. STATUS_UNSUCCESSFUL for an unreadable or unknown answer.
NTSTATUS identifyBridge(BridgeRegisterPort& port, kernel::DEVICE_OBJECT* physicalDevice,
                        DeviceIdentity* identity);

// Finds the sensor type whose "VP%02d" list in its per-sensor key holds the device's
// vendor and product ids; a camera listed as MI0360 is probed over the serial bus for the
// MI0360B and MT9V111. STATUS_UNSUCCESSFUL when no list holds the device.
NTSTATUS identifySensor(BridgeRegisterPort& port, uint16_t idVendor, uint16_t idProduct,
                        DeviceIdentity* identity);

// Builds the device's settings key path from its driver key name and the platform's
// driver-model version. STATUS_UNSUCCESSFUL when the name cannot be read, the version is
// unknown, or the path would not fit.
NTSTATUS buildSettingsKeyPath(kernel::DEVICE_OBJECT* physicalDevice, DeviceIdentity* identity);

// Helpers on wide MULTI_SZ lists of `bytes` bytes, walked strictly within the buffer.
// The first identifier, upper-cased, into `out` (up to `capacity` - 1 characters).
void firstIdentifierUpper(const char16_t* list, uint32_t bytes, char16_t* out, uint32_t capacity);
// True when the last identifier ends in "_00" (interface 0 of a composite device).
bool lastIdentifierIsInterfaceZero(const char16_t* list, uint32_t bytes);

}  // namespace vxcam
