// Fuzz target: registry text imported into the key tree, and the typed reads drivers make
// of it. Every value is queried as each target kind with room for one byte less, exactly
// enough and one byte more than it holds; strings and binaries must arrive whole or not at
// all, within their targets. The driver's own reads (per-sensor defaults, stored settings)
// run against the imported tree. The tree must export to text that imports to the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/camera_settings.h"
#include "core/device_extension.h"
#include "core/registry_keys.h"
#include "core/settings_registry.h"
#include "registry/registry.h"
#include "registry/registry_text.h"
#include "registry/system_registry.h"

namespace {

using namespace registry;

void queryString(Registry& reg, const std::string& path, const std::string& name, const Value& value,
                 uint32_t capacity) {
    if (capacity > UINT16_MAX) {
        return;
    }
    std::unique_ptr<char[]> buffer = std::make_unique<char[]>(capacity);
    CountedString s{0, uint16_t(capacity), buffer.get()};
    QueryEntry entry{name.c_str(), QUERY_REQUIRED, REG_SZ, &s};
    const NTSTATUS status = reg.query(path, &entry, 1);
    if (status != STATUS_SUCCESS) {
        return;
    }
    if (value.type != REG_SZ || s.Length != value.data.size() || s.Length > s.MaximumLength ||
        std::memcmp(s.Buffer, value.data.data(), s.Length) != 0 ||
        (s.Length < s.MaximumLength && s.Buffer[s.Length] != '\0')) {
        std::abort();
    }
}

void queryBinary(Registry& reg, const std::string& path, const std::string& name, const Value& value,
                 uint32_t capacity) {
    std::unique_ptr<uint8_t[]> buffer = std::make_unique<uint8_t[]>(capacity);
    BinaryTarget b{buffer.get(), capacity, 0};
    QueryEntry entry{name.c_str(), QUERY_REQUIRED, REG_BINARY, &b};
    if (reg.query(path, &entry, 1) != STATUS_SUCCESS) {
        return;
    }
    if (value.type != REG_BINARY || b.length != value.data.size() || b.length > capacity ||
        std::memcmp(b.buffer, value.data.data(), b.length) != 0) {
        std::abort();
    }
}

void queryDword(Registry& reg, const std::string& path, const std::string& name, const Value& value) {
    uint32_t v = 0;
    QueryEntry entry{name.c_str(), QUERY_REQUIRED, REG_DWORD, &v};
    if (reg.query(path, &entry, 1) == STATUS_SUCCESS &&
        (value.type != REG_DWORD || value.data.size() != 4 || v != value.asDword())) {
        std::abort();
    }
}

// The driver's reads of the settings it keeps in the registry.
void driverReads(const std::vector<KeyRecord>& keys) {
    vxcam::CameraSettings settings;
    vxcam::ParameterTables tables{};
    vxcam::PropertyDefaults defaults{};
    vxcam::DeviceExtension ext{};
    vxcam::SettingsTarget target{settings, tables, defaults, ext};
    for (uint32_t type = 0; type < vxcam::kSensorTypeCount; ++type) {
        vxcam::readSensorDefaults(type, target);
    }
    for (const KeyRecord& key : keys) {
        vxcam::loadSettings(key.path.c_str(), target);
        if (std::memchr(settings.framePath, '\0', sizeof settings.framePath) == nullptr) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Registry& reg = systemRegistry();
    std::string error;
    if (!reg.importText(text, &error)) {
        return 0;
    }
    const std::string exported = reg.exportText();
    std::vector<KeyRecord> keys;
    if (!parseRegistryText(exported, &keys, &error)) {
        std::abort();
    }
    for (const KeyRecord& key : keys) {
        for (const auto& [name, value] : key.values) {
            const std::optional<Value> read = reg.read(key.path, name);
            if (!read || read->type != value.type || read->data != value.data) {
                std::abort();
            }
            if (name.find('\0') != std::string::npos) {
                continue;  // a query names its value as a C string
            }
            const uint32_t n = uint32_t(value.data.size());
            for (uint32_t capacity : {n == 0 ? 0 : n - 1, n, n + 1}) {
                queryString(reg, key.path, name, value, capacity);
                queryBinary(reg, key.path, name, value, capacity);
            }
            queryDword(reg, key.path, name, value);
        }
    }
    driverReads(keys);

    Registry again;
    if (!again.importText(exported, &error) || again.exportText() != exported) {
        std::abort();
    }
    reg.clear();
    return 0;
}
