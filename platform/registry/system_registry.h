#pragma once

#include <cstdint>
#include <string_view>

#include "kernel/ntstatus.h"
#include "registry/registry.h"

// The machine's registry, as drivers reach it: absolute-path queries and one-value writes
// and deletes. The host decides what backs it (memory only, or a file attached at start).
namespace registry {

Registry& systemRegistry();

inline NTSTATUS queryRegistryValues(std::string_view path, const QueryEntry* entries,
                                    size_t count) {
    return systemRegistry().query(path, entries, count);
}

inline NTSTATUS writeRegistryValue(std::string_view path, std::string_view name, ValueType type,
                                   const void* data, uint32_t length) {
    return systemRegistry().write(path, name, type, data, length);
}

inline NTSTATUS deleteRegistryValue(std::string_view path, std::string_view name) {
    return systemRegistry().remove(path, name);
}

}  // namespace registry
