/*
 * Makes SettingsPage objects for callers of the class factory, and counts each factory in the
 * module state from construction to destruction, as LockServer's locks are, so the module can tell
 * it still has users.
 */
#include "property_page/settings_page_factory.h"

#include <new>

#include "property_page/module_state.h"
#include "property_page/settings_page.h"

namespace vxprop {

SettingsPageFactory::SettingsPageFactory() { ModuleState::instance().objectCreated(); }

SettingsPageFactory::~SettingsPageFactory() { ModuleState::instance().objectDestroyed(); }

com::HRESULT SettingsPageFactory::CreateInstance(com::IUnknown* outer, com::REFIID iid, void** object) {
    if (object == nullptr) {
        return com::E_POINTER;
    }
    *object = nullptr;
    // An aggregated object must hand its outer object the page's own IUnknown, so any other
    // interface asked for together with an outer object is refused.
    if (outer != nullptr && iid != com::IUnknown::kIid) {
        return com::CLASS_E_NOAGGREGATION;
    }
    // The page lives only in `page` until QueryInterface gives the caller a reference; if that
    // fails, the page goes when `page` does.
    com::ComPtr<SettingsPage> page = com::ComPtr<SettingsPage>::adopt(new (std::nothrow) SettingsPage(outer));
    if (!page) {
        return com::E_OUTOFMEMORY;
    }
    return page->QueryInterface(iid, object);
}

com::HRESULT SettingsPageFactory::LockServer(int32_t lock) {
    ModuleState::instance().lockServer(lock != 0);
    return com::S_OK;
}

}  // namespace vxprop
