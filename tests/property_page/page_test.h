#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "com/com_object.h"
#include "com/com_runtime.h"
#include "com/module_registry.h"
#include "fake_device.h"
#include "fake_page_site.h"
#include "ks/device_control.h"
#include "ks_proxy_recorder.h"
#include "property_page/page_classes.h"
#include "support/com_apartment.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/message_box.h"
#include "ui/property_page.h"
#include "ui/window.h"

// The Settings page module (vxprop.ax) loaded by name, with the test proxy module registered
// as "KsProxy.ax", a device that hands out a handle, a page site, and pages activated on
// windows of their own.
namespace vxcam::test {

// The test proxy also under a name of the test's own, so that its recorder stays reachable
// while "KsProxy.ax" is made to fail.
inline constexpr const char* kRecorderModule = "fake_ksproxy.test";

inline void registerVxprop() {
    com::registerModule(ks::kKsProxyModule, VXPROP_TEST_KSPROXY);
    com::registerModule(kRecorderModule, VXPROP_TEST_KSPROXY);
    com::registerModule(vxprop::kModuleName, VXPROP_TEST_MODULE);
    com::registerServerClass(vxprop::CLSID_SettingsPage, vxprop::kModuleName);
    com::registerServerClass(vxprop::CLSID_SettingsHandler, vxprop::kModuleName);
}

inline KsProxyRecorder& proxyRecorder() {
    auto accessor = reinterpret_cast<KsProxyRecorderFunction>(
        com::moduleSymbol(com::loadModule(kRecorderModule), kKsProxyRecorderSymbol));
    return *accessor();
}

inline void* vxpropSymbol(const char* name) {
    return com::moduleSymbol(com::loadModule(vxprop::kModuleName), name);
}

// "get 3", "set 17=1".
inline std::string describe(const vxcam::camera_set::Request& request) {
    if (request.flags == vxcam::camera_set::kTypeGet) {
        return "get " + std::to_string(request.id);
    }
    if (request.flags == vxcam::camera_set::kTypeSet) {
        return "set " + std::to_string(request.id) + "=" + std::to_string(request.value);
    }
    return "flags " + std::to_string(request.flags) + " " + std::to_string(request.id);
}

// The gets of one complete read of the page, in order.
inline std::vector<std::string> readAllGets() {
    std::vector<std::string> gets;
    for (int id : {0, 1, 2, 3, 4, 5, 6, 7, 21, 28, 9, 10, 11, 12, 13, 14, 16, 15, 17, 18, 24, 20, 30, 29}) {
        gets.push_back("get " + std::to_string(id));
    }
    return gets;
}

// A page created in-process, given a site and activated on a window of its own.
struct OpenPage {
    com::ComPtr<ui::IPropertyPage> page;
    ui::HWND parent = nullptr;
    ui::HWND dialog = nullptr;

    OpenPage() = default;
    OpenPage(const OpenPage&) = delete;
    OpenPage& operator=(const OpenPage&) = delete;
    ~OpenPage() { close(); }

    void close() {
        if (page) {
            if (dialog != nullptr) {
                page->Deactivate();
            }
            page->SetPageSite(nullptr);
            page.reset();
        }
        if (parent != nullptr) {
            ui::DestroyWindow(parent);
        }
        parent = nullptr;
        dialog = nullptr;
    }
};

class PageTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerVxprop();
        proxy().reset();
        ui::clearMessageBoxes();
    }

    void TearDown() override {
        pages_.clear();
        inner_.reset();
        device_.reset();
        com::registerModule(ks::kKsProxyModule, VXPROP_TEST_KSPROXY);
        proxy().reset();
    }

    KsProxyRecorder& proxy() { return proxyRecorder(); }

    // A device, named to the module as the proxy does: a page created aggregated with it.
    void attachDevice() {
        device_ = com::makeComObject<FakeDevice>();
        ASSERT_EQ(com::CoCreateInstance(vxprop::CLSID_SettingsHandler, device_.get(), com::CLSCTX_INPROC_SERVER,
                                        com::IUnknown::kIid, inner_.putVoid()),
                  com::S_OK);
    }
    void detachDevice() {
        inner_.reset();
        device_.reset();
    }

    // A page with a site, activated (WM_INITDIALOG reads the device).
    OpenPage& open() {
        auto opened = std::make_unique<OpenPage>();
        EXPECT_EQ(com::CoCreateInstance(vxprop::CLSID_SettingsPage, nullptr, com::CLSCTX_INPROC_SERVER,
                                        ui::IPropertyPage::kIid, opened->page.putVoid()),
                  com::S_OK);
        EXPECT_EQ(opened->page->SetPageSite(com::makeComObject<FakeSite>().get()), com::S_OK);
        opened->parent = ui::CreateWindowModel(nullptr, ui::WS_VISIBLE, ui::RECT{0, 0, 640, 700});
        const ui::RECT rect{0, 0, 397, 588};
        EXPECT_EQ(opened->page->Activate(opened->parent, &rect, 1), com::S_OK);
        opened->dialog = ui::GetWindow(opened->parent, ui::GW_CHILD);
        EXPECT_NE(opened->dialog, nullptr);
        pages_.push_back(std::move(opened));
        return *pages_.back();
    }

    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        for (const auto& request : proxyRecorder().requests) {
            lines.push_back(describe(request));
        }
        return lines;
    }
    void forgetRequests() {
        proxy().requests.clear();
        proxy().calls = 0;
    }

    static std::string text(ui::HWND dialog, int32_t id) {
        char buffer[64] = {};
        ui::GetDlgItemTextA(dialog, id, buffer, sizeof buffer);
        return buffer;
    }
    static bool isChecked(ui::HWND dialog, int32_t id) {
        return ui::IsDlgButtonChecked(dialog, id) == ui::BST_CHECKED;
    }
    static int32_t position(ui::HWND dialog, int32_t id) {
        return static_cast<int32_t>(ui::SendDlgItemMessage(dialog, id, ui::TBM_GETPOS, 0, 0));
    }
    static std::pair<int32_t, int32_t> range(ui::HWND dialog, int32_t id) {
        return {static_cast<int32_t>(ui::SendDlgItemMessage(dialog, id, ui::TBM_GETRANGEMIN, 0, 0)),
                static_cast<int32_t>(ui::SendDlgItemMessage(dialog, id, ui::TBM_GETRANGEMAX, 0, 0))};
    }

    // A device with settings on every trackbar's grid: what a camera answers after a reset.
    void answerPlausibly() {
        proxy().answers = {{2, 32},      {3, 10000},   {4, 6400},    {5, 1800000}, {6, 14000},
                           {7, 30000},   {9, 1},       {10, 8},      {11, 1},      {12, 600000},
                           {13, 0},      {14, 10000},  {15, 10000},  {16, 10000},  {17, 1},
                           {18, 1},      {21, 0},      {28, 0},      {29, 1}};
    }

    ComApartment apartment_;
    com::ComPtr<FakeDevice> device_;
    com::ComPtr<com::IUnknown> inner_;
    std::vector<std::unique_ptr<OpenPage>> pages_;
};

}  // namespace vxcam::test
