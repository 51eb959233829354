// A module that uses the platform as a loaded library of the process would (the capture
// helper, the property page): it registers a class with the component runtime. The runtime's
// tests check that the executable sees the registration, i.e. that both use one runtime.
#include "com/com_runtime.h"

extern "C" __attribute__((visibility("default"))) void platformProbeRegister(const com::CLSID* clsid) {
    com::registerClass(*clsid, [](com::IUnknown*, com::REFIID, void** object) {
        *object = nullptr;
        return com::E_NOTIMPL;
    });
}
