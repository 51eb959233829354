// A localized resource library for the Settings page, as a translation would ship one: its
// own title (string 102) and its own dialog 101, laid out differently and of another size,
// with the control ids the page's code works with.
#include <iterator>
#include <string>
#include <vector>

#include "localized_library.h"
#include "property_page/settings_dialog.h"
#include "ui/controls.h"
#include "ui/resources.h"

// C linkage with default visibility, so the table functions can be looked up by their plain names.
#define LOCALIZED_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace c = vxprop::control;
using ui::DialogControl;

constexpr uint32_t kChild = ui::WS_CHILD | ui::WS_VISIBLE;

// Builds dialog 101 as a page would find it in this library: a child dialog of the test's size.
// Its controls carry the ids the page expects, each on a row of its own.
ui::DialogTemplate makeDialog() {
    ui::DialogTemplate dialog;
    dialog.id = 101;
    dialog.title = "Einstellungen";
    dialog.style = ui::WS_CHILD;
    dialog.cx = vxcam::test::kLocalizedDialogCx;
    dialog.cy = vxcam::test::kLocalizedDialogCy;
    std::vector<DialogControl>& list = dialog.controls;
    int32_t y = 4;
    // Each row is 9 units below the last and wraps every 190 units into a column 100 units to the
    // right. The 22nd control, at y = 4 + 21 × 9 = 193, lands at x = 104, y = 3, and the 45th
    // lands at x = 204, y = 20.
    const auto row = [&](int32_t id, std::string_view cls, uint32_t style) {
        list.push_back({id, std::string(cls), "", kChild | style, 4 + (y / 190) * 100, y % 190, 90, 8});
        y += 9;
    };
    for (int32_t id : {c::kBrightness, c::kContrast, c::kGamma, c::kHue, c::kSaturation, c::kSharpness,
                       c::kSnapSize, c::kZoom, c::kBandwidth, c::kExposure, c::kRed, c::kGreen, c::kBlue}) {
        row(id, ui::TRACKBAR_CLASS, 0);
    }
    for (int32_t id : {c::kBrightnessText, c::kContrastText, c::kGammaText, c::kHueText, c::kSaturationText,
                       c::kSharpnessText, c::kSnapSizeText, c::kZoomText, c::kBandwidthText, c::kExposureText,
                       c::kRedText, c::kGreenText, c::kBlueText}) {
        row(id, ui::WC_STATIC, 0);
    }
    // WS_GROUP on each check box makes each its own group. Among the radio buttons, WS_GROUP marks
    // the first of each set, so Indoor/Outdoor, 50/60 Hz and the three LED buttons form three
    // groups.
    for (int32_t id : {c::kMirror, c::kFlip, c::kMonochrome, c::kBandwidthAuto, c::kExposureAuto,
                       c::kWhiteBalanceAuto, c::kBacklight, c::kLowLight}) {
        row(id, ui::WC_BUTTON, ui::BS_AUTOCHECKBOX | ui::WS_GROUP);
    }
    row(c::kIndoor, ui::WC_BUTTON, ui::BS_AUTORADIOBUTTON | ui::WS_GROUP);
    row(c::kOutdoor, ui::WC_BUTTON, ui::BS_AUTORADIOBUTTON);
    row(c::kHz50, ui::WC_BUTTON, ui::BS_AUTORADIOBUTTON | ui::WS_GROUP);
    row(c::kHz60, ui::WC_BUTTON, ui::BS_AUTORADIOBUTTON);
    row(c::kLedGroup, ui::WC_BUTTON, ui::BS_GROUPBOX | ui::WS_GROUP);
    row(c::kLedOff, ui::WC_BUTTON, ui::BS_AUTORADIOBUTTON | ui::WS_GROUP);
    row(c::kLedOn, ui::WC_BUTTON, ui::BS_AUTORADIOBUTTON);
    row(c::kLedAuto, ui::WC_BUTTON, ui::BS_AUTORADIOBUTTON);
    for (int32_t id : {c::kReset, c::kSave, c::kRestore}) {
        row(id, ui::WC_BUTTON, ui::BS_PUSHBUTTON | ui::WS_GROUP);
    }
    return dialog;
}

}  // namespace

// The table is static, so the returned pointer stays valid after the call, and count receives its
// single entry.
LOCALIZED_EXPORT const ui::ResourceString* vx_string_table(size_t* count) {
    static const ui::ResourceString table[] = {{102, vxcam::test::kLocalizedTitle}};
    *count = std::size(table);
    return table;
}

LOCALIZED_EXPORT const ui::DialogResource* vx_dialog_table(size_t* count) {
    // Built once, on the first call, and kept for the life of the module, so the table's pointer
    // to it stays valid.
    static const ui::DialogTemplate settings = makeDialog();
    static const ui::DialogResource table[] = {{101, &settings}};
    *count = std::size(table);
    return table;
}
