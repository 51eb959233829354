#pragma once

#include "com/com_object.h"
#include "ui/property_page.h"

namespace vxcam::test {

// A page site answering US English, as a frame's would.
class FakeSite final : public com::ComObject<ui::IPropertyPageSite> {
public:
    com::HRESULT OnStatusChange(uint32_t) override { return com::S_OK; }
    com::HRESULT GetLocaleID(uint32_t* locale) override {
        *locale = 0x409;
        return com::S_OK;
    }
    com::HRESULT GetPageContainer(com::IUnknown**) override { return com::E_NOTIMPL; }
    com::HRESULT TranslateAccelerator(ui::MSG*) override { return com::E_NOTIMPL; }
};

}  // namespace vxcam::test
