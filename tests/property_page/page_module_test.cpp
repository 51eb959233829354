// The Settings page as a component: its IPropertyPage contract, the module's entry points and
// object count, the device slot, the table of page windows, and a localized resource library.
#include <gtest/gtest.h>

#include <string>

#include "localized_library.h"
#include "page_test.h"
#include "property_page/settings_dialog.h"
#include "ui/dialog_template.h"
#include "ui/dialog_user.h"

namespace vxcam::test {
namespace {

namespace c = vxprop::control;

// Title and size copied out of PROPPAGEINFO, so the test keeps the text after the page's
// allocation is freed.
struct PageInfo {
    std::u16string title;
    ui::SIZE size{};
};

// Asks the page for its info, copies the title (an empty string when the page gave none) and frees
// the page's title with CoTaskMemFree, as the caller of GetPageInfo must.
PageInfo pageInfo(ui::IPropertyPage* page) {
    ui::PROPPAGEINFO info{};
    EXPECT_EQ(page->GetPageInfo(&info), com::S_OK);
    PageInfo result{info.pszTitle != nullptr ? info.pszTitle : u"", info.size};
    com::CoTaskMemFree(info.pszTitle);
    return result;
}

// Creates the page through the module's registered class with no aggregating object, so no device
// stands behind it.
com::ComPtr<ui::IPropertyPage> createPage() {
    com::ComPtr<ui::IPropertyPage> page;
    EXPECT_EQ(com::createInstance(vxprop::CLSID_SettingsPage, page), com::S_OK);
    return page;
}

using SettingsPageContract = PageTest;

TEST_F(SettingsPageContract, PageInfoTitleAndMeasuredSize) {
    com::ComPtr<ui::IPropertyPage> page = createPage();
    PageInfo before = pageInfo(page.get());
    EXPECT_EQ(before.title, u"Settings");
    // Before a site is set the page reports a fixed 282 by 195; once a site is set it reports the
    // measured dialog instead.
    EXPECT_EQ(before.size.cx, 282);
    EXPECT_EQ(before.size.cy, 195);

    ASSERT_EQ(page->SetPageSite(com::makeComObject<FakeSite>().get()), com::S_OK);
    PageInfo after = pageInfo(page.get());
    EXPECT_EQ(after.title, u"Settings");
    // 265 by 350 dialog units convert to 397 and 568 pixels; the page adds 20 to the height, which
    // gives the 588 asserted below.
    EXPECT_EQ(after.size.cx, ui::dialogUnitsToPixelsX(265));
    EXPECT_EQ(after.size.cy, ui::dialogUnitsToPixelsY(350) + 20);
    EXPECT_EQ(after.size.cx, 397);
    EXPECT_EQ(after.size.cy, 588);

    // Only one site at a time: a second SetPageSite while one is held fails with E_UNEXPECTED, and
    // clearing with null makes room for a new one.
    EXPECT_EQ(page->SetPageSite(com::makeComObject<FakeSite>().get()), com::E_UNEXPECTED);
    EXPECT_EQ(page->SetPageSite(nullptr), com::S_OK);
    EXPECT_EQ(page->SetPageSite(com::makeComObject<FakeSite>().get()), com::S_OK);
    EXPECT_EQ(page->SetPageSite(nullptr), com::S_OK);
}

TEST_F(SettingsPageContract, CallsOutOfTurnAndBadArguments) {
    com::ComPtr<ui::IPropertyPage> page = createPage();
    EXPECT_EQ(page->Deactivate(), com::E_UNEXPECTED);
    com::IUnknown* none[] = {nullptr};
    // SetObjects rejects a null array or a null element when the count is nonzero, but a count of
    // zero with a null array is accepted.
    EXPECT_EQ(page->SetObjects(1, none), com::E_POINTER);
    EXPECT_EQ(page->SetObjects(1, nullptr), com::E_POINTER);
    EXPECT_EQ(page->SetObjects(0, nullptr), com::S_OK);
    com::IUnknown* device[] = {com::makeComObject<FakeDevice>().get()};
    EXPECT_EQ(page->SetObjects(1, device), com::S_OK);
    EXPECT_EQ(page->IsPageDirty(), com::S_FALSE);

    ui::HWND parent = ui::CreateWindowModel(nullptr, ui::WS_VISIBLE, ui::RECT{0, 0, 640, 700});
    const ui::RECT rect{0, 0, 397, 588};
    // Activation is single: a second Activate while active fails, as does a second Deactivate, and
    // Deactivate leaves the parent with no child window.
    ASSERT_EQ(page->Activate(parent, &rect, 1), com::S_OK);
    EXPECT_EQ(page->Activate(parent, &rect, 1), com::E_UNEXPECTED);
    EXPECT_EQ(page->Deactivate(), com::S_OK);
    EXPECT_EQ(page->Deactivate(), com::E_UNEXPECTED);
    EXPECT_EQ(ui::GetWindow(parent, ui::GW_CHILD), nullptr);

    // A parent that goes takes the page's window with it: the page can be activated again.
    ASSERT_EQ(page->Activate(parent, &rect, 1), com::S_OK);
    // Destroying the parent destroys the page's dialog as well; the page then counts as inactive,
    // so Deactivate fails and Activate on a new parent succeeds.
    ui::DestroyWindow(parent);
    EXPECT_EQ(page->Deactivate(), com::E_UNEXPECTED);
    parent = ui::CreateWindowModel(nullptr, ui::WS_VISIBLE, ui::RECT{0, 0, 640, 700});
    EXPECT_EQ(page->Activate(parent, &rect, 1), com::S_OK);
    EXPECT_EQ(page->Deactivate(), com::S_OK);
    ui::DestroyWindow(parent);
}

TEST_F(SettingsPageContract, ApplyKeepsTheButtonsStatesAndSendsNothing) {
    attachDevice();
    answerPlausibly();
    OpenPage& page = open();
    // The buttons are flipped directly rather than clicked, so the buttons themselves send no
    // request.
    for (int32_t id : {c::kBandwidthAuto, c::kFlip, c::kMirror}) {
        ui::CheckDlgButton(page.dialog, id, isChecked(page.dialog, id) ? ui::BST_UNCHECKED : ui::BST_CHECKED);
    }
    forgetRequests();
    // Apply neither writes the device nor leaves the page dirty.
    EXPECT_EQ(page.page->Apply(), com::S_OK);
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(page.page->IsPageDirty(), com::S_FALSE);

    // What Apply kept shows when the device cannot be read: a reload whose reads of those
    // three settings fail shows the states the buttons had.
    proxy().failing = {0, 1, 9};
    ASSERT_TRUE(ui::user::click(page.dialog, c::kRestore));
    EXPECT_TRUE(isChecked(page.dialog, c::kMirror));
    EXPECT_TRUE(isChecked(page.dialog, c::kFlip));
    EXPECT_FALSE(isChecked(page.dialog, c::kBandwidthAuto));
    EXPECT_TRUE(ui::IsWindowEnabled(ui::GetDlgItem(page.dialog, c::kBandwidth)));
}

using VxpropModule = PageTest;

TEST_F(VxpropModule, ClassObjectsAndUnloading) {
    // The entry points are looked up by name in the loaded module, so the test calls them directly
    // instead of through the COM layer.
    auto getClassObject = reinterpret_cast<com::DllGetClassObjectFunction>(vxpropSymbol("DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<com::DllCanUnloadNowFunction>(vxpropSymbol("DllCanUnloadNow"));
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(canUnloadNow, nullptr);

    com::ComPtr<com::IClassFactory> factory;
    const com::CLSID unknown = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    // An unknown class gets the module's failure code and the out pointer stays null; with nothing
    // handed out, the module can unload.
    EXPECT_EQ(getClassObject(unknown, com::IClassFactory::kIid, factory.putVoid()), com::HRESULT(0x80040111));
    EXPECT_FALSE(factory);
    EXPECT_EQ(canUnloadNow(), com::S_OK);

    ASSERT_EQ(getClassObject(vxprop::CLSID_SettingsPage, com::IClassFactory::kIid, factory.putVoid()), com::S_OK);
    EXPECT_EQ(canUnloadNow(), com::S_FALSE);
    com::ComPtr<ui::IPropertyPage> page;
    ASSERT_EQ(factory->CreateInstance(nullptr, ui::IPropertyPage::kIid, page.putVoid()), com::S_OK);
    // LockServer(1) adds a lock on the module that outlives the factory.
    EXPECT_EQ(factory->LockServer(1), com::S_OK);
    factory.reset();
    EXPECT_EQ(canUnloadNow(), com::S_FALSE);  // the page and the lock
    page.reset();
    EXPECT_EQ(canUnloadNow(), com::S_FALSE);  // the lock

    ASSERT_EQ(getClassObject(vxprop::CLSID_SettingsHandler, com::IClassFactory::kIid, factory.putVoid()),
              com::S_OK);
    // LockServer(0) on a factory of the other class releases the lock taken through the first, so
    // the lock count is module-wide; only this factory then holds the module.
    EXPECT_EQ(factory->LockServer(0), com::S_OK);
    EXPECT_EQ(canUnloadNow(), com::S_FALSE);  // the factory
    factory.reset();
    EXPECT_EQ(canUnloadNow(), com::S_OK);
}

TEST_F(VxpropModule, TheDeviceIsTheAggregatingObjectWhileItsInstanceLives) {
    // attachDevice creates the handler aggregated with the device; while that inner object lives,
    // the module's device slot refers to the device.
    attachDevice();
    {
        com::ComPtr<ui::IPropertyPage> other = createPage();
        ASSERT_EQ(other->SetPageSite(com::makeComObject<FakeSite>().get()), com::S_OK);
        other->SetPageSite(nullptr);
    }
    // The next page still reads the whole device, so the slot outlived the unaggregated page.
    open();
    EXPECT_EQ(requests(), readAllGets());  // releasing an unaggregated page left the device
    pages_.clear();

    // Releasing the inner object empties the slot, and a page opened afterwards makes no proxy
    // call at all.
    detachDevice();
    forgetRequests();
    open();
    EXPECT_EQ(proxy().calls, 0);
}

TEST_F(VxpropModule, SixteenPagesAreServedAndAFurtherOneOnlyReads) {
    attachDevice();
    answerPlausibly();
    // Sixteen pages fill the table of page windows; each one reads the device when it is
    // activated.
    for (size_t i = 0; i < 16; ++i) {
        open();
    }
    forgetRequests();
    // A seventeenth page still reads the device on opening, but it has no entry, so its controls
    // send nothing.
    OpenPage& extra = open();
    EXPECT_EQ(requests(), readAllGets());
    forgetRequests();
    EXPECT_TRUE(ui::user::click(extra.dialog, c::kMirror));
    EXPECT_TRUE(requests().empty());

    // The first and the last served pages both still send; mirror starts unchecked, so a click
    // sets 0 to 1.
    for (OpenPage* served : {pages_.front().get(), pages_[15].get()}) {
        forgetRequests();
        EXPECT_TRUE(ui::user::click(served->dialog, c::kMirror));
        EXPECT_EQ(requests(), std::vector<std::string>{"set 0=1"});
    }

    // A closed page frees its entry for the next.
    pages_.front()->close();
    // The extra page held no entry; the entry freed by the first page goes to the next page
    // opened.
    extra.close();
    OpenPage& next = open();
    forgetRequests();
    EXPECT_TRUE(ui::user::click(next.dialog, c::kMirror));
    EXPECT_EQ(requests(), std::vector<std::string>{"set 0=1"});
}

TEST_F(VxpropModule, ALocalizedLibraryGivesTheTitleAndTheDialog) {
    // Registering the resource library under this name makes pages created afterwards take their
    // title and dialog from it.
    com::registerModule("vxpropres.dll", VXPROP_TEST_LOCALIZED);
    attachDevice();
    answerPlausibly();
    OpenPage& page = open();
    PageInfo info = pageInfo(page.page.get());
    EXPECT_EQ(info.title, kLocalizedTitle);
    // The reported size follows the localized dialog's own units, 300 by 200, with the same 20
    // added to the height.
    EXPECT_EQ(info.size.cx, ui::dialogUnitsToPixelsX(kLocalizedDialogCx));
    EXPECT_EQ(info.size.cy, ui::dialogUnitsToPixelsY(kLocalizedDialogCy) + 20);

    char title[32] = {};
    ui::GetWindowTextA(page.dialog, title, sizeof title);
    EXPECT_EQ(std::string(title), "Einstellungen");
    // Only the resources change: reading, text formatting and sending work as they do with the
    // built-in dialog.
    EXPECT_EQ(requests(), readAllGets());
    EXPECT_EQ(text(page.dialog, c::kContrastText), "1.00");
    forgetRequests();
    EXPECT_TRUE(ui::user::click(page.dialog, c::kMirror));
    EXPECT_EQ(requests(), std::vector<std::string>{"set 0=1"});

    // Every page is closed before the library is unregistered; a page created after that falls
    // back to the built-in title.
    pages_.clear();
    com::unregisterModule("vxpropres.dll");
    com::ComPtr<ui::IPropertyPage> plain = createPage();
    EXPECT_EQ(pageInfo(plain.get()).title, u"Settings");
}

}  // namespace
}  // namespace vxcam::test
