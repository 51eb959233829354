// A user at a dialog: clicks on check boxes and radio groups, controls that ignore clicks,
// the thumb of a trackbar dragged and let go (the messages the page sees), and the listing
// of what the page shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording_dialog.h"
#include "ui/dialog_user.h"

namespace {

using namespace ui;
using namespace dialog_test;

// Fixture that builds the camera page under a visible 640×480 parent and records, through
// recorder_, the messages the page's procedure receives.
class DialogUser : public ::testing::Test {
protected:
    void SetUp() override {
        parent_ = CreateWindowModel(nullptr, WS_VISIBLE, RECT{0, 0, 640, 480});
        // The address of recorder_ travels as the init parameter and recordingProc keeps it. As a
        // fixture member, recorder_ stays valid for every message the page gets during the test.
        dlg_ = CreateDialogIndirectParamA(cameraPage(), parent_, recordingProc, reinterpret_cast<intptr_t>(&recorder_));
        ASSERT_NE(dlg_, nullptr);
        // Creation messages, WM_INITDIALOG included, are dropped so each test's recording starts
        // with what the user does.
        recorder_.seen.clear();
    }
    void TearDown() override { DestroyWindow(parent_); }

    // Returns the control's handle as an intptr_t, so it compares directly with Seen::lParam of
    // WM_COMMAND and WM_HSCROLL.
    intptr_t item(int32_t id) const { return reinterpret_cast<intptr_t>(GetDlgItem(dlg_, id)); }

    HWND parent_ = nullptr;
    HWND dlg_ = nullptr;
    Recorder recorder_;
};

TEST_F(DialogUser, ClicksToggleCheckBoxesAndMoveTheCheckWithinARadioGroup) {
    // Order of the digits in each expected string: "1000000" means only kAutoCheck is checked.
    const int32_t watched[] = {kAutoCheck, kPlainCheck, kRadio50, kRadio60, kRadioOff, kRadioA, kRadioB};
    const struct {
        std::vector<int32_t> clicks;
        std::string checks;  // one digit for each watched button
    } cases[] = {
        {{}, "0000000"},
        {{kAutoCheck}, "1000000"},
        {{kAutoCheck, kAutoCheck}, "0000000"},
        {{kPlainCheck}, "0000000"},  // a plain check box is the page's to check
        {{kRadio60}, "0001000"},
        {{kRadio60, kRadio60}, "0001000"},
        {{kRadio60, kRadioOff}, "0000100"},
        {{kRadio50, kRadioA}, "0010010"},  // groups split at WS_GROUP
        {{kRadioA, kRadioB, kRadio60}, "0001001"},
        {{kApply}, "0000000"},
    };
    // Every watched button is unchecked before each case, so the expected digits depend only on
    // that case's clicks. Traced: {kRadioA, kRadioB, kRadio60} leaves Outdoor checked in the
    // second group and 60 Hz in the first, giving "0001001".
    for (const auto& c : cases) {
        for (int32_t id : watched) {
            CheckDlgButton(dlg_, id, BST_UNCHECKED);
        }
        for (int32_t id : c.clicks) {
            // A push button such as kApply also accepts the click and returns true, yet changes no
            // check.
            EXPECT_TRUE(user::click(dlg_, id)) << id;
        }
        std::string checks;
        for (int32_t id : watched) {
            checks += std::to_string(IsDlgButtonChecked(dlg_, id));
        }
        EXPECT_EQ(checks, c.checks) << ::testing::PrintToString(c.clicks);
    }
}

TEST_F(DialogUser, AClickTellsThePageAndTakesTheFocus) {
    ASSERT_TRUE(user::click(dlg_, kRadio60));
    // SetUp cleared the recording, so the click yields exactly one message: WM_COMMAND with the id
    // and BN_CLICKED in wParam and the control's handle in lParam.
    ASSERT_EQ(recorder_.seen.size(), 1u);
    EXPECT_EQ(recorder_.seen[0], (Seen{dlg_, WM_COMMAND, MAKEWPARAM(kRadio60, BN_CLICKED), item(kRadio60)}));
    EXPECT_EQ(LOWORD(recorder_.seen[0].wParam), kRadio60);
    EXPECT_EQ(HIWORD(recorder_.seen[0].wParam), BN_CLICKED);
    // Clicking also moves the keyboard focus to the clicked control.
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg_, kRadio60));
}

TEST_F(DialogUser, ControlsThatCannotBeClickedIgnoreIt) {
    const struct {
        const char* what;
        int32_t id;
        void (*prepare)(HWND dlg);
    } cases[] = {
        {"disabled check box", kAutoCheck, [](HWND dlg) { EnableWindow(GetDlgItem(dlg, kAutoCheck), false); }},
        {"disabled radio", kRadio60, [](HWND dlg) { EnableWindow(GetDlgItem(dlg, kRadio60), false); }},
        {"hidden button", kHiddenButton, [](HWND) {}},
        {"hidden check box", kAutoCheck, [](HWND dlg) { ShowWindow(GetDlgItem(dlg, kAutoCheck), SW_HIDE); }},
        {"group box", kGroupBox, [](HWND) {}},
        {"static text", kCaption, [](HWND) {}},
        {"trackbar", kBrightness, [](HWND) {}},
        {"no such control", 4242, [](HWND) {}},
    };
    // All cases share one dialog. prepare changes one control, and the listing taken before the
    // click must equal the one after, so a refused click changes nothing shown.
    for (const auto& c : cases) {
        recorder_.seen.clear();
        c.prepare(dlg_);
        const auto before = user::describe(dlg_);
        EXPECT_FALSE(user::click(dlg_, c.id)) << c.what;
        EXPECT_TRUE(recorder_.seen.empty()) << c.what;
        EXPECT_EQ(user::toString(user::describe(dlg_)), user::toString(before)) << c.what;
        // Re-enabling after each case keeps the disabled controls from affecting later cases; the
        // check box hidden by its case stays hidden until shown again below.
        EnableWindow(GetDlgItem(dlg_, c.id), true);
    }
    // Shown and enabled again, it takes clicks.
    ShowWindow(GetDlgItem(dlg_, kAutoCheck), SW_SHOW);
    EXPECT_TRUE(user::click(dlg_, kAutoCheck));
    EXPECT_EQ(IsDlgButtonChecked(dlg_, kAutoCheck), BST_CHECKED);
}

TEST_F(DialogUser, DragAndReleaseSendTheTrackbarsMessages) {
    // TBM_SETRANGE takes the minimum in the low word and the maximum in the high word of lParam,
    // here -10..10.
    SendDlgItemMessage(dlg_, kBrightness, TBM_SETRANGE, 1, MAKELONG(-10, 10));
    ASSERT_TRUE(user::drag(dlg_, kBrightness, 4));
    ASSERT_TRUE(user::drag(dlg_, kBrightness, 25));  // past the end: the thumb stops at 10
    ASSERT_TRUE(user::drag(dlg_, kBrightness, -3));
    ASSERT_TRUE(user::release(dlg_, kBrightness));
    const intptr_t bar = item(kBrightness);
    // Each drag sends TB_THUMBTRACK with the clamped position; release sends TB_THUMBPOSITION with
    // the last position, then TB_ENDTRACK with 0, all as WM_HSCROLL with the bar's handle in
    // lParam.
    const std::vector<Seen> expected = {
        {dlg_, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 4), bar},
        {dlg_, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 10), bar},
        {dlg_, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, -3), bar},
        {dlg_, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, -3), bar},
        {dlg_, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), bar},
    };
    EXPECT_EQ(recorder_.seen, expected);
    // The position sits in wParam's high 16 bits, so -3 reads as 0xFFFD until it is cast to
    // int16_t.
    EXPECT_EQ(static_cast<int16_t>(HIWORD(recorder_.seen[2].wParam)), -3);
    EXPECT_EQ(SendDlgItemMessage(dlg_, kBrightness, TBM_GETPOS, 0, 0), -3);

    // Once disabled, the bar refuses both drag and release without sending anything, a push button
    // refuses drag, and the position stays at -3.
    recorder_.seen.clear();
    EnableWindow(GetDlgItem(dlg_, kBrightness), false);
    EXPECT_FALSE(user::drag(dlg_, kBrightness, 5));
    EXPECT_FALSE(user::release(dlg_, kBrightness));
    EXPECT_FALSE(user::drag(dlg_, kApply, 5));  // not a trackbar
    EXPECT_TRUE(recorder_.seen.empty());
    EXPECT_EQ(SendDlgItemMessage(dlg_, kBrightness, TBM_GETPOS, 0, 0), -3);
}

// A page that shows the trackbar's position in its caption while the thumb moves, calling back
// into the model from its procedure.
intptr_t echoingProc(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == WM_HSCROLL) {
        // The trackbar's handle comes in lParam, so the procedure asks the control for its
        // position instead of reading wParam.
        const auto pos = SendMessage(reinterpret_cast<HWND>(lParam), TBM_GETPOS, 0, 0);
        SetDlgItemTextA(window, kCaption, ("Brightness " + std::to_string(pos)).c_str());
        // Apply is enabled only by TB_ENDTRACK; every thumb-tracking message disables it again.
        EnableWindow(GetDlgItem(window, kApply), LOWORD(wParam) == TB_ENDTRACK);
    }
    return message == WM_INITDIALOG ? 1 : 0;
}

TEST_F(DialogUser, TheListingShowsWhatThePageShows) {
    // A second page under the same parent, run by echoingProc with no recorder; it is destroyed at
    // the end of the test.
    HWND page = CreateDialogIndirectParamA(cameraPage(), parent_, echoingProc, 0);
    ASSERT_NE(page, nullptr);
    SendDlgItemMessage(page, kBrightness, TBM_SETRANGE, 1, MAKELONG(-10, 10));
    user::click(page, kAutoCheck);
    user::click(page, kRadioOff);
    user::drag(page, kBrightness, 7);
    // Check boxes and radios list checked or unchecked, static text, group box and push buttons
    // list no check state, and the trackbar lists range and position. After the drag to 7 the
    // caption reads "Brightness 7" and Apply is disabled, since only TB_THUMBTRACK arrived.
    EXPECT_EQ(user::toString(user::describe(page)),
              "1000 STATIC \"Brightness 7\" visible enabled\n"
              "1001 BUTTON \"Auto\" visible enabled checked\n"
              "1002 BUTTON \"Manual\" visible enabled unchecked\n"
              "1003 BUTTON \"Flicker\" visible enabled\n"
              "1004 BUTTON \"50 Hz\" visible enabled unchecked\n"
              "1005 BUTTON \"60 Hz\" visible enabled unchecked\n"
              "1006 BUTTON \"Off\" visible enabled checked\n"
              "1007 BUTTON \"Indoor\" visible enabled unchecked\n"
              "1008 BUTTON \"Outdoor\" visible enabled unchecked\n"
              "1009 msctls_trackbar32 \"\" visible enabled range -10..10 pos 7\n"
              "1010 BUTTON \"Apply\" visible disabled\n"
              "1011 BUTTON \"Hidden\" hidden enabled\n");
    // Release sends TB_ENDTRACK, which enables Apply, as controls[10] confirms; the position stays
    // 7.
    user::release(page, kBrightness);
    const auto controls = user::describe(page);
    ASSERT_EQ(controls.size(), 12u);
    EXPECT_TRUE(controls[10].enabled);
    EXPECT_EQ(controls[9].position, 7);
    EXPECT_FALSE(controls[0].check.has_value());
    DestroyWindow(page);
}

}  // namespace
