#pragma once

#include "com/com_object.h"
#include "com/unknown.h"

namespace vxprop {

// The class factory of both of the module's classes: it makes SettingsPage objects. A page
// made with an outer object names the device (see ModuleState) and is handed out as its own
// IUnknown, as an aggregated object is.
class SettingsPageFactory final : public com::ComObject<com::IClassFactory> {
public:
    SettingsPageFactory();
    ~SettingsPageFactory() override;

    com::HRESULT CreateInstance(com::IUnknown* outer, com::REFIID iid, void** object) override;
    com::HRESULT LockServer(int32_t lock) override;
};

}  // namespace vxprop
