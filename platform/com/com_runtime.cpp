/*
 * Implements the process's component runtime over two pieces of state: a per-thread initialisation
 * count and a mutex-guarded map from class id to either a creation function or a module name.
 * CoCreateInstance goes through CoGetClassObject, which checks the thread's count and looks up the
 * class. It then either wraps a creation function in a fresh factory or loads the named module and
 * calls its DllGetClassObject. Task memory is plain malloc and free, with a process-wide count of
 * live blocks.
 */
#include "com/com_runtime.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <optional>
#include <mutex>
#include <variant>

#include "com/com_object.h"
#include "com/module_registry.h"

namespace com {
namespace {

// Kept per thread, so initialising on one thread does not let another thread create objects.
thread_local uint32_t initialisations = 0;
std::atomic<int64_t> taskBlocks{0};

using Registration = std::variant<CreateFunction, std::string>;

struct Classes {
    std::mutex mutex;
    std::map<CLSID, Registration> byClsid;
};

Classes& classes() {
    static Classes instance;
    return instance;
}

// Copies the registration out under the lock, so a class can be unregistered while a caller still
// uses its copy.
std::optional<Registration> registration(REFCLSID clsid) {
    Classes& c = classes();
    std::lock_guard lock(c.mutex);
    auto it = c.byClsid.find(clsid);
    return it == c.byClsid.end() ? std::nullopt : std::optional<Registration>(it->second);
}

// A factory over a built-in creation function.
class FunctionFactory final : public ComObject<IClassFactory> {
public:
    explicit FunctionFactory(CreateFunction create) : create_(create) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        return create_(outer, iid, object);
    }
    HRESULT LockServer(int32_t) override { return S_OK; }

private:
    CreateFunction create_;
};

}  // namespace

HRESULT CoInitialize(void*) { return initialisations++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
    if (initialisations > 0) {
        --initialisations;
    }
}

bool threadInitialised() { return initialisations > 0; }

HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context, REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (!threadInitialised()) {
        return CO_E_NOTINITIALIZED;
    }
    std::optional<Registration> found = registration(clsid);
    // Only in-process contexts are served. A context of CLSCTX_LOCAL_SERVER alone gives
    // REGDB_E_CLASSNOTREG even for a registered class.
    if (!found || (context & CLSCTX_INPROC) == 0) {
        return REGDB_E_CLASSNOTREG;
    }
    if (const CreateFunction* create = std::get_if<CreateFunction>(&*found)) {
        // A new factory is made on each call. The ComPtr drops the creator's reference after
        // QueryInterface has taken the caller's, so a failed query frees the factory.
        ComPtr<FunctionFactory> factory = makeComObject<FunctionFactory>(*create);
        return factory->QueryInterface(iid, object);
    }
    // The module stays loaded once loaded, so later calls for any class it serves reuse the same
    // handle.
    ModuleHandle module = loadModule(std::get<std::string>(*found));
    if (module == nullptr) {
        return CO_E_DLLNOTFOUND;
    }
    auto entry = reinterpret_cast<DllGetClassObjectFunction>(
        moduleSymbol(module, "DllGetClassObject"));
    if (entry == nullptr) {
        return CO_E_ERRORINDLL;
    }
    return entry(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID iid,
                         void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    ComPtr<IClassFactory> factory;
    const HRESULT hr = CoGetClassObject(clsid, context, IClassFactory::kIid, factory.putVoid());
    if (failed(hr)) {
        return hr;
    }
    return factory->CreateInstance(outer, iid, object);
}

// Replaces any earlier registration of the same class, of either kind.
void registerClass(REFCLSID clsid, CreateFunction create) {
    Classes& c = classes();
    std::lock_guard lock(c.mutex);
    c.byClsid.insert_or_assign(clsid, Registration(create));
}

void registerServerClass(REFCLSID clsid, const std::string& moduleName) {
    Classes& c = classes();
    std::lock_guard lock(c.mutex);
    c.byClsid.insert_or_assign(clsid, Registration(moduleName));
}

void unregisterClass(REFCLSID clsid) {
    Classes& c = classes();
    std::lock_guard lock(c.mutex);
    c.byClsid.erase(clsid);
}

bool classRegistered(REFCLSID clsid) { return registration(clsid).has_value(); }

void* CoTaskMemAlloc(size_t bytes) {
    // A zero-byte request asks malloc for one byte, so the caller gets a valid block. Failed
    // allocations are not counted.
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block != nullptr) {
        taskBlocks.fetch_add(1);
    }
    return block;
}

void CoTaskMemFree(void* block) {
    if (block != nullptr) {
        taskBlocks.fetch_sub(1);
        std::free(block);
    }
}

int64_t taskMemoryOutstanding() { return taskBlocks.load(); }

}  // namespace com
