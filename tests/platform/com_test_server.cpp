// An in-process server for the component runtime's tests: one class, "Counter", whose
// interface counts calls. It uses only the runtime's headers, as a server module would.
#include "com/com_object.h"
#include "com_test_counter.h"

namespace {

using namespace com;

using com_test::ICounter;
using com_test::kCounterClass;

// Each Counter keeps its own count from 0; Next increments first, so the first call gives 1.
class Counter final : public ComObject<ICounter> {
public:
    int32_t Next() override { return ++count_; }

private:
    int32_t count_ = 0;
};

// The class object for Counter. CreateInstance checks and clears the out-pointer before any other
// refusal, refuses aggregation, then hands out the asked-for interface of a new Counter.
// LockServer only answers S_OK.
class Factory final : public ComObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        return makeComObject<Counter>()->QueryInterface(iid, object);
    }
    HRESULT LockServer(int32_t) override { return S_OK; }
};

}  // namespace

// Exported unmangled with default visibility so it can be found by name in the loaded module. Only
// kCounterClass is served; the out-pointer is null on every refusal.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid,
                                                                              REFIID iid,
                                                                              void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (clsid != kCounterClass) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return makeComObject<Factory>()->QueryInterface(iid, object);
}

// Always answers S_FALSE, so the module never reports that it may be unloaded.
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return S_FALSE; }
