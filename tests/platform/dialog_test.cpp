// Dialogs from a template: creation and WM_INITDIALOG, the pixel layout from dialog units,
// refused templates, the state of buttons and trackbars behind their messages, text, focus and
// visibility, and destruction with WM_DESTROY / WM_NCDESTROY before the handles die.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording_dialog.h"
#include "ui/dialog.h"

namespace {

using namespace ui;
using namespace dialog_test;

// Each test gets a fresh visible 640x480 parent. create builds a page under it with recordingProc
// and passes the recorder's address as the init value, so it comes back as WM_INITDIALOG's lParam.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override { parent_ = CreateWindowModel(nullptr, WS_VISIBLE, RECT{0, 0, 640, 480}); }
    void TearDown() override { DestroyWindow(parent_); }

    HWND create(const DialogTemplate& page = cameraPage()) {
        return CreateDialogIndirectParamA(page, parent_, recordingProc, reinterpret_cast<intptr_t>(&recorder_));
    }

    HWND parent_ = nullptr;
    Recorder recorder_;
};

TEST_F(Dialogs, CreationLaysOutTheControlsAndSendsInitDialogWithTheParam) {
    HWND dlg = create();
    ASSERT_NE(dlg, nullptr);
    // Creation sends the procedure WM_INITDIALOG and nothing else, with wParam 0 and the init
    // value as lParam.
    ASSERT_EQ(recorder_.seen.size(), 1u);
    EXPECT_EQ(recorder_.seen[0], (Seen{dlg, WM_INITDIALOG, 0, reinterpret_cast<intptr_t>(&recorder_)}));

    EXPECT_EQ(GetParent(dlg), parent_);
    char text[64];
    GetClassNameA(dlg, text, sizeof text);
    // Dialogs get the class name "#32770", whatever the template says.
    EXPECT_STREQ(text, "#32770");
    GetWindowTextA(dlg, text, sizeof text);
    EXPECT_STREQ(text, "Video Proc Amp");
    RECT client{};
    ASSERT_TRUE(GetClientRect(dlg, &client));
    EXPECT_EQ(client, (RECT{0, 0, 397, 568}));  // 265 x 350 DLU

    const struct {
        int32_t id;
        RECT rect;
    } layout[] = {
        {kCaption, {10, 11, 100, 24}},        // 7,7 60x8
        {kRadio50, {21, 91, 96, 107}},        // 14,56 50x10
        {kBrightness, {10, 162, 235, 186}},   // 7,100 150x15
        {kApply, {300, 528, 375, 550}},       // 200,325 50x14
    };
    // Every control is a child of the dialog, found by its ID, with its rect mapped from dialog
    // units; for the caption 7,7 with size 60x8 gives 10,11 to 100,24.
    for (const auto& c : layout) {
        HWND control = GetDlgItem(dlg, c.id);
        ASSERT_NE(control, nullptr) << c.id;
        EXPECT_EQ(GetParent(control), dlg);
        EXPECT_EQ(GetDlgCtrlID(control), c.id);
        RECT rect{};
        ASSERT_TRUE(GetWindowRect(control, &rect));
        EXPECT_EQ(rect, c.rect) << c.id;
    }
    // Template order is creation order.
    std::vector<int32_t> order;
    // Walking from the first child through each next sibling gives the controls in template order.
    for (HWND c = GetWindow(dlg, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        order.push_back(GetDlgCtrlID(c));
    }
    ASSERT_EQ(order.size(), cameraPage().controls.size());
    EXPECT_EQ(order.front(), kCaption);
    EXPECT_EQ(order.back(), kHiddenButton);
    EXPECT_EQ(GetWindow(GetDlgItem(dlg, kApply), GW_HWNDPREV), GetDlgItem(dlg, kBrightness));
    EXPECT_EQ(GetWindow(GetDlgItem(dlg, kCaption), GW_HWNDPREV), nullptr);
    EXPECT_EQ(GetWindowLongPtr(GetDlgItem(dlg, kApply), GWLP_ID), kApply);
    // WM_INITDIALOG returned nonzero: the first enabled tab stop has the focus.
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, kAutoCheck));
    // An ID no control has gives null.
    EXPECT_EQ(GetDlgItem(dlg, 4242), nullptr);
    DestroyWindow(dlg);
}

// With WM_INITDIALOG answering 0, the dialog sets no focus, so it stays on the parent set before
// creation.
TEST_F(Dialogs, InitDialogReturningZeroLeavesTheFocusAlone) {
    SetFocus(parent_);
    recorder_.initResult = 0;
    HWND dlg = create();
    EXPECT_EQ(GetFocus(), parent_);
    DestroyWindow(dlg);
}

// Both axes round down, toward negative infinity: x 3 gives 4 and y 5 gives 8, while -1 gives -2
// on either axis.
TEST(DialogUnits, MapToPixelsRoundingDown) {
    const struct {
        int32_t x, y, px, py;
    } cases[] = {
        {265, 350, 397, 568}, {0, 0, 0, 0}, {1, 1, 1, 1}, {2, 8, 3, 13}, {3, 5, 4, 8}, {-1, -1, -2, -2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dialogUnitsToPixelsX(c.x), c.px) << c.x;
        EXPECT_EQ(dialogUnitsToPixelsY(c.y), c.py) << c.y;
    }
}

// MapDialogRect maps each edge of the rect, so 7,7 to 67,15 becomes 10,11 to 100,24.
TEST_F(Dialogs, MapDialogRectNeedsADialog) {
    HWND dlg = create();
    RECT rect{7, 7, 67, 15};
    ASSERT_TRUE(MapDialogRect(dlg, &rect));
    EXPECT_EQ(rect, (RECT{10, 11, 100, 24}));
    // A plain window has no dialog units, so the call returns false.
    EXPECT_FALSE(MapDialogRect(parent_, &rect));
    DestroyWindow(dlg);
}

// A popup page has no parent; the given window becomes its owner, and destroying the owner takes
// the dialog and its controls with it.
TEST_F(Dialogs, ATopLevelDialogIsOwnedByItsParentAndDiesWithIt) {
    DialogTemplate page = cameraPage();
    page.style = WS_POPUP | WS_VISIBLE;
    HWND dlg = create(page);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(GetParent(dlg), nullptr);
    EXPECT_EQ(GetWindow(dlg, GW_OWNER), parent_);
    HWND apply = GetDlgItem(dlg, kApply);
    // Cleared so that only the messages of the destruction are counted.
    recorder_.seen.clear();
    DestroyWindow(parent_);
    EXPECT_FALSE(IsWindow(dlg));
    EXPECT_FALSE(IsWindow(apply));
    ASSERT_EQ(recorder_.seen.size(), 2u);
    EXPECT_EQ(recorder_.seen[0].message, WM_DESTROY);
    EXPECT_EQ(recorder_.seen[1].message, WM_NCDESTROY);
    // Under the desktop.
    HWND alone = CreateDialogIndirectParamA(page, nullptr, recordingProc, reinterpret_cast<intptr_t>(&recorder_));
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(GetWindow(alone, GW_OWNER), nullptr);
    DestroyWindow(alone);
}

// For each refused case no dialog is made and the procedure is never called, not even with
// WM_INITDIALOG.
TEST_F(Dialogs, InvalidTemplatesAndParentsAreRefused) {
    // A handle to a destroyed window, to be passed as the dead parent.
    HWND dead = CreateWindowModel(nullptr, 0, RECT{});
    DestroyWindow(dead);
    const struct {
        const char* what;
        void (*change)(DialogTemplate&);
        HWND parent;
    } cases[] = {
        {"no size", [](DialogTemplate& t) { t.cx = 0; }, nullptr},
        {"negative height", [](DialogTemplate& t) { t.cy = -5; }, nullptr},
        {"unknown class", [](DialogTemplate& t) { t.controls[1].className = "FANCYBUTTON"; }, nullptr},
        {"control of negative size", [](DialogTemplate& t) { t.controls[0].cx = -1; }, nullptr},
        {"child without parent", [](DialogTemplate&) {}, nullptr},
        {"dead parent", [](DialogTemplate&) {}, dead},
    };
    // The unchanged page is a child page, so with a null parent it has nothing to sit in and is
    // refused.
    for (const auto& c : cases) {
        DialogTemplate page = cameraPage();
        c.change(page);
        recorder_.seen.clear();
        EXPECT_EQ(CreateDialogIndirectParamA(page, c.parent, recordingProc, reinterpret_cast<intptr_t>(&recorder_)),
                  nullptr)
            << c.what;
        EXPECT_TRUE(recorder_.seen.empty()) << c.what;
    }
    // Class names compare without regard to case.
    DialogTemplate page = cameraPage();
    page.controls[0].className = "Static";
    HWND dlg = create(page);
    EXPECT_NE(dlg, nullptr);
    DestroyWindow(dlg);
}

// Each step sends one message with wParam 1 and then reads min, max and position back. The
// position is kept inside the range, and a bound set past the other pulls the other along, so
// SETRANGE with 50 and 20 first raises min to 50, then lowering max to 20 pulls min down to 20 as
// well.
TEST_F(Dialogs, TrackbarKeepsItsPositionInsideItsRange) {
    HWND dlg = create();
    const struct {
        const char* what;
        uint32_t message;
        intptr_t lParam;
        int32_t min, max, pos;
    } steps[] = {
        {"created", TBM_GETPOS, 0, 0, 100, 0},
        {"inside", TBM_SETPOS, 40, 0, 100, 40},
        {"above", TBM_SETPOS, 500, 0, 100, 100},
        {"below", TBM_SETPOS, -3, 0, 100, 0},
        {"signed range", TBM_SETRANGE, MAKELONG(-10, 10), -10, 10, 0},
        {"below again", TBM_SETPOS, -30, -10, 10, -10},
        {"min raised", TBM_SETRANGEMIN, -2, -2, 10, -2},
        {"max lowered under pos", TBM_SETPOS, 9, -2, 10, 9},
        {"max lowered", TBM_SETRANGEMAX, 5, -2, 5, 5},
        {"min past max", TBM_SETRANGEMIN, 8, 8, 8, 8},
        {"max past min", TBM_SETRANGEMAX, 3, 3, 3, 3},
        {"wide range", TBM_SETRANGE, MAKELONG(0, 255), 0, 255, 3},
        {"reversed range", TBM_SETRANGE, MAKELONG(50, 20), 20, 20, 20},
        {"full range max", TBM_SETRANGEMAX, 100000, 20, 100000, 20},
        {"far", TBM_SETPOS, 99999, 20, 100000, 99999},
    };
    // The range reaches 100000 through SETRANGEMAX, past what a 16-bit word in SETRANGE could
    // carry.
    for (const auto& s : steps) {
        SendDlgItemMessage(dlg, kBrightness, s.message, 1, s.lParam);
        EXPECT_EQ(SendDlgItemMessage(dlg, kBrightness, TBM_GETRANGEMIN, 0, 0), s.min) << s.what;
        EXPECT_EQ(SendDlgItemMessage(dlg, kBrightness, TBM_GETRANGEMAX, 0, 0), s.max) << s.what;
        EXPECT_EQ(SendDlgItemMessage(dlg, kBrightness, TBM_GETPOS, 0, 0), s.pos) << s.what;
    }
    // Control messages are the model's: the dialog's procedure saw none of them.
    EXPECT_EQ(recorder_.seen.size(), 1u);
    DestroyWindow(dlg);
}

// Check boxes and radio buttons hold a check; the group box and the push button accept
// CheckDlgButton without error but stay unchecked.
TEST_F(Dialogs, ButtonsKeepACheckStateByStyle) {
    HWND dlg = create();
    const struct {
        int32_t id;
        bool holdsCheck;
    } buttons[] = {
        {kAutoCheck, true}, {kPlainCheck, true}, {kRadio50, true}, {kGroupBox, false}, {kApply, false},
    };
    for (const auto& b : buttons) {
        EXPECT_EQ(IsDlgButtonChecked(dlg, b.id), BST_UNCHECKED) << b.id;
        EXPECT_TRUE(CheckDlgButton(dlg, b.id, BST_CHECKED));
        EXPECT_EQ(IsDlgButtonChecked(dlg, b.id), b.holdsCheck ? BST_CHECKED : BST_UNCHECKED) << b.id;
    }
    // An unknown ID gives false.
    EXPECT_FALSE(CheckDlgButton(dlg, 4242, BST_CHECKED));

    // The last ID is checked and each other button in the first-to-last range is unchecked;
    // kAutoCheck lies outside it and keeps the check from the loop.
    ASSERT_TRUE(CheckRadioButton(dlg, kRadio50, kRadioOff, kRadio60));
    EXPECT_EQ(IsDlgButtonChecked(dlg, kRadio50), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg, kRadio60), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg, kRadioOff), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg, kAutoCheck), BST_CHECKED);  // outside the range
    DestroyWindow(dlg);
}

// Text is stored as bytes without conversion, so Latin-1 bytes come back unchanged. Reads return
// the count copied without the terminator, so a 6-byte buffer gives 5 characters.
TEST_F(Dialogs, TextIsKeptAsBytesAndCutToTheBuffer) {
    HWND dlg = create();
    const std::string latin1 = "Helligkeit \xE4\xF6";
    ASSERT_TRUE(SetDlgItemTextA(dlg, kCaption, latin1.c_str()));
    char buffer[64];
    EXPECT_EQ(GetDlgItemTextA(dlg, kCaption, buffer, sizeof buffer), static_cast<int>(latin1.size()));
    EXPECT_EQ(std::string(buffer), latin1);
    EXPECT_EQ(GetDlgItemTextA(dlg, kCaption, buffer, 6), 5);
    EXPECT_STREQ(buffer, "Helli");
    EXPECT_EQ(GetWindowTextLengthA(GetDlgItem(dlg, kCaption)), static_cast<int>(latin1.size()));
    EXPECT_FALSE(SetDlgItemTextA(dlg, 4242, "x"));
    // For an unknown ID the read gives 0 and still leaves an empty string in the buffer.
    EXPECT_EQ(GetDlgItemTextA(dlg, 4242, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    DestroyWindow(dlg);
}

// A window is visible only if it and every ancestor are shown. ShowWindow returns whether the
// window was visible before, so false after showing a hidden one and true after hiding a shown
// one.
TEST_F(Dialogs, EnabledVisibleAndFocus) {
    HWND dlg = create();
    HWND apply = GetDlgItem(dlg, kApply);
    HWND hidden = GetDlgItem(dlg, kHiddenButton);
    // The page (WS_CHILD without WS_VISIBLE) is not shown yet, so neither are its controls.
    EXPECT_FALSE(IsWindowVisible(apply));
    ShowWindow(dlg, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(apply));
    EXPECT_FALSE(IsWindowVisible(hidden));
    EXPECT_FALSE(ShowWindow(hidden, SW_SHOWNORMAL));
    EXPECT_TRUE(IsWindowVisible(hidden));
    EXPECT_TRUE(ShowWindow(hidden, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(hidden));

    EXPECT_NE(SetFocus(apply), nullptr);
    EXPECT_EQ(GetFocus(), apply);
    // EnableWindow returns whether the window was disabled before. Disabling sets WS_DISABLED in
    // the style and drops the focus, and a disabled window cannot take it back.
    EXPECT_FALSE(EnableWindow(apply, false));  // it was enabled
    EXPECT_FALSE(IsWindowEnabled(apply));
    EXPECT_EQ(GetWindowLong(apply, GWL_STYLE) & static_cast<int32_t>(WS_DISABLED), static_cast<int32_t>(WS_DISABLED));
    EXPECT_EQ(GetFocus(), nullptr);  // a disabled window loses the focus
    EXPECT_EQ(SetFocus(apply), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);  // and cannot take it
    EXPECT_TRUE(EnableWindow(apply, true));
    SetFocus(apply);
    // Hiding the window that holds the focus drops the focus too.
    ShowWindow(apply, SW_HIDE);
    EXPECT_EQ(GetFocus(), nullptr);
    DestroyWindow(dlg);
}

// What a page's procedure finds while it is being destroyed: its controls still alive.
struct DestroyWatch {
    std::vector<uint32_t> messages;
    bool controlAliveAtDestroy = false;
    bool controlAliveAtNcDestroy = false;
};
// The watching procedure is created with an init value of 0, so it reaches its record through this
// global, set before creation and cleared after.
DestroyWatch* watch = nullptr;

// Records each destroy message and whether the Apply control is still a window at that point, then
// writes to a control to check that the model takes calls during teardown. It answers 1 to
// WM_INITDIALOG and 0 to the rest.
intptr_t watchingProc(HWND window, uint32_t message, uintptr_t, intptr_t) {
    if (message == WM_DESTROY || message == WM_NCDESTROY) {
        watch->messages.push_back(message);
        const bool alive = IsWindow(GetDlgItem(window, kApply));
        (message == WM_DESTROY ? watch->controlAliveAtDestroy : watch->controlAliveAtNcDestroy) = alive;
        // Calls back into the model, as a page that tidies up does.
        SetDlgItemTextA(window, kCaption, "closing");
    }
    return message == WM_INITDIALOG ? 1 : 0;
}

TEST_F(Dialogs, DestroySendsDestroyThenNcDestroyAndLeavesNoLiveChild) {
    DestroyWatch seen;
    watch = &seen;
    HWND dlg = CreateDialogIndirectParamA(cameraPage(), parent_, watchingProc, 0);
    ASSERT_NE(dlg, nullptr);
    std::vector<HWND> controls;
    for (HWND c = GetWindow(dlg, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        controls.push_back(c);
    }
    ASSERT_EQ(controls.size(), cameraPage().controls.size());
    // A message left in a control's queue must be thrown away when the control dies.
    PostMessage(controls[0], WM_USER, 0, 0);

    ASSERT_TRUE(DestroyWindow(dlg));
    EXPECT_EQ(seen.messages, (std::vector<uint32_t>{WM_DESTROY, WM_NCDESTROY}));
    EXPECT_TRUE(seen.controlAliveAtDestroy);
    EXPECT_TRUE(seen.controlAliveAtNcDestroy);
    EXPECT_FALSE(IsWindow(dlg));
    for (HWND c : controls) {
        EXPECT_FALSE(IsWindow(c));
    }
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_FALSE(PeekMessage(controls[0]).has_value());
    // The parent has no children left after the page is gone.
    EXPECT_EQ(GetWindow(parent_, GW_CHILD), nullptr);
    // A second DestroyWindow on the dead handle returns false and sends the procedure nothing
    // more.
    EXPECT_FALSE(DestroyWindow(dlg));
    EXPECT_EQ(seen.messages.size(), 2u);
    watch = nullptr;
}

// Messages the model does not handle go to the dialog procedure with their parameters, and its
// answer is returned. A send to a destroyed dialog gives 0.
TEST_F(Dialogs, OtherMessagesGoToTheDialogProcedure) {
    HWND dlg = create();
    EXPECT_EQ(SendMessage(dlg, WM_USER + 1, 7, 9), 0);
    EXPECT_EQ(recorder_.seen.back(), (Seen{dlg, WM_USER + 1, 7, 9}));
    // A control without a procedure answers 0 to what it does not know.
    EXPECT_EQ(SendDlgItemMessage(dlg, kCaption, WM_USER + 1, 0, 0), 0);
    // The message to the control never reached the dialog procedure: only WM_INITDIALOG and the
    // first WM_USER + 1 are recorded.
    EXPECT_EQ(recorder_.seen.size(), 2u);
    DestroyWindow(dlg);
    EXPECT_EQ(SendMessage(dlg, WM_USER + 1, 0, 0), 0);
}

}  // namespace
