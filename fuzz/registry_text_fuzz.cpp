// Fuzz target: registry export text, as read from the registry file at start.
// Whatever parses must format back to text that parses to the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "registry/registry_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<registry::KeyRecord> keys;
    std::string error;
    if (!registry::parseRegistryText(text, &keys, &error)) {
        return 0;
    }
    std::string formatted = registry::formatRegistryText(keys);
    std::vector<registry::KeyRecord> again;
    if (!registry::parseRegistryText(formatted, &again, &error)) {
        std::abort();
    }
    if (registry::formatRegistryText(again) != formatted) {
        std::abort();
    }
    return 0;
}
