/*
 * Keeps a process-wide, mutex-guarded map from case-folded module name to file path and loaded
 * handle. loadModule opens the file with dlopen on first use and caches the handle. Re-registering
 * a name with a new path clears the cached handle, so the next load opens the new file.
 */
#include "com/module_registry.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace com {
namespace {

// Casts each byte to unsigned char before tolower, because tolower requires a non-negative value.
std::string folded(std::string_view name) {
    std::string key(name);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return key;
}

struct Module {
    std::string path;
    void* handle = nullptr;  // kept loaded once loaded
};

struct Modules {
    std::mutex mutex;
    std::map<std::string, Module> byName;
};

Modules& modules() {
    static Modules instance;
    return instance;
}

}  // namespace

void registerModule(std::string_view name, const std::string& path) {
    Modules& m = modules();
    std::lock_guard lock(m.mutex);
    // operator[] creates the entry when the name is new. Registering the same path again keeps any
    // loaded handle.
    Module& module = m.byName[folded(name)];
    if (module.path != path) {
        module.path = path;
        module.handle = nullptr;  // a library already loaded stays loaded; the name moves on
    }
}

// The handle is dropped without dlclose, so a library that was already loaded stays loaded.
void unregisterModule(std::string_view name) {
    Modules& m = modules();
    std::lock_guard lock(m.mutex);
    m.byName.erase(folded(name));
}

ModuleHandle loadModule(std::string_view name, std::string* error) {
    Modules& m = modules();
    std::lock_guard lock(m.mutex);
    auto it = m.byName.find(folded(name));
    if (it == m.byName.end()) {
        if (error != nullptr) {
            *error = "no module is registered as '" + std::string(name) + "'";
        }
        return nullptr;
    }
    Module& module = it->second;
    if (module.handle == nullptr) {
        // RTLD_NOW resolves all symbols at load time, so missing ones fail here rather than on a
        // later call. A failed load leaves the handle null, so the next call tries again.
        module.handle = ::dlopen(module.path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module.handle == nullptr && error != nullptr) {
            const char* why = ::dlerror();
            *error = why != nullptr ? why : "the module did not load";
        }
    }
    return module.handle;
}

void* moduleSymbol(ModuleHandle module, const char* symbol) {
    // A null module is refused before dlsym, where a null handle would mean a global symbol
    // search.
    return module != nullptr && symbol != nullptr ? ::dlsym(module, symbol) : nullptr;
}

std::string modulePath(std::string_view name) {
    Modules& m = modules();
    std::lock_guard lock(m.mutex);
    auto it = m.byName.find(folded(name));
    return it == m.byName.end() ? std::string() : it->second.path;
}

}  // namespace com
