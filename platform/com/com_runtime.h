#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "com/com_ptr.h"
#include "com/unknown.h"

// The component runtime: per-thread initialisation, object creation through the class
// registry, and task memory. Classes are registered either with a creation function (built
// into the process) or as an in-process server: a module, loaded on first use and kept
// loaded, whose "DllGetClassObject" hands out the class factory.
namespace com {

inline constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;
inline constexpr uint32_t CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr uint32_t CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr uint32_t CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr uint32_t CLSCTX_ALL = CLSCTX_INPROC | CLSCTX_LOCAL_SERVER;

// S_OK for the thread's first call, S_FALSE for each further one; each is balanced by one
// CoUninitialize. A thread that has not initialised cannot create objects.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
bool threadInitialised();

// Creates an object of a registered class. E_POINTER for a null `object`,
// CO_E_NOTINITIALIZED on a thread that has not initialised, REGDB_E_CLASSNOTREG for an
// unknown class or a context that asks for no in-process server, CO_E_DLLNOTFOUND /
// CO_E_ERRORINDLL when the class's module cannot be loaded or has no entry point; otherwise
// what the factory answers.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID iid,
                         void** object);
HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context, REFIID iid, void** object);

template <typename T>
HRESULT createInstance(REFCLSID clsid, ComPtr<T>& out, uint32_t context = CLSCTX_INPROC_SERVER) {
    return CoCreateInstance(clsid, nullptr, context, T::kIid, out.putVoid());
}

// Creates an object of a class built into the process: `outer` is the aggregating object or
// null.
using CreateFunction = HRESULT (*)(IUnknown* outer, REFIID iid, void** object);
void registerClass(REFCLSID clsid, CreateFunction create);
// A class served by the module registered as `moduleName` (see module_registry.h).
void registerServerClass(REFCLSID clsid, const std::string& moduleName);
void unregisterClass(REFCLSID clsid);
bool classRegistered(REFCLSID clsid);

// Task memory: blocks that one side allocates and the other frees. Allocation of 0 bytes
// gives a valid block; freeing null does nothing.
void* CoTaskMemAlloc(size_t bytes);
void CoTaskMemFree(void* block);
// Blocks allocated and not yet freed, process-wide.
int64_t taskMemoryOutstanding();

}  // namespace com
