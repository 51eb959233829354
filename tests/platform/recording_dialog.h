/*
 * Defines the control ids and template of a camera-like dialog page, plus recordingProc, which
 * appends every message it receives to the Recorder whose address came with WM_INITDIALOG. Tests
 * create the page from cameraPage() with recordingProc and a Recorder's address, then compare
 * Recorder::seen against expected Seen values.
 */
#pragma once

// A small camera-page-like template and a dialog procedure that records every message it
// gets, for the dialog and user-simulation tests.
#include <cstdint>
#include <vector>

#include "ui/dialog.h"

namespace dialog_test {

inline constexpr int32_t kDialogId = 100;
inline constexpr int32_t kCaption = 1000;
inline constexpr int32_t kAutoCheck = 1001;
inline constexpr int32_t kPlainCheck = 1002;
inline constexpr int32_t kGroupBox = 1003;
inline constexpr int32_t kRadio50 = 1004;  // first auto radio group: 1004..1006
inline constexpr int32_t kRadio60 = 1005;
inline constexpr int32_t kRadioOff = 1006;
inline constexpr int32_t kRadioA = 1007;  // second group: 1007..1008
inline constexpr int32_t kRadioB = 1008;
inline constexpr int32_t kBrightness = 1009;
inline constexpr int32_t kApply = 1010;
inline constexpr int32_t kHiddenButton = 1011;

// Only kHiddenButton lacks WS_VISIBLE. WS_GROUP on kRadio50, kRadioA and kBrightness marks where
// groups start, which splits the radios into 1004..1006 and 1007..1008.
inline ui::DialogTemplate cameraPage() {
    using namespace ui;
    const uint32_t shown = WS_VISIBLE;
    DialogTemplate page;
    page.id = kDialogId;
    page.title = "Video Proc Amp";
    // WS_CHILD makes the page a child of the window it is created under.
    page.style = WS_CHILD;
    page.cx = 265;
    page.cy = 350;
    page.controls = {
        {kCaption, "STATIC", "Brightness", shown, 7, 7, 60, 8},
        {kAutoCheck, "BUTTON", "Auto", shown | WS_TABSTOP | BS_AUTOCHECKBOX, 7, 20, 50, 10},
        {kPlainCheck, "BUTTON", "Manual", shown | WS_TABSTOP | BS_CHECKBOX, 7, 32, 50, 10},
        {kGroupBox, "BUTTON", "Flicker", shown | BS_GROUPBOX, 7, 45, 120, 50},
        {kRadio50, "BUTTON", "50 Hz", shown | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON, 14, 56, 50, 10},
        {kRadio60, "BUTTON", "60 Hz", shown | BS_AUTORADIOBUTTON, 14, 68, 50, 10},
        {kRadioOff, "BUTTON", "Off", shown | BS_AUTORADIOBUTTON, 14, 80, 50, 10},
        {kRadioA, "BUTTON", "Indoor", shown | WS_GROUP | BS_AUTORADIOBUTTON, 70, 56, 50, 10},
        {kRadioB, "BUTTON", "Outdoor", shown | BS_AUTORADIOBUTTON, 70, 68, 50, 10},
        {kBrightness, "msctls_trackbar32", "", shown | WS_GROUP | WS_TABSTOP, 7, 100, 150, 15},
        {kApply, "BUTTON", "Apply", shown | WS_TABSTOP | BS_PUSHBUTTON, 200, 325, 50, 14},
        {kHiddenButton, "BUTTON", "Hidden", WS_TABSTOP | BS_PUSHBUTTON, 200, 305, 50, 14},
    };
    return page;
}

struct Seen {
    ui::HWND window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    // Defaulted comparison lets tests compare a whole recorded vector with EXPECT_EQ.
    bool operator==(const Seen&) const = default;
};

// What one dialog's procedure saw. WM_INITDIALOG's lParam points to it; the procedure keeps
// that in GWLP_USERDATA. `initResult` is what WM_INITDIALOG returns.
struct Recorder {
    std::vector<Seen> seen;
    intptr_t initResult = 1;
};

inline intptr_t recordingProc(ui::HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == ui::WM_INITDIALOG) {
        // Stored before the lookup below, so WM_INITDIALOG itself is recorded.
        ui::SetWindowLongPtr(window, ui::GWLP_USERDATA, lParam);
    }
    auto* recorder = reinterpret_cast<Recorder*>(ui::GetWindowLongPtr(window, ui::GWLP_USERDATA));
    // Messages arriving before WM_INITDIALOG, or on a page created with a null init parameter,
    // find no Recorder and are neither recorded nor handled.
    if (recorder == nullptr) {
        return 0;
    }
    recorder->seen.push_back(Seen{window, message, wParam, lParam});
    return message == ui::WM_INITDIALOG ? recorder->initResult : 0;
}

}  // namespace dialog_test
