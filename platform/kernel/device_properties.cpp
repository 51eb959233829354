/*
 * Keeps device properties in one process-wide map keyed by device pointer and property number,
 * guarded by a single mutex. The host fills it with setDeviceProperty and drops a device's entries
 * with clearDeviceProperties; drivers read copies through ioGetDeviceProperty. multiString builds
 * the double-terminated identifier lists stored as hardware IDs.
 */
#include "kernel/device_properties.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace kernel {
namespace {

struct PropertyStore {
    std::mutex mutex;
    std::map<std::pair<DEVICE_OBJECT*, int32_t>, std::u16string> values;
};

PropertyStore& store() {
    static PropertyStore properties;
    return properties;
}

}  // namespace

NTSTATUS ioGetDeviceProperty(DEVICE_OBJECT* device, DEVICE_REGISTRY_PROPERTY property,
                             uint32_t bufferLength, void* buffer, uint32_t* resultLength) {
    PropertyStore& s = store();
    std::lock_guard lock(s.mutex);
    auto it = s.values.find({device, property});
    // A null device is refused even if the host stored properties under a null key.
    if (device == nullptr || it == s.values.end()) {
        if (resultLength != nullptr) {
            *resultLength = 0;
        }
        return STATUS_INVALID_PARAMETER;
    }
    // Size in bytes of the stored units: multiString({u"A", u"B"}) is "A\0B\0\0", 5 units, 10
    // bytes.
    uint32_t bytes = uint32_t(it->second.size() * sizeof(char16_t));
    if (resultLength != nullptr) {
        *resultLength = bytes;
    }
    // The needed size is already in resultLength, so a caller can ask with a zero-length buffer
    // first and then retry with one that fits.
    if (bytes > bufferLength || (buffer == nullptr && bytes != 0)) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, it->second.data(), bytes);
    return STATUS_SUCCESS;
}

void setDeviceProperty(DEVICE_OBJECT* device, DEVICE_REGISTRY_PROPERTY property,
                       std::u16string_view value) {
    PropertyStore& s = store();
    std::lock_guard lock(s.mutex);
    s.values[{device, property}] = std::u16string(value);
}

void clearDeviceProperties(DEVICE_OBJECT* device) {
    PropertyStore& s = store();
    std::lock_guard lock(s.mutex);
    for (auto it = s.values.begin(); it != s.values.end();) {
        // erase returns the following iterator, which keeps the walk valid while removing.
        it = it->first.first == device ? s.values.erase(it) : std::next(it);
    }
}

std::u16string multiString(std::initializer_list<std::u16string_view> items) {
    std::u16string out;
    for (std::u16string_view item : items) {
        out.append(item);
        out.push_back(u'\0');
    }
    out.push_back(u'\0');
    return out;
}

}  // namespace kernel
