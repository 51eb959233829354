// The Settings page at work on a device: what it reads when its dialog opens, the settings it
// corrects, what each control sends, and what it does when the proxy module cannot be loaded.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "page_test.h"
#include "property_page/settings_dialog.h"
#include "ui/dialog_user.h"

namespace vxcam::test {
namespace {

namespace c = vxprop::control;
using Lines = std::vector<std::string>;

// Takes the first list by value, appends the second and returns the copy, so expectations can be
// built inline.
Lines concat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using SettingsPageReads = PageTest;

TEST_F(SettingsPageReads, OpeningReadsEverySettingInOrderWithCameraSettingsGets) {
    attachDevice();
    answerPlausibly();
    open();
    EXPECT_EQ(requests(), readAllGets());
    for (const auto& request : proxy().requests) {
        // Every read carries the camera settings property set, compared as its 16 bytes, and the
        // get flag, whatever its id.
        EXPECT_EQ(std::memcmp(&request.set, &vxcam::camera_set::kCameraSettings, 16), 0) << request.id;
        EXPECT_EQ(request.flags, vxcam::camera_set::kTypeGet);
    }
}

// Setting 17 is 0 outdoor and 1 indoor, 18 is 0 for 50 Hz and 1 for 60 Hz, 29 is 1 off, 2 on and 3
// auto. An out-of-range answer is written back as 1, 29 at 0 hides the LED group, and 17 at 0
// disables both frequency buttons.
TEST_F(SettingsPageReads, SettingsOutsideTheirChoicesAreCorrectedAndShown) {
    const struct {
        std::map<uint32_t, int32_t> answers;
        Lines sets;                   // the sets sent while opening
        std::vector<int32_t> checked;  // buttons then checked
        std::vector<int32_t> hidden;
        std::vector<int32_t> disabled;
    } cases[] = {
        {{{17, 5}}, {"set 17=1"}, {c::kIndoor}, {}, {}},
        {{{18, 7}}, {"set 18=1"}, {c::kHz60}, {}, {}},
        {{{29, 9}}, {"set 29=1"}, {c::kLedOff}, {}, {}},
        {{{29, 0}}, {}, {}, {c::kLedGroup, c::kLedOff, c::kLedOn, c::kLedAuto}, {}},
        {{{17, 0}}, {}, {c::kOutdoor}, {}, {c::kHz50, c::kHz60}},
        {{{18, 0}, {29, 3}}, {}, {c::kIndoor, c::kHz50, c::kLedAuto}, {}, {}},
    };
    attachDevice();
    for (const auto& one : cases) {
        // The trace names the case by its first expected set, or by "no set" when nothing should
        // be written.
        SCOPED_TRACE(one.sets.empty() ? std::string("no set") : one.sets.front());
        // answerPlausibly replaces the whole answer map, so one case's overrides do not reach the
        // next.
        answerPlausibly();
        for (const auto& [id, value] : one.answers) {
            proxy().answers[id] = value;
        }
        forgetRequests();
        OpenPage& page = open();
        Lines sets;
        for (const std::string& line : requests()) {
            // Keeps only the writes, the lines that begin with set.
            if (line.rfind("set", 0) == 0) {
                sets.push_back(line);
            }
        }
        EXPECT_EQ(sets, one.sets);
        for (int32_t id : one.checked) {
            EXPECT_TRUE(isChecked(page.dialog, id)) << id;
        }
        for (int32_t id : one.hidden) {
            EXPECT_FALSE(ui::IsWindowVisible(ui::GetDlgItem(page.dialog, id))) << id;
        }
        for (int32_t id : one.disabled) {
            EXPECT_FALSE(ui::IsWindowEnabled(ui::GetDlgItem(page.dialog, id))) << id;
        }
        // Cases that hide nothing check that the LED group stays visible, and those that disable
        // nothing check that 50 Hz stays enabled, so hiding and disabling are tied to their
        // answers.
        if (one.hidden.empty()) {
            EXPECT_TRUE(ui::IsWindowVisible(ui::GetDlgItem(page.dialog, c::kLedGroup)));
        }
        if (one.disabled.empty()) {
            EXPECT_TRUE(ui::IsWindowEnabled(ui::GetDlgItem(page.dialog, c::kHz50)));
        }
        // Each case opens a page of its own, which reads everything from the start.
        page.close();
    }
}

TEST_F(SettingsPageReads, WithoutADeviceThePageShowsItsDefaultsAndSendsNothing) {
    // No device is attached, so the page reads nothing, shows its built-in defaults and raises no
    // message box; hue at trackbar position 0 reads -180.
    OpenPage& page = open();
    EXPECT_EQ(proxy().calls, 0);
    EXPECT_EQ(text(page.dialog, c::kContrastText), "1.00");
    EXPECT_EQ(text(page.dialog, c::kGammaText), "0.64");
    EXPECT_EQ(text(page.dialog, c::kHueText), "-180");
    EXPECT_EQ(text(page.dialog, c::kSaturationText), "1.40");
    EXPECT_EQ(text(page.dialog, c::kSharpnessText), "3.00");
    EXPECT_EQ(position(page.dialog, c::kBandwidth), 8);
    // Bandwidth sits at 8 with auto checked, and auto keeps its trackbar disabled.
    EXPECT_TRUE(isChecked(page.dialog, c::kBandwidthAuto));
    EXPECT_FALSE(ui::IsWindowEnabled(ui::GetDlgItem(page.dialog, c::kBandwidth)));
    EXPECT_TRUE(ui::shownMessageBoxes().empty());
}

class SettingsPageControls : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        attachDevice();
        answerPlausibly();
    }
};

// A sent value is position times scale: contrast and sharpness by 100 (150 gives 15000), hue by
// 10000 (200 gives 2000000), brightness and zoom by 1. Zoom and exposure write only on release,
// the rest only while dragged.
TEST_F(SettingsPageControls, TrackbarsSendPositionTimesScaleWhileDraggedOrOnRelease) {
    const struct {
        int32_t id;
        int32_t position;
        Lines whileDragged;
        Lines onRelease;  // the first requests after the release
    } cases[] = {
        {c::kBrightness, 40, {"set 2=40"}, {}},
        {c::kContrast, 150, {"set 3=15000"}, {}},
        {c::kHue, 200, {"set 5=2000000"}, {}},
        {c::kSharpness, 120, {"set 7=12000"}, {}},
        {c::kZoom, 20, {}, {"set 28=20"}},
        {c::kExposure, 100, {}, {"set 12=1000000"}},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.id);
        OpenPage& page = open();
        forgetRequests();
        ASSERT_TRUE(ui::user::drag(page.dialog, one.id, one.position));
        EXPECT_EQ(requests(), one.whileDragged);
        // Zoom's text follows the thumb while it is dragged, even though nothing is sent until
        // release.
        if (one.id == c::kZoom) {
            EXPECT_EQ(text(page.dialog, c::kZoomText), "20");
        }
        forgetRequests();
        ASSERT_TRUE(ui::user::release(page.dialog, one.id));
        Lines first = requests();
        // The first requests are compared with what release should send, and the count check below
        // rules out anything after them; for the trackbars that send while dragged, release sends
        // nothing.
        first.resize(std::min(first.size(), one.onRelease.size()));
        EXPECT_EQ(first, one.onRelease);
        EXPECT_EQ(requests().size(), one.onRelease.size());
        page.close();
    }
}

TEST_F(SettingsPageControls, BandwidthMovesOnlyWithAutoOffAndIsSentOnRelease) {
    // Bandwidth answers 5 while 9 answers 1, so auto is on and the trackbar is disabled; the drag
    // reports failure and sends nothing.
    proxy().answers[10] = 5;
    OpenPage& page = open();
    forgetRequests();
    EXPECT_FALSE(ui::user::drag(page.dialog, c::kBandwidth, 3));  // disabled while AUTO
    EXPECT_TRUE(requests().empty());

    // With 9 answered as 0, the read-back after "set 9=0" reports auto off; the click also writes
    // the trackbar's current 5, reads both settings back and enables the trackbar.
    proxy().answers[9] = 0;
    ASSERT_TRUE(ui::user::click(page.dialog, c::kBandwidthAuto));
    EXPECT_EQ(requests(), (Lines{"set 9=0", "set 10=5", "get 9", "get 10"}));
    EXPECT_TRUE(ui::IsWindowEnabled(ui::GetDlgItem(page.dialog, c::kBandwidth)));

    forgetRequests();
    ASSERT_TRUE(ui::user::drag(page.dialog, c::kBandwidth, 3));
    EXPECT_TRUE(requests().empty());
    // The device will report 3 when read after the release, and the text shows that value.
    proxy().answers[10] = 3;
    ASSERT_TRUE(ui::user::release(page.dialog, c::kBandwidth));
    ASSERT_FALSE(requests().empty());
    EXPECT_EQ(requests().front(), "set 10=3");
    EXPECT_EQ(text(page.dialog, c::kBandwidthText), "3");
}

TEST_F(SettingsPageControls, DraggingOneTrackbarSendsOnlyItsOwnSetting) {
    // Settings the device reports off the trackbars' grid: gains beyond the automatic range,
    // an exposure between two positions. Moving Brightness must not rewrite them.
    proxy().answers[13] = 1;
    proxy().answers[14] = 15000;
    // 605000 lies between 600000 and 610000, two neighbouring exposure positions at exposure's
    // scale of 10000; only brightness's own value may go out.
    proxy().answers[12] = 605000;
    OpenPage& page = open();
    forgetRequests();
    ASSERT_TRUE(ui::user::drag(page.dialog, c::kBrightness, 10));
    ASSERT_TRUE(ui::user::release(page.dialog, c::kBrightness));
    EXPECT_EQ(requests(), (Lines{"set 2=10"}));
}

// Toggles and choices write one setting. White balance auto also reads the gains back in the order
// 14, 16, 15; reset and restore send a command value of 0 and then reread every setting, and save
// sends only its command.
TEST_F(SettingsPageControls, ButtonsSendTheirSettingsAndCommands) {
    const Lines readAll = readAllGets();
    const struct {
        int32_t id;
        Lines sent;
    } cases[] = {
        {c::kMirror, {"set 0=1"}},
        {c::kFlip, {"set 1=1"}},
        {c::kMonochrome, {"set 30=1"}},
        {c::kBacklight, {"set 20=1"}},
        {c::kLowLight, {"set 24=1"}},
        {c::kOutdoor, {"set 17=0"}},
        {c::kHz50, {"set 18=0"}},
        {c::kLedOn, {"set 29=2"}},
        {c::kLedAuto, {"set 29=3"}},
        {c::kWhiteBalanceAuto, {"set 13=1", "get 14", "get 16", "get 15"}},
        {c::kReset, concat({"set 25=0"}, readAll)},
        {c::kSave, {"set 26=0"}},
        {c::kRestore, concat({"set 27=0"}, readAll)},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.id);
        OpenPage& page = open();
        forgetRequests();
        ASSERT_TRUE(ui::user::click(page.dialog, one.id));
        EXPECT_EQ(requests(), one.sent);
        page.close();
    }
}

TEST_F(SettingsPageControls, WhiteBalanceAutoNarrowsTheGainsAndManualWidensThem) {
    OpenPage& page = open();
    // 13 answers 0, so white balance starts manual and the gains span 50 to 200.
    EXPECT_EQ(range(page.dialog, c::kRed), std::make_pair(50, 200));
    // With 13 answering 1, the click leaves all three gains at 80 to 120.
    proxy().answers[13] = 1;
    ASSERT_TRUE(ui::user::click(page.dialog, c::kWhiteBalanceAuto));
    for (int32_t id : {c::kRed, c::kGreen, c::kBlue}) {
        EXPECT_EQ(range(page.dialog, id), std::make_pair(80, 120)) << id;
    }
    forgetRequests();
    proxy().answers[13] = 0;
    ASSERT_TRUE(ui::user::click(page.dialog, c::kWhiteBalanceAuto));
    // Turning auto off writes 0 and rereads the gains, whose ranges widen back.
    EXPECT_EQ(requests(), (Lines{"set 13=0", "get 14", "get 16", "get 15"}));
    for (int32_t id : {c::kRed, c::kGreen, c::kBlue}) {
        EXPECT_EQ(range(page.dialog, id), std::make_pair(50, 200)) << id;
    }
}

// The proxy module is lost in two ways, a name pointing at a missing file and no registration at
// all. Each request then shows one message box and none reaches the recorder, which stays
// reachable under its own test name.
TEST_F(SettingsPageControls, WithoutTheProxyModuleEachRequestWarnsOnceAndCachedValuesStay) {
    const struct {
        const char* name;
        bool unregister;
    } cases[] = {{"registered to a missing file", false}, {"not registered", true}};
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        // Contrast answered as 15000 shows 1.50 at position 150, values that must survive the
        // failed reload.
        proxy().answers[3] = 15000;
        OpenPage& page = open();
        ASSERT_EQ(text(page.dialog, c::kContrastText), "1.50");
        if (one.unregister) {
            com::unregisterModule(ks::kKsProxyModule);
        } else {
            com::registerModule(ks::kKsProxyModule, "/nonexistent/KsProxy.ax");
        }
        ui::clearMessageBoxes();
        forgetRequests();

        // Restore makes one set and 24 gets, so 25 boxes appear, one for each request.
        ASSERT_TRUE(ui::user::click(page.dialog, c::kRestore));  // one set, then every get
        const auto boxes = ui::shownMessageBoxes();
        EXPECT_EQ(boxes.size(), 1 + readAllGets().size());
        for (const auto& box : boxes) {
            EXPECT_EQ(box.text, "LoadLibrary(\"KsProxy.ax\") fail ");
            EXPECT_EQ(box.caption, "PropertyPage Error !");
        }
        EXPECT_TRUE(requests().empty());
        EXPECT_EQ(text(page.dialog, c::kContrastText), "1.50");
        EXPECT_EQ(position(page.dialog, c::kContrast), 150);
        // Hue keeps the 0 shown for the plausible 1800000, which is position 180 less 180.
        EXPECT_EQ(text(page.dialog, c::kHueText), "0");

        // The proxy is registered again before the page closes, so the next case and teardown can
        // use it.
        com::registerModule(ks::kKsProxyModule, VXPROP_TEST_KSPROXY);
        page.close();
    }
}

}  // namespace
}  // namespace vxcam::test
