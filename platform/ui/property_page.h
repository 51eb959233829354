#pragma once

#include <cstdint>

#include "com/guid.h"
#include "com/unknown.h"
#include "ui/window.h"

// A property page and the site its frame gives it. Only the methods this system calls are
// declared, in their interface order; the identifiers are the documented ones.
namespace ui {

struct SIZE {
    int32_t cx;
    int32_t cy;
};

// What a page tells its frame about itself. The title is task memory the frame frees.
struct PROPPAGEINFO {
    uint32_t cb;
    char16_t* pszTitle;
    SIZE size;
    char16_t* pszDocString;
    char16_t* pszHelpFile;
    uint32_t dwHelpContext;
};

inline constexpr uint32_t LOCALE_USER_DEFAULT = 0x0400;
// IPropertyPageSite::OnStatusChange: the page has changes to apply.
inline constexpr uint32_t PROPPAGESTATUS_DIRTY = 0x01;

class IPropertyPageSite : public com::IUnknown {
public:
    static constexpr com::IID kIid = {0xB196B28C, 0xBAB4, 0x101A,
                                      {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
    virtual com::HRESULT OnStatusChange(uint32_t flags) = 0;
    virtual com::HRESULT GetLocaleID(uint32_t* locale) = 0;
    virtual com::HRESULT GetPageContainer(com::IUnknown** container) = 0;
    virtual com::HRESULT TranslateAccelerator(MSG* message) = 0;

protected:
    ~IPropertyPageSite() = default;
};

class IPropertyPage : public com::IUnknown {
public:
    static constexpr com::IID kIid = {0xB196B28D, 0xBAB4, 0x101A,
                                      {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
    virtual com::HRESULT SetPageSite(IPropertyPageSite* site) = 0;
    virtual com::HRESULT Activate(HWND parent, const RECT* rect, int32_t modal) = 0;
    virtual com::HRESULT Deactivate() = 0;
    virtual com::HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
    virtual com::HRESULT SetObjects(uint32_t count, com::IUnknown** objects) = 0;
    virtual com::HRESULT Show(uint32_t command) = 0;
    virtual com::HRESULT Move(const RECT* rect) = 0;
    virtual com::HRESULT IsPageDirty() = 0;
    virtual com::HRESULT Apply() = 0;
    virtual com::HRESULT Help(const char16_t* helpDirectory) = 0;
    virtual com::HRESULT TranslateAccelerator(MSG* message) = 0;

protected:
    ~IPropertyPage() = default;
};

}  // namespace ui
