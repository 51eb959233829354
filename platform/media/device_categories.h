#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "com/guid.h"
#include "com/hresult.h"

// The machine's devices by category, as the host registers them (a camera when it is plugged
// in, the compressors and audio sources the process offers). The system device enumerator
// lists them; its monikers bind to new objects through each entry's bind function.
namespace media {

using DeviceId = uint64_t;
// Creates a new object of the device and queries it for `iid`.
using BindFunction = std::function<com::HRESULT(const com::IID& iid, void** object)>;

// Appends a device to `category`; entries keep the order they were added in. A device
// without a friendly name is listed but its property bag has no "FriendlyName".
DeviceId addDevice(const com::CLSID& category, std::optional<std::u16string> friendlyName,
                   BindFunction bind);
void removeDevice(DeviceId id);
size_t deviceCount(const com::CLSID& category);

// Registers the system device enumerator's class with the component runtime.
void registerDeviceEnumerator();

}  // namespace media
