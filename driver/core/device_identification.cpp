/*
 * Works out which bridge variant and sensor type a camera has, and where its settings live in the
 * registry. identifyBridge() combines the device's hardware identifiers with the chip id read from
 * bridge register 0x00. identifySensor() matches the USB vendor and product against the "VPnn"
 * values of each per-sensor registry key; for sensor type 2 it tells two sensors apart by reading
 * their chip versions over the bridge's serial bus. buildSettingsKeyPath() forms the "Settings"
 * subkey under the device's driver key. Each function writes into the caller's DeviceIdentity only
 * when it succeeds.
 */
#include "core/device_identification.h"

#include <cstdio>
#include <cstring>

#include "core/registry_keys.h"
#include "kernel/device_properties.h"
#include "kernel/wdm_version.h"
#include "registry/system_registry.h"

namespace vxcam {
namespace {

// Substrings of hardware identifiers, in upper case to match the upper-cased first identifier.
// Groups A and B matter only for bridge id 0x12; group C matters only for variants 1 and 3.
constexpr const char16_t* kGroupA[] = {
    u"USB\\VID_1B3F&PID_2D31", u"USB\\VID_1B3F&PID_2D35", u"USB\\VID_1B3F&PID_2D36",
    u"USB\\VID_1B3F&PID_2D3B", u"USB\\VID_1B3F&PID_2D3D", u"USB\\VID_1B3F&PID_2D3E",
    u"USB\\VID_1B3F&PID_2D41", u"USB\\VID_1B3F&PID_2D43", u"USB\\VID_1B3F&PID_2D44",
    u"USB\\VID_0458&PID_7025",
};
constexpr const char16_t* kGroupB[] = {
    u"USB\\VID_1B3F&PID_2D52", u"USB\\VID_1B3F&PID_2D57", u"USB\\VID_1B3F&PID_2D5C",
    u"USB\\VID_1B3F&PID_2D5E", u"USB\\VID_1B3F&PID_2D61", u"USB\\VID_1B3F&PID_2D63",
    u"USB\\VID_1B3F&PID_2D65", u"USB\\VID_1B3F&PID_2D66",
};
constexpr const char16_t* kGroupC[] = {
    u"USB\\VID_1B3F&PID_2D70",
    u"USB\\VID_1B3F&PID_2D74",
    u"USB\\VID_1B3F&PID_2D79",
};

constexpr uint8_t kWrite = 1;
constexpr uint8_t kRead = 0;
constexpr uint8_t kBridgeIdOld = 0x11;
constexpr uint8_t kBridgeIdNew = 0x12;

bool contains(const char16_t* haystack, const char16_t* needle) {
    // A match anywhere counts, so a longer identifier that contains a group member matches it.
    size_t h = std::char_traits<char16_t>::length(haystack);
    size_t n = std::char_traits<char16_t>::length(needle);
    for (size_t i = 0; i + n <= h; ++i) {
        if (std::char_traits<char16_t>::compare(haystack + i, needle, n) == 0) {
            return true;
        }
    }
    return false;
}

template <size_t N>
bool containsAny(const char16_t* id, const char16_t* const (&group)[N]) {
    for (const char16_t* member : group) {
        if (contains(id, member)) {
            return true;
        }
    }
    return false;
}

bool writeRegister(BridgeRegisterPort& port, uint16_t reg, uint8_t value) {
    return port.bridgeAccess(kWrite, 2, reg, &value);
}

bool readRegister(BridgeRegisterPort& port, uint16_t reg, uint8_t* value) {
    return port.bridgeAccess(kRead, 2, reg, value);
}

// "ASIC0034" of a per-sensor key; 0 when it is missing.
uint32_t probeOption(uint32_t sensorType) {
    char key[kRegistryPathMax];
    // The key is the default settings key followed by the sensor's name.
    std::snprintf(key, sizeof key, "%s%s", kDefaultSettingsKey, kSensorNames[sensorType]);
    uint32_t value = 0;
    registry::QueryEntry entry{"ASIC0034", registry::QUERY_REQUIRED, registry::REG_DWORD, &value};
    if (!ntSuccess(registry::queryRegistryValues(key, &entry, 1))) {
        // Any failure of the query counts as a missing option.
        value = 0;
    }
    return value;
}

struct Probe {
    uint32_t optionSensor;  // whose "ASIC0034" selects the bridge set-up
    uint8_t address;        // serial address of the sensor
    uint8_t idRegister;     // where its chip version is read
    uint8_t setupRegister;  // written before the read
    uint8_t setupValue;
    bool restoreSetup;      // write the set-up register back to 0 afterwards
    uint8_t idHigh, idLow;  // chip version that identifies the sensor
    uint32_t sensorType;
};

// Tried in this order; the first chip that answers with its version decides the sensor type.
constexpr Probe kProbes[] = {
    {3, 0x5D, 0x00, 0x07, 0x02, true, 0x82, 0x43, 3},   // MI0360B
    {4, 0x5C, 0x36, 0x01, 0x04, false, 0x82, 0x3A, 4},  // MT9V111
};

// Runs one probe over the bridge's serial bus; true when the chip answered with its id.
bool runProbe(BridgeRegisterPort& port, const Probe& probe) {
    // Registers 0x17 and 0x01 are set for the probe and get fixed values afterwards, whatever they
    // held before.
    writeRegister(port, 0x17, 0x62);
    writeRegister(port, 0x01, probeOption(probe.optionSensor) != 0 ? 0x0A : 0x08);
    // Blocks use the command channel's serial encoding. 0xB0 writes three window bytes: the set-up
    // register's address, then 0x00 and the set-up value. 0x90 writes only the id register's
    // address. 0xA2 reads two bytes into the last two window places.
    uint8_t setup[8] = {0xB0, probe.address, probe.setupRegister, 0x00, probe.setupValue, 0, 0, 0x10};
    uint8_t pointer[8] = {0x90, probe.address, probe.idRegister, 0, 0, 0, 0, 0x10};
    uint8_t read[8] = {0xA2, probe.address, 0, 0, 0, 0, 0, 0x10};
    // Results of these writes are not checked; only the final window read decides.
    port.bridgeAccess(kWrite, 9, 0x08, setup);
    port.bridgeAccess(kWrite, 9, 0x08, pointer);
    port.bridgeAccess(kWrite, 9, 0x08, read);
    uint8_t window[5] = {};
    // The two bytes read land in window[3] and window[4] and are compared with idHigh and idLow in
    // that order.
    bool answered = port.bridgeAccess(kRead, 6, 0x0A, window) && window[3] == probe.idHigh &&
                    window[4] == probe.idLow;
    if (probe.restoreSetup) {
        // Writes 0 back to the set-up register, only for probes marked to restore it.
        uint8_t restore[8] = {0xB0, probe.address, probe.setupRegister, 0, 0, 0, 0, 0x10};
        port.bridgeAccess(kWrite, 9, 0x08, restore);
    }
    writeRegister(port, 0x01, 0x29);
    writeRegister(port, 0x17, 0x42);
    return answered;
}

// Walks a MULTI_SZ within `count` characters; calls `visit(start, length)` per identifier.
template <typename Visit>
void walkIdentifiers(const char16_t* list, uint32_t count, Visit visit) {
    uint32_t i = 0;
    // Stops at an empty identifier (the double terminator) or at count, so a buffer without
    // terminators is read only up to count.
    while (i < count && list[i] != 0) {
        uint32_t start = i;
        while (i < count && list[i] != 0) {
            ++i;
        }
        visit(start, i - start);
        ++i;  // past the terminator (or the end of the buffer)
    }
}

}  // namespace

// Copies the first identifier, up to capacity - 1 characters, upper-casing only ASCII a to z. out
// is always terminated, so an empty or failed list gives an empty string.
void firstIdentifierUpper(const char16_t* list, uint32_t bytes, char16_t* out, uint32_t capacity) {
    if (capacity == 0) {
        return;
    }
    uint32_t count = bytes / sizeof(char16_t);
    uint32_t n = 0;
    while (n < count && n + 1 < capacity && list[n] != 0) {
        char16_t c = list[n];
        out[n] = (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c;
        ++n;
    }
    out[n] = 0;
}

bool lastIdentifierIsInterfaceZero(const char16_t* list, uint32_t bytes) {
    uint32_t count = bytes / sizeof(char16_t);
    uint32_t lastStart = 0, lastLength = 0;
    walkIdentifiers(list, count, [&](uint32_t start, uint32_t length) {
        lastStart = start;
        lastLength = length;
    });
    // Example: an identifier ending "&MI_00" is accepted; one shorter than three characters never
    // is.
    if (lastLength < 3) {
        return false;
    }
    const char16_t* end = list + lastStart + lastLength;
    return end[-3] == u'_' && end[-2] == u'0' && end[-1] == u'0';
}

NTSTATUS identifyBridge(BridgeRegisterPort& port, kernel::DEVICE_OBJECT* physicalDevice,
                        DeviceIdentity* identity) {
    // Zero-filled so that a short or failed query still reads as terminated strings.
    char16_t ids[kHardwareIdBytes / sizeof(char16_t)] = {};
    uint32_t length = 0;
    bool haveIds = ntSuccess(kernel::ioGetDeviceProperty(
        physicalDevice, kernel::DevicePropertyHardwareID, sizeof ids, ids, &length));
    if (!haveIds) {
        length = 0;
    }
    // Composite means the last hardware identifier ends in "_00"; fewer than five returned
    // characters never count.
    bool composite = haveIds && length >= 5 * sizeof(char16_t) &&
                     lastIdentifierIsInterfaceZero(ids, length);
    char16_t first[kHardwareIdBytes / sizeof(char16_t)];
    firstIdentifierUpper(ids, length, first, sizeof first / sizeof first[0]);

    uint8_t id = 0;
    writeRegister(port, 0xF1, 1);
    bool recognised = false;
    uint32_t variant;
    // With 0xF1 = 1, id 0x11 gives variant 0, or 1 when composite. Otherwise, including a failed
    // read, 0xF1 is set to 0 and the id read again. Then 0x11 gives 2 or 3, and 0x12 gives 5 for
    // group B, 6 for group A and 4 otherwise. Any other id, or a second failed read, fails. 0xF1
    // keeps the value that produced the answer.
    if (readRegister(port, 0x00, &id) && id == kBridgeIdOld) {
        variant = composite ? 1 : 0;
    } else {
        writeRegister(port, 0xF1, 0);
        if (!readRegister(port, 0x00, &id)) {
            return STATUS_UNSUCCESSFUL;
        }
        if (id == kBridgeIdOld) {
            variant = composite ? 3 : 2;
        } else if (id == kBridgeIdNew) {
            // Group B is checked before group A, so an identifier matching both gives variant 5.
            if (containsAny(first, kGroupB)) {
                variant = 5;
            } else if (containsAny(first, kGroupA)) {
                variant = 6;
                recognised = true;
            } else {
                variant = 4;
            }
        } else {
            return STATUS_UNSUCCESSFUL;
        }
    }
    // recognised ends true only for variant 6, or for variants 1 and 3 whose first identifier is
    // in group C.
    if (variant == 1 || variant == 3) {
        recognised = containsAny(first, kGroupC);
    }
    identity->bridgeVariant = variant;
    identity->hardwareRecognised = recognised;
    return STATUS_SUCCESS;
}

NTSTATUS identifySensor(BridgeRegisterPort& port, uint16_t idVendor, uint16_t idProduct,
                        DeviceIdentity* identity) {
    // Example: vendor 0x1234 and product 0x5678 are looked for as 0x12345678.
    const uint32_t wanted = uint32_t(idVendor) << 16 | idProduct;
    uint32_t found = kSensorTypeCount;
    // Sensor types are scanned in order and the first match wins. Within a key, VP00 to VP31 are
    // read until the first missing value.
    for (uint32_t type = 0; type < kSensorTypeCount && found == kSensorTypeCount; ++type) {
        char key[kRegistryPathMax];
        std::snprintf(key, sizeof key, "%s%s", kDefaultSettingsKey, kSensorNames[type]);
        for (uint32_t n = 0; n < 32; ++n) {
            char name[8];
            std::snprintf(name, sizeof name, "VP%02u", n);
            uint32_t value = 0;
            registry::QueryEntry entry{name, registry::QUERY_REQUIRED, registry::REG_DWORD, &value};
            if (!ntSuccess(registry::queryRegistryValues(key, &entry, 1))) {
                break;
            }
            if (value == wanted) {
                found = type;
                break;
            }
        }
    }
    if (found == kSensorTypeCount) {
        return STATUS_UNSUCCESSFUL;
    }
    // Type 2 is refined by probing the bus; when no probe answers it stays 2.
    if (found == 2) {
        for (const Probe& probe : kProbes) {
            if (runProbe(port, probe)) {
                found = probe.sensorType;
                break;
            }
        }
    }
    identity->sensorType = found;
    return STATUS_SUCCESS;
}

NTSTATUS buildSettingsKeyPath(kernel::DEVICE_OBJECT* physicalDevice, DeviceIdentity* identity) {
    char16_t name[kDriverKeyNameBytes / sizeof(char16_t)] = {};
    uint32_t length = 0;
    if (!ntSuccess(kernel::ioGetDeviceProperty(physicalDevice, kernel::DevicePropertyDriverKeyName,
                                               sizeof name, name, &length))) {
        return STATUS_UNSUCCESSFUL;
    }
    // The name, bounded by what was returned and by the buffer (it need not be terminated);
    // only printable ASCII is a valid key-name character here.
    char narrow[kDriverKeyNameBytes / sizeof(char16_t) + 1];
    uint32_t n = 0;
    // Stops at the first null or at the returned length, whichever comes first. Any character
    // outside 0x20 to 0x7E rejects the whole name.
    for (uint32_t i = 0; i < length / sizeof(char16_t) && name[i] != 0; ++i) {
        if (name[i] < 0x20 || name[i] > 0x7E) {
            return STATUS_UNSUCCESSFUL;
        }
        narrow[n++] = char(name[i]);
    }
    narrow[n] = '\0';
    if (n == 0) {
        return STATUS_UNSUCCESSFUL;
    }
    // The Class path is used when WDM 1 with minor version 0x20 or 0x10 is available, the Services
    // path only with 0x05 or 0x00; with none of these, the call fails.
    bool classKey = kernel::ioIsWdmVersionAvailable(1, 0x20) || kernel::ioIsWdmVersionAvailable(1, 0x10);
    bool servicesKey = !classKey && (kernel::ioIsWdmVersionAvailable(1, 0x05) ||
                                     kernel::ioIsWdmVersionAvailable(1, 0x00));
    if (!classKey && !servicesKey) {
        return STATUS_UNSUCCESSFUL;
    }
    char path[sizeof identity->settingsKeyPath];
    int written =
        classKey ? std::snprintf(path, sizeof path,
                                 "\\Registry\\MACHINE\\System\\CurrentControlSet\\Control\\Class\\%s\\Settings",
                                 narrow)
                 : std::snprintf(path, sizeof path,
                                 "\\Registry\\MACHINE\\System\\CurrentControlSet\\Services\\Class\\%s\\Settings",
                                 narrow);
    // A truncated path fails rather than naming a different key.
    if (written < 0 || size_t(written) >= sizeof path) {
        return STATUS_UNSUCCESSFUL;
    }
    // Copies the terminator as well.
    std::memcpy(identity->settingsKeyPath, path, size_t(written) + 1);
    return STATUS_SUCCESS;
}

}  // namespace vxcam
