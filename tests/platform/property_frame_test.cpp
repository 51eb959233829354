/*
 * Drives OleCreatePropertyFrame with fake property pages that log their calls to a PageLog, and
 * with a script that runs while the frame is open and returns the button that closes it. The tests
 * check the order in which a page is sited, given objects, activated, shown, then deactivated and
 * released. They also check that Apply reaches only changed pages on Ok, that switching tabs
 * activates one page at a time, and that a frame that cannot be built runs no script and keeps no
 * page.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "com/com_object.h"
#include "com/com_runtime.h"
#include "support/fake_property_page.h"
#include "ui/property_frame.h"
#include "ui/window.h"

namespace vxcam::test {
namespace {

using ui::FrameButton;
using ui::PropertyFrame;

// Minimal COM object handed to the pages as the single object being edited.
class Target final : public com::ComObject<com::IUnknown> {};

class PropertyFrameTest : public ::testing::Test {
protected:
    void SetUp() override { com::CoInitialize(nullptr); }
    // The script is global, so it is cleared before the runtime shuts down.
    void TearDown() override {
        ui::setPropertyFrameScript({});
        com::CoUninitialize();
    }

    // Shows the frame at 30,30 captioned "Camera" over target_ alone with the given page classes;
    // a locale of 0 reaches the pages as LOCALE_USER_DEFAULT, as the first test shows.
    com::HRESULT show(std::vector<com::CLSID> pages, uint32_t locale = 0) {
        com::IUnknown* objects[] = {target_.get()};
        return ui::OleCreatePropertyFrame(nullptr, 30, 30, u"Camera", 1, objects,
                                          static_cast<uint32_t>(pages.size()), pages.data(), locale,
                                          0, nullptr);
    }

    com::ComPtr<Target> target_ = com::makeComObject<Target>();
    PageLog log_;
    PageLog other_;
};

TEST_F(PropertyFrameTest, PagesAreSitedShownAndReleasedAroundTheScript) {
    PageClass pageClass(kFakePageClass, log_, u"Settings");
    ui::HWND frameWindow = nullptr;
    std::vector<std::string> seenBeforeClose;
    ui::setPropertyFrameScript([&](PropertyFrame& frame) {
        frameWindow = frame.window();
        EXPECT_EQ(frame.caption(), u"Camera");
        EXPECT_EQ(frame.pages().size(), 1U);
        EXPECT_EQ(frame.pages()[0].title, u"Settings");
        EXPECT_EQ(frame.pages()[0].size.cx, 200);
        EXPECT_TRUE(ui::IsWindow(frame.window()));
        // Copied inside the script so calls made while the frame is open can be told apart from
        // those made on closing.
        seenBeforeClose = log_.calls;
        return FrameButton::Cancel;
    });
    EXPECT_EQ(show({kFakePageClass}), com::S_OK);

    const std::vector<std::string> opened = {"SetPageSite", "SetObjects(1)", "GetPageInfo",
                                             "Activate", "Show"};
    EXPECT_EQ(seenBeforeClose, opened);
    std::vector<std::string> all = opened;
    // Closing reverses the opening steps: Deactivate, SetObjects(0), then the site is cleared.
    all.insert(all.end(), {"Deactivate", "SetObjects(0)", "SetPageSite(null)"});
    EXPECT_EQ(log_.calls, all);
    ASSERT_EQ(log_.objects.size(), 1U);
    EXPECT_EQ(log_.objects[0], static_cast<com::IUnknown*>(target_.get()));
    EXPECT_EQ(log_.parent, frameWindow);
    EXPECT_EQ(log_.locale, ui::LOCALE_USER_DEFAULT);
    // No page object is left alive, and the frame window is gone once the call returns.
    EXPECT_EQ(log_.pagesAlive, 0);
    EXPECT_FALSE(ui::IsWindow(frameWindow));
}

TEST_F(PropertyFrameTest, TheSiteReportsTheFramesLocale) {
    PageClass pageClass(kFakePageClass, log_);
    EXPECT_EQ(show({kFakePageClass}, 0x0804), com::S_OK);
    EXPECT_EQ(log_.locale, 0x0804U);
}

TEST_F(PropertyFrameTest, OkAppliesChangedPagesAndCancelDropsThem) {
    struct Case {
        FrameButton button;
        bool dirty;
        bool applied;
    };
    const Case cases[] = {
        {FrameButton::Ok, true, true},
        {FrameButton::Ok, false, false},
        {FrameButton::Cancel, true, false},
    };
    // Each case gets a fresh log and page class so Apply calls cannot carry over; Apply is
    // expected only for Ok on a dirty page.
    for (const Case& c : cases) {
        PageLog log;
        PageClass pageClass(kFakePageClass, log);
        ui::setPropertyFrameScript([&](PropertyFrame&) {
            log.dirty = c.dirty;
            return c.button;
        });
        EXPECT_EQ(show({kFakePageClass}), com::S_OK);
        const bool applied = std::find(log.calls.begin(), log.calls.end(), "Apply") != log.calls.end();
        EXPECT_EQ(applied, c.applied) << static_cast<int>(c.button) << " dirty " << c.dirty;
    }
}

TEST_F(PropertyFrameTest, SwitchingTabsActivatesOnePageAtATime) {
    PageClass first(kFakePageClass, log_, u"One");
    PageClass second(kOtherFakePageClass, other_, u"Two");
    ui::setPropertyFrameScript([&](PropertyFrame& frame) {
        EXPECT_EQ(frame.activePage(), 0U);
        // With two pages, index 2 is out of range. Selecting page 1 deactivates page 0, whose log
        // then shows one Activate and one Deactivate.
        EXPECT_EQ(frame.select(1), com::S_OK);
        EXPECT_EQ(frame.select(2), com::E_INVALIDARG);
        other_.dirty = true;
        // apply reaches the dirty second page while the frame stays open; the later Cancel adds no
        // second Apply.
        EXPECT_EQ(frame.apply(), com::S_OK);
        return FrameButton::Cancel;
    });
    EXPECT_EQ(show({kFakePageClass, kOtherFakePageClass}), com::S_OK);
    EXPECT_EQ(std::count(log_.calls.begin(), log_.calls.end(), "Activate"), 1);
    EXPECT_EQ(std::count(log_.calls.begin(), log_.calls.end(), "Deactivate"), 1);
    EXPECT_EQ(std::count(other_.calls.begin(), other_.calls.end(), "Activate"), 1);
    EXPECT_EQ(std::count(other_.calls.begin(), other_.calls.end(), "Apply"), 1);
    EXPECT_EQ(other_.calls.back(), "SetPageSite(null)");
}

TEST_F(PropertyFrameTest, AFrameThatCannotBeMadeShowsNothingAndKeepsNoPage) {
    PageClass pageClass(kFakePageClass, log_);
    bool scripted = false;
    ui::setPropertyFrameScript([&](PropertyFrame&) {
        scripted = true;
        return FrameButton::Ok;
    });
    const com::CLSID unknown = {0x0BADBAD0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    // One unknown class fails the whole call even with a known class in the list, and pagesAlive
    // of 0 at the end shows no page is kept.
    EXPECT_EQ(show({kFakePageClass, unknown}), com::REGDB_E_CLASSNOTREG);
    EXPECT_EQ(show({}), com::E_INVALIDARG);
    // Null objects with a count of 1 gives E_POINTER.
    EXPECT_EQ(ui::OleCreatePropertyFrame(nullptr, 0, 0, nullptr, 1, nullptr, 1, &kFakePageClass, 0, 0,
                                         nullptr),
              com::E_POINTER);
    EXPECT_FALSE(scripted);
    EXPECT_EQ(log_.pagesAlive, 0);
}

}  // namespace
}  // namespace vxcam::test
