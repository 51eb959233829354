/*
 * Builds in code the English dialog the page uses when no localized library supplies one. It also
 * exposes that dialog and the module's two strings as tables in the form ResourceModule's fallback
 * expects. makeDialog lays the controls out top to bottom in dialog units, with helpers for
 * labels, check boxes, radio buttons and three-control trackbar rows. Its ids come from the
 * control namespace, so the page's code can address each control. ownDialogs builds the template
 * once, on its first call, and hands out pointers to static storage.
 */
#include "property_page/settings_dialog.h"

#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/window.h"

namespace vxprop {
namespace {

using ui::DialogControl;
namespace c = control;

// Every control is a visible child. Check boxes and push buttons add a tab stop; a radio button
// gets one only as the first of its group.
constexpr uint32_t kChild = ui::WS_CHILD | ui::WS_VISIBLE;
constexpr uint32_t kCheck = kChild | ui::WS_TABSTOP | ui::BS_AUTOCHECKBOX;
constexpr uint32_t kRadio = kChild | ui::BS_AUTORADIOBUTTON;
constexpr uint32_t kButton = kChild | ui::WS_TABSTOP | ui::BS_PUSHBUTTON;
// The id of static controls that the code never addresses.
constexpr int32_t kNoId = -1;

DialogControl label(const char* text, int32_t x, int32_t y, int32_t cx) {
    // Labels are 8 units high, one line of text.
    return {kNoId, std::string(ui::WC_STATIC), text, kChild, x, y, cx, 8};
}

// A row: the caption, the trackbar and the value beside it.
void trackbarRow(std::vector<DialogControl>& list, const char* caption, int32_t id, int32_t textId,
                 int32_t y) {
    // The caption sits at x 14, lowered 3 units to line up with the 14-unit-high trackbar at x 76;
    // the value text sits at x 220. Rows are placed 16 units apart.
    list.push_back(label(caption, 14, y + 3, 60));
    // The trackbar's range and position are set by the page when the dialog opens.
    list.push_back({id, std::string(ui::TRACKBAR_CLASS), "", kChild | ui::WS_TABSTOP, 76, y, 140, 14});
    // Left empty here; showTrackbar and scroll fill it.
    list.push_back({textId, std::string(ui::WC_STATIC), "", kChild, 220, y + 3, 36, 8});
}

DialogControl check(const char* text, int32_t id, int32_t x, int32_t y, int32_t cx, uint32_t extra = 0) {
    return {id, std::string(ui::WC_BUTTON), text, kCheck | extra, x, y, cx, 10};
}

DialogControl radio(const char* text, int32_t id, int32_t x, int32_t y, bool first) {
    // WS_GROUP on the first radio starts a group, which runs until the next control carrying
    // WS_GROUP. Auto radio buttons and arrow keys act within that group.
    return {id, std::string(ui::WC_BUTTON), text, kRadio | (first ? ui::WS_GROUP | ui::WS_TABSTOP : 0U),
            x, y, 48, 10};
}

ui::DialogTemplate makeDialog() {
    ui::DialogTemplate dialog;
    dialog.id = kSettingsDialog;
    dialog.title = "Settings";
    // A child because the page is embedded in its frame; SetPageSite clears this bit to measure
    // the dialog on its own.
    dialog.style = ui::WS_CHILD;
    dialog.cx = 265;
    dialog.cy = 350;
    std::vector<DialogControl>& list = dialog.controls;
    list.push_back({kNoId, std::string(ui::WC_BUTTON), "Image", kChild | ui::BS_GROUPBOX, 7, 4, 251, 28});
    list.push_back(check("Image Mirror", c::kMirror, 14, 16, 70, ui::WS_GROUP));
    list.push_back(check("Image Flip", c::kFlip, 94, 16, 70));
    list.push_back(check("B/W Mode", c::kMonochrome, 174, 16, 70));
    trackbarRow(list, "Brightness", c::kBrightness, c::kBrightnessText, 38);
    trackbarRow(list, "Contrast", c::kContrast, c::kContrastText, 54);
    trackbarRow(list, "Gamma", c::kGamma, c::kGammaText, 70);
    trackbarRow(list, "Hue", c::kHue, c::kHueText, 86);
    trackbarRow(list, "Saturation", c::kSaturation, c::kSaturationText, 102);
    trackbarRow(list, "Sharpness", c::kSharpness, c::kSharpnessText, 118);
    trackbarRow(list, "VGA SnapSize", c::kSnapSize, c::kSnapSizeText, 134);
    trackbarRow(list, "Digital Zoom", c::kZoom, c::kZoomText, 150);
    // WS_GROUP here and on the Backlight and Reset controls ends the group before each of them.
    // This keeps Indoor/Outdoor, 50/60 Hz and the LED radios in separate groups.
    list.push_back(check("USB Bandwidth AUTO", c::kBandwidthAuto, 14, 168, 100, ui::WS_GROUP));
    trackbarRow(list, "USB Bandwidth", c::kBandwidth, c::kBandwidthText, 180);
    // Created disabled, and the page's code enables only the bandwidth trackbar and the Hz radios,
    // so this box only shows the device's state.
    list.push_back(check("Exposure AUTO", c::kExposureAuto, 14, 198, 100, ui::WS_DISABLED));
    trackbarRow(list, "Exposure", c::kExposure, c::kExposureText, 210);
    list.push_back(check("White balance AUTO", c::kWhiteBalanceAuto, 14, 228, 100));
    trackbarRow(list, "Red", c::kRed, c::kRedText, 240);
    trackbarRow(list, "Green", c::kGreen, c::kGreenText, 256);
    trackbarRow(list, "Blue", c::kBlue, c::kBlueText, 272);
    list.push_back(radio("Indoor", c::kIndoor, 14, 292, true));
    list.push_back(radio("Outdoor", c::kOutdoor, 64, 292, false));
    list.push_back(radio("50 Hz", c::kHz50, 140, 292, true));
    list.push_back(radio("60 Hz", c::kHz60, 190, 292, false));
    list.push_back(check("Backlight Comp.", c::kBacklight, 14, 308, 80, ui::WS_GROUP));
    list.push_back(check("Low Light", c::kLowLight, 100, 308, 70));
    // Unlike the Image group box, this one has an id, so readAll can hide it together with its
    // radios.
    list.push_back({c::kLedGroup, std::string(ui::WC_BUTTON), "Aux LED Mode", kChild | ui::BS_GROUPBOX, 7, 320,
                    150, 26});
    list.push_back(radio("Off", c::kLedOff, 14, 332, true));
    list.push_back(radio("On", c::kLedOn, 58, 332, false));
    list.push_back(radio("Auto", c::kLedAuto, 102, 332, false));
    // The three buttons sit right of the LED box, 33 units apart.
    list.push_back({c::kReset, std::string(ui::WC_BUTTON), "Reset", kButton | ui::WS_GROUP, 162, 328, 30, 14});
    list.push_back({c::kSave, std::string(ui::WC_BUTTON), "Save", kButton, 195, 328, 30, 14});
    list.push_back({c::kRestore, std::string(ui::WC_BUTTON), "Restore", kButton, 228, 328, 30, 14});
    return dialog;
}

}  // namespace

const ui::DialogResource* ownDialogs(size_t* count) {
    // Built on the first call; the static template and table stay valid for as long as the module
    // is loaded.
    static const ui::DialogTemplate settings = makeDialog();
    static const ui::DialogResource table[] = {{kSettingsDialog, &settings}};
    *count = std::size(table);
    return table;
}

const ui::ResourceString* ownStrings(size_t* count) {
    // String 101's text names the localized library, with the same default the page constructor
    // passes.
    static const ui::ResourceString table[] = {{kStringLibraryName, u"vxpropres.dll"},
                                               {kStringTitle, u"Settings"}};
    *count = std::size(table);
    return table;
}

}  // namespace vxprop
