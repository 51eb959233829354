#pragma once

#include <cstdint>
#include <string_view>

#include "kernel/io.h"
#include "kernel/ntstatus.h"

// Plug-and-play properties of a device object, as the bus reports them: the hardware
// identifier list (wide MULTI_SZ) and the driver key name (wide string). The host sets them
// when it creates the device; drivers read them.
namespace kernel {

enum DEVICE_REGISTRY_PROPERTY : int32_t {
    DevicePropertyHardwareID = 1,
    DevicePropertyDriverKeyName = 10,
};

// Copies the property into `buffer` and its size in bytes into `resultLength`.
// STATUS_BUFFER_TOO_SMALL (with the needed size in `resultLength`) when it does not fit,
// STATUS_INVALID_PARAMETER for a device without that property.
NTSTATUS ioGetDeviceProperty(DEVICE_OBJECT* device, DEVICE_REGISTRY_PROPERTY property,
                             uint32_t bufferLength, void* buffer, uint32_t* resultLength);

// Host side: sets a property's raw bytes (UTF-16LE, terminators included).
void setDeviceProperty(DEVICE_OBJECT* device, DEVICE_REGISTRY_PROPERTY property,
                       std::u16string_view value);
// Forgets every property of `device` (when the device goes away).
void clearDeviceProperties(DEVICE_OBJECT* device);

// A wide MULTI_SZ from a list of identifiers: each terminated, plus a final terminator.
std::u16string multiString(std::initializer_list<std::u16string_view> items);

}  // namespace kernel
