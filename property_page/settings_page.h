#pragma once

#include <array>
#include <cstdint>

#include "com/com_object.h"
#include "com/com_ptr.h"
#include "property_page/resource_module.h"
#include "property_page/settings_controls.h"
#include "ui/property_page.h"
#include "ui/window.h"
#include "vxcam/camera_property_set.h"

namespace vxprop {

// The "Settings" page: a dialog whose controls read and change the camera's settings one
// property at a time, each change sent at once (there is nothing to apply). The page talks to
// the module's device (see ModuleState); a page created aggregated names that device.
class SettingsPage final : public com::ComObject<ui::IPropertyPage> {
public:
    // `outer`: the aggregating object (the device's capture filter), or null.
    explicit SettingsPage(com::IUnknown* outer);
    ~SettingsPage() override;

    // IPropertyPage
    com::HRESULT SetPageSite(ui::IPropertyPageSite* site) override;
    com::HRESULT Activate(ui::HWND parent, const ui::RECT* rect, int32_t modal) override;
    com::HRESULT Deactivate() override;
    com::HRESULT GetPageInfo(ui::PROPPAGEINFO* info) override;
    com::HRESULT SetObjects(uint32_t count, com::IUnknown** objects) override;
    com::HRESULT Show(uint32_t command) override;
    com::HRESULT Move(const ui::RECT* rect) override;
    com::HRESULT IsPageDirty() override;
    com::HRESULT Apply() override;
    com::HRESULT Help(const char16_t* helpDirectory) override;
    com::HRESULT TranslateAccelerator(ui::MSG* message) override;

    // The page's dialog procedure: finds the page from the window (the creation parameter
    // at WM_INITDIALOG) and answers 0 to everything.
    static intptr_t dialogProc(ui::HWND dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

    uint32_t locale() const { return locale_; }
    ui::HWND window() const { return window_; }

private:
    int32_t read(uint32_t property);
    bool write(uint32_t property, int32_t value);
    void readAll(ui::HWND dialog);
    void showCheck(ui::HWND dialog, int32_t id, uint32_t property);
    void showTrackbar(ui::HWND dialog, const TrackbarControl& control);
    void showColourGains(ui::HWND dialog);
    void showBandwidth(ui::HWND dialog);
    void showPlace(ui::HWND dialog, bool indoor);
    void command(ui::HWND dialog, int32_t id);
    // WM_HSCROLL from `trackbar`: only that trackbar's setting is sent (the others may show a
    // value the device reported off their grid, which must not be rewritten).
    void scroll(ui::HWND dialog, uint32_t code, ui::HWND trackbar);

    com::IUnknown* const outer_;  // not counted: it owns this page
    ResourceModule resources_;
    com::ComPtr<ui::IPropertyPageSite> site_;
    ui::HWND window_ = nullptr;
    int32_t width_ = 282;
    int32_t height_ = 195;
    uint32_t locale_ = 0x400;
    std::array<int32_t, vxcam::camera_set::kLastId + 1> cache_{};
};

}  // namespace vxprop
