// The module's two entry points; everything else in it is hidden.
#include "com/com_object.h"
#include "com/unknown.h"
#include "property_page/module_state.h"
#include "property_page/page_classes.h"
#include "property_page/settings_page_factory.h"

// Gives the two entry points C linkage and default visibility, so they can be found by name while
// everything else in the module stays hidden.
#define VXPROP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Returned for any class identifier other than the two this module serves.
constexpr com::HRESULT CLASS_E_CLASSNOTAVAILABLE = int32_t(0x80040111);

}  // namespace

VXPROP_EXPORT com::HRESULT DllGetClassObject(com::REFCLSID clsid, com::REFIID iid, void** object) {
    if (object == nullptr) {
        return com::E_POINTER;
    }
    *object = nullptr;
    // Both class identifiers get the same factory class; the interface the caller asks for is
    // taken from a new factory object, and its result is returned unchanged.
    if (clsid != vxprop::CLSID_SettingsPage && clsid != vxprop::CLSID_SettingsHandler) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return com::makeComObject<vxprop::SettingsPageFactory>()->QueryInterface(iid, object);
}

VXPROP_EXPORT com::HRESULT DllCanUnloadNow() {
    // S_OK only when no object lives and no server lock is held.
    return vxprop::ModuleState::instance().canUnload() ? com::S_OK : com::S_FALSE;
}
