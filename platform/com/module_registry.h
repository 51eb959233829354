#pragma once

#include <string>
#include <string_view>

// Loadable modules by the name callers use ("KsProxy.ax", a page library): the host maps each
// name to a shared library, loaded on first use and kept loaded for the life of the process.
namespace com {

using ModuleHandle = void*;

// Maps `name` (compared without regard to ASCII case) to the file at `path`.
void registerModule(std::string_view name, const std::string& path);
void unregisterModule(std::string_view name);
// The loaded module, loading it on first use; null when the name is unknown or the file
// does not load (`error`, when given, says why).
ModuleHandle loadModule(std::string_view name, std::string* error = nullptr);
// An exported symbol of a loaded module, or null.
void* moduleSymbol(ModuleHandle module, const char* symbol);
// The file a registered name maps to; empty when unknown.
std::string modulePath(std::string_view name);

}  // namespace com
