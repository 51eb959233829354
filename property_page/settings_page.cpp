/*
 * Implements the property page: the IPropertyPage methods its frame calls, and the dialog that
 * shows and changes camera properties. The constructor fills a per-property cache with defaults
 * and picks a resource library. SetPageSite measures the dialog, Activate creates it with this
 * page as its creation parameter, and the static dialogProc maps each later message back to the
 * page through ModuleState's window table. read asks the device and falls back to the cache when
 * that fails; write updates the cache only when the device accepts the value, while a trackbar
 * move records its value either way.
 */
#include "property_page/settings_page.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "com/com_runtime.h"
#include "com/text.h"
#include "property_page/module_state.h"
#include "property_page/page_classes.h"
#include "property_page/property_access.h"
#include "property_page/settings_dialog.h"
#include "ui/controls.h"
#include "ui/dialog.h"

namespace vxprop {
namespace {

using com::HRESULT;
using com::S_OK;
namespace c = control;
namespace p = vxcam::camera_set;

// 200 bytes hold 100 UTF-16 units; kTitleUnits caps the title at 80 units, terminator included.
constexpr size_t kTitleBlock = 200;
constexpr size_t kTitleUnits = 80;
// Pixels added to the measured height.
constexpr int32_t kMeasureMargin = 20;

// The measuring dialog's procedure, which handles no message.
intptr_t measureProc(ui::HWND, uint32_t, uintptr_t, intptr_t) { return 0; }

bool checked(ui::HWND dialog, int32_t id) { return ui::IsDlgButtonChecked(dialog, id) == ui::BST_CHECKED; }

void enable(ui::HWND dialog, int32_t id, bool on) { ui::EnableWindow(ui::GetDlgItem(dialog, id), on); }

}  // namespace

SettingsPage::SettingsPage(com::IUnknown* outer)
    : outer_(outer), resources_({&ownDialogs, &ownStrings}) {
    ModuleState::instance().objectCreated();
    // Only an aggregated page names the device, and the last one created wins. An older page's
    // forgetDevice then leaves the slot alone, because the slot names another object.
    if (outer_ != nullptr) {
        ModuleState::instance().setDevice(outer_);
    }
    for (const TrackbarControl& control : trackbars()) {
        // Every property behind a control starts at its row's default, so a read that fails before
        // any success shows that default.
        cache_[control.property] = control.cacheDefault;
    }
    for (const CheckControl& control : checkBoxes()) {
        cache_[control.property] = control.cacheDefault;
    }
    // Properties with radio buttons have no row and are set here: indoor, flicker 1 (60 Hz), LED 0
    // (its controls hidden).
    cache_[p::kIndoor] = 1;
    cache_[p::kFlickerFrequency] = 1;
    cache_[p::kAuxLed] = 0;
    const std::u16string library = resources_.string(kStringLibraryName, u"vxpropres.dll");
    if (com::failed(resources_.load(com::wideToAnsi(library).c_str()))) {
        // A library named after this module, when it is not the module itself.
        const std::string derived = ResourceModule::derivedName(kModuleName);
        if (!ResourceModule::sameName(derived, kModuleName)) {
            resources_.load(derived.c_str());
        }
    }
}

SettingsPage::~SettingsPage() {
    // The window leaves the table before it is destroyed. The WM_DESTROY it receives then finds no
    // page, and this half-destroyed object is not touched.
    if (window_ != nullptr) {
        ModuleState::instance().removeWindow(window_);
        ui::DestroyWindow(window_);
    }
    if (outer_ != nullptr) {
        ModuleState::instance().forgetDevice(outer_);
    }
    ModuleState::instance().objectDestroyed();
}

// ---------------------------------------------------------------------------------------
// IPropertyPage

HRESULT SettingsPage::SetPageSite(ui::IPropertyPageSite* site) {
    // A null site releases the current one, after which the page may be given a new site.
    if (site == nullptr) {
        site_.reset();
        return S_OK;
    }
    // A second site without the first being released is refused.
    if (site_) {
        return com::E_UNEXPECTED;
    }
    site_ = com::ComPtr<ui::IPropertyPageSite>(site);
    site->GetLocaleID(&locale_);
    // The page's size: its dialog made once on its own, with no procedure of the page's.
    if (const ui::DialogTemplate* found = resources_.dialog(kSettingsDialog)) {
        ui::DialogTemplate alone = *found;
        // Without WS_CHILD the dialog can be created with no parent. When there is no dialog or
        // creation fails, width_ and height_ keep their former values.
        alone.style &= ~ui::WS_CHILD;
        if (ui::HWND measured = ui::CreateDialogIndirectParamA(alone, nullptr, &measureProc, 0)) {
            ui::RECT rect{};
            ui::GetWindowRect(measured, &rect);
            width_ = rect.right - rect.left;
            height_ = rect.bottom - rect.top + kMeasureMargin;
            ui::DestroyWindow(measured);
        }
    }
    return S_OK;
}

HRESULT SettingsPage::Activate(ui::HWND parent, const ui::RECT* rect, int32_t) {
    // One window per page at a time; Deactivate must come before the next Activate.
    if (window_ != nullptr) {
        return com::E_UNEXPECTED;
    }
    if (parent == nullptr || rect == nullptr) {
        return com::E_POINTER;
    }
    const ui::DialogTemplate* dialog = resources_.dialog(kSettingsDialog);
    if (dialog == nullptr) {
        // A missing dialog is reported the same way as a failed creation.
        return com::E_OUTOFMEMORY;
    }
    window_ = ui::CreateDialogIndirectParamA(*dialog, parent, &SettingsPage::dialogProc,
                                             reinterpret_cast<intptr_t>(this));
    if (window_ == nullptr) {
        return com::E_OUTOFMEMORY;
    }
    ui::MoveWindow(window_, *rect);
    ui::ShowWindow(window_, ui::SW_SHOW);
    return S_OK;
}

HRESULT SettingsPage::Deactivate() {
    if (window_ == nullptr) {
        return com::E_UNEXPECTED;
    }
    ui::HWND window = window_;
    // Cleared and removed from the table before DestroyWindow, so the WM_DESTROY sent during
    // destruction reaches no page.
    window_ = nullptr;
    ModuleState::instance().removeWindow(window);
    ui::DestroyWindow(window);
    return S_OK;
}

HRESULT SettingsPage::GetPageInfo(ui::PROPPAGEINFO* info) {
    if (info == nullptr) {
        return com::E_POINTER;
    }
    // Allocated with CoTaskMemAlloc because the caller of GetPageInfo frees the title.
    auto* title = static_cast<char16_t*>(com::CoTaskMemAlloc(kTitleBlock));
    if (title == nullptr) {
        return com::E_FAIL;
    }
    std::u16string text = resources_.string(kStringTitle, u"Settings");
    // The cap is min(80, 200 / 2) - 1 = 79 units, so with its terminator the title takes at most
    // 160 of the 200 bytes.
    text.resize(std::min(text.size(), std::min(kTitleUnits, kTitleBlock / sizeof(char16_t)) - 1));
    std::memcpy(title, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    *info = {sizeof(ui::PROPPAGEINFO), title, {width_, height_}, nullptr, nullptr, 0};
    return S_OK;
}

HRESULT SettingsPage::SetObjects(uint32_t count, com::IUnknown** objects) {
    // Accepts no objects, or a non-null first object; the objects are not kept, because the device
    // comes from ModuleState.
    if (count == 0 || (objects != nullptr && objects[0] != nullptr)) {
        return S_OK;
    }
    return com::E_POINTER;
}

HRESULT SettingsPage::Show(uint32_t command) {
    if (window_ == nullptr) {
        return com::E_UNEXPECTED;
    }
    ui::ShowWindow(window_, static_cast<int32_t>(command));
    // Only the commands that show the window also give it focus.
    if (command == static_cast<uint32_t>(ui::SW_SHOWNORMAL) || command == static_cast<uint32_t>(ui::SW_SHOW)) {
        ui::SetFocus(window_);
    }
    return S_OK;
}

HRESULT SettingsPage::Move(const ui::RECT* rect) {
    if (rect == nullptr) {
        return com::E_POINTER;
    }
    if (window_ == nullptr) {
        return com::E_UNEXPECTED;
    }
    ui::MoveWindow(window_, *rect);
    ui::ShowWindow(window_, ui::SW_SHOW);
    return S_OK;
}

// The page never reports itself dirty: each change goes to the device as it is made.
HRESULT SettingsPage::IsPageDirty() { return com::S_FALSE; }

HRESULT SettingsPage::Apply() {
    if (window_ != nullptr) {
        // Only copies these three check boxes into the cache; nothing is sent to the device here.
        cache_[p::kBandwidthAuto] = checked(window_, c::kBandwidthAuto) ? 1 : 0;
        cache_[p::kFlip] = checked(window_, c::kFlip) ? 1 : 0;
        cache_[p::kMirror] = checked(window_, c::kMirror) ? 1 : 0;
    }
    return S_OK;
}

HRESULT SettingsPage::Help(const char16_t*) { return com::E_NOTIMPL; }
HRESULT SettingsPage::TranslateAccelerator(ui::MSG*) { return com::E_NOTIMPL; }

// ---------------------------------------------------------------------------------------
// The dialog

intptr_t SettingsPage::dialogProc(ui::HWND dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    ModuleState& state = ModuleState::instance();
    if (message == ui::WM_INITDIALOG) {
        auto* page = reinterpret_cast<SettingsPage*>(lParam);
        if (page != nullptr) {
            state.enterWindow(dialog, page);  // with every entry taken the page still reads
            page->readAll(dialog);
        }
        return 0;
    }
    // Messages before WM_INITDIALOG, and messages for a window that is not in the table, get 0,
    // meaning not handled.
    SettingsPage* page = state.pageOf(dialog);
    if (page == nullptr) {
        return 0;
    }
    if (message == ui::WM_COMMAND) {
        // Only the control id is used; the notification code in the high word is ignored.
        page->command(dialog, ui::LOWORD(wParam));
    } else if (message == ui::WM_HSCROLL) {
        // The low word is the scroll code; lParam is the trackbar's window.
        page->scroll(dialog, ui::LOWORD(wParam), reinterpret_cast<ui::HWND>(lParam));
    } else if (message == ui::WM_DESTROY) {
        // Whoever destroys the window (its parent going, say), the page no longer has it.
        state.removeWindow(dialog);
        // window_ is cleared only while it still names this dialog.
        if (page->window_ == dialog) {
            page->window_ = nullptr;
        }
    }
    return 0;
}

int32_t SettingsPage::read(uint32_t property) {
    int32_t value = 0;
    // On failure the cached value is returned; for example, a bandwidth read that fails before any
    // success gives 8.
    if (getProperty(property, &value)) {
        cache_[property] = value;
    }
    return cache_[property];
}

bool SettingsPage::write(uint32_t property, int32_t value) {
    const bool sent = setProperty(property, value);
    // Commands such as reload-defaults also pass through here; the cache is written only for a
    // property number that lies inside it.
    if (sent && property < cache_.size()) {
        cache_[property] = value;
    }
    return sent;
}

void SettingsPage::showCheck(ui::HWND dialog, int32_t id, uint32_t property) {
    ui::CheckDlgButton(dialog, id, read(property) != 0 ? ui::BST_CHECKED : ui::BST_UNCHECKED);
}

void SettingsPage::showTrackbar(ui::HWND dialog, const TrackbarControl& control) {
    const int32_t value = read(control.property);
    int32_t min = control.min;
    int32_t max = control.max;
    // The colour gains' range follows the cached white-balance mode, not the row: manual gives 50
    // to 200.
    if (control.property == p::kRedGain || control.property == p::kGreenGain || control.property == p::kBlueGain) {
        const bool automatic = cache_[p::kWhiteBalanceAuto] != 0;
        min = automatic ? kColourAutoMin : kColourManualMin;
        max = automatic ? kColourAutoMax : kColourManualMax;
    }
    ui::SendDlgItemMessage(dialog, control.id, ui::TBM_SETRANGE, 1, ui::MAKELONG(min, max));
    // Integer division. For example, contrast value 10000 gives position 100, and hue value
    // 1800000 gives position 180, shown as "0".
    const int32_t position = value / control.scale;
    ui::SendDlgItemMessage(dialog, control.id, ui::TBM_SETPOS, 1, position);
    ui::SetDlgItemTextA(dialog, control.textId, valueText(control, value, position).c_str());
}

void SettingsPage::showColourGains(ui::HWND dialog) {
    for (int32_t id : {c::kRed, c::kGreen, c::kBlue}) {
        showTrackbar(dialog, *trackbar(id));
    }
}

void SettingsPage::showBandwidth(ui::HWND dialog) {
    showCheck(dialog, c::kBandwidthAuto, p::kBandwidthAuto);
    showTrackbar(dialog, *trackbar(c::kBandwidth));
    // The check box is read after showCheck has set it, so the trackbar is enabled exactly when
    // the mode is manual.
    enable(dialog, c::kBandwidth, !checked(dialog, c::kBandwidthAuto));
}

void SettingsPage::showPlace(ui::HWND dialog, bool indoor) {
    ui::CheckDlgButton(dialog, c::kIndoor, indoor ? ui::BST_CHECKED : ui::BST_UNCHECKED);
    ui::CheckDlgButton(dialog, c::kOutdoor, indoor ? ui::BST_UNCHECKED : ui::BST_CHECKED);
    // The Hz radios are usable only indoors.
    enable(dialog, c::kHz50, indoor);
    enable(dialog, c::kHz60, indoor);
}

void SettingsPage::readAll(ui::HWND dialog) {
    showCheck(dialog, c::kMirror, p::kMirror);
    showCheck(dialog, c::kFlip, p::kFlip);
    for (int32_t id : {c::kBrightness, c::kContrast, c::kGamma, c::kHue, c::kSaturation, c::kSharpness,
                       c::kSnapSize, c::kZoom}) {
        showTrackbar(dialog, *trackbar(id));
    }
    showBandwidth(dialog);
    showCheck(dialog, c::kExposureAuto, p::kExposureAuto);
    showTrackbar(dialog, *trackbar(c::kExposure));
    // White balance is read before the colour gains, so their range comes from the fresh mode.
    showCheck(dialog, c::kWhiteBalanceAuto, p::kWhiteBalanceAuto);
    showColourGains(dialog);

    const int32_t place = read(p::kIndoor);
    showPlace(dialog, place != 0);
    // Any nonzero value shows indoor. A value outside 0 and 1, such as 5, is shown as indoor and
    // then written back as 1.
    if (place != 0 && place != 1) {
        write(p::kIndoor, 1);
    }
    const int32_t hertz = read(p::kFlickerFrequency);
    // 0 selects 50 Hz and anything else selects 60 Hz; an out-of-range value is written back as 1.
    ui::CheckRadioButton(dialog, c::kHz50, c::kHz60, hertz == 0 ? c::kHz50 : c::kHz60);
    if (hertz != 0 && hertz != 1) {
        write(p::kFlickerFrequency, 1);
    }
    showCheck(dialog, c::kLowLight, p::kLowLight);
    showCheck(dialog, c::kBacklight, p::kBacklight);
    showCheck(dialog, c::kMonochrome, p::kMonochrome);

    const int32_t led = read(p::kAuxLed);
    const bool shown = led != 0;
    for (int32_t id : {c::kLedGroup, c::kLedOff, c::kLedOn, c::kLedAuto}) {
        ui::ShowWindow(ui::GetDlgItem(dialog, id), shown ? ui::SW_SHOW : ui::SW_HIDE);
    }
    if (shown) {
        // LED 0 hides the group, and 1 to 3 select Off, On or Auto. Any other nonzero value, such
        // as 7, selects Off and writes 1. The mapping relies on the three radio ids being
        // consecutive.
        const int32_t mode = led >= 1 && led <= 3 ? led : 1;
        ui::CheckRadioButton(dialog, c::kLedOff, c::kLedAuto, c::kLedOff + (mode - 1));
        if (mode != led) {
            write(p::kAuxLed, 1);
        }
    }
}

void SettingsPage::command(ui::HWND dialog, int32_t id) {
    // For plain buttons this state is not used.
    const int32_t state = checked(dialog, id) ? 1 : 0;
    switch (id) {
    case c::kMirror:
        write(p::kMirror, state);
        break;
    case c::kFlip:
        write(p::kFlip, state);
        break;
    case c::kLowLight:
        write(p::kLowLight, state);
        break;
    case c::kBacklight:
        write(p::kBacklight, state);
        break;
    case c::kMonochrome:
        write(p::kMonochrome, state);
        break;
    case c::kBandwidthAuto:
        if (state != 0) {
            write(p::kBandwidthAuto, 1);
            // Turning auto on forces the bandwidth to 8, the row's maximum. Turning it off resends
            // the cached bandwidth, which is the last value the device accepted.
            write(p::kBandwidth, 8);
        } else {
            write(p::kBandwidthAuto, 0);
            write(p::kBandwidth, cache_[p::kBandwidth]);
        }
        // Re-reads the mode and the bandwidth, and enables or disables the trackbar to match.
        showBandwidth(dialog);
        break;
    case c::kExposureAuto:
        write(p::kExposureAuto, state);
        showTrackbar(dialog, *trackbar(c::kExposure));
        break;
    case c::kWhiteBalanceAuto:
        write(p::kWhiteBalanceAuto, state);
        showColourGains(dialog);
        break;
    case c::kIndoor:
    case c::kOutdoor:
        // Both radios of a pair send commands; only the one now checked acts.
        if (state != 0) {
            showPlace(dialog, id == c::kIndoor);
            write(p::kIndoor, id == c::kIndoor ? 1 : 0);
        }
        break;
    case c::kHz50:
    case c::kHz60:
        if (state != 0) {
            ui::CheckRadioButton(dialog, c::kHz50, c::kHz60, id);
            write(p::kFlickerFrequency, id == c::kHz50 ? 0 : 1);
        }
        break;
    case c::kLedOff:
    case c::kLedOn:
    case c::kLedAuto:
        if (state != 0) {
            ui::CheckRadioButton(dialog, c::kLedOff, c::kLedAuto, id);
            // Off, On and Auto map to 1, 2 and 3.
            write(p::kAuxLed, 1 + (id - c::kLedOff));
        }
        break;
    case c::kReset:
        // Reloading defaults or loading saved settings can change any property, so every control
        // is read again; saving changes none, so nothing is re-read.
        write(p::kReloadDefaults, 0);
        readAll(dialog);
        break;
    case c::kSave:
        write(p::kSaveSettings, 0);
        break;
    case c::kRestore:
        write(p::kLoadSettings, 0);
        readAll(dialog);
        break;
    default:
        break;
    }
}

void SettingsPage::scroll(ui::HWND dialog, uint32_t code, ui::HWND trackbarWindow) {
    // Scroll messages with no trackbar window, or from a control that is not a trackbar, are
    // ignored.
    const TrackbarControl* control = trackbarWindow != nullptr ? trackbar(ui::GetDlgCtrlID(trackbarWindow)) : nullptr;
    if (control == nullptr) {
        return;
    }
    const auto position = static_cast<int32_t>(ui::SendDlgItemMessage(dialog, control->id, ui::TBM_GETPOS, 0, 0));
    // For example, exposure position 6 gives 60000.
    const int32_t value = position * control->scale;
    // Messages for a value already cached send nothing.
    if (value == cache_[control->property]) {
        return;
    }
    // For release-only rows, a drag only updates the Position text. The message sent when the
    // thumb is let go then differs from the cache and is sent.
    if (control->sentOnRelease && code == ui::TB_THUMBTRACK) {
        if (control->text == ValueText::Position) {
            ui::SetDlgItemTextA(dialog, control->textId, valueText(*control, value, position).c_str());
        }
        return;
    }
    // With automatic bandwidth, moves are not sent.
    if (control->id == c::kBandwidth && checked(dialog, c::kBandwidthAuto)) {
        return;
    }
    write(control->property, value);
    // The value is recorded even when the write fails, so a later message for the same position is
    // ignored.
    cache_[control->property] = value;
    ui::SetDlgItemTextA(dialog, control->textId, valueText(*control, value, position).c_str());
    if (control->id == c::kBandwidth) {
        // The bandwidth is read back so the trackbar shows the value the device holds.
        showTrackbar(dialog, *control);
    }
}

}  // namespace vxprop
