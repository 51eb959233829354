/*
 * Acts as a user at a dialog of the model: clicks on buttons, drags and releases of a trackbar
 * thumb, and a text listing of the controls. Each action finds its control with GetDlgItem and
 * checks the control's own visibility, enabled state and class. It changes the control's state
 * with the control's own messages first and only then sends the dialog the notification, so the
 * procedure reads the new state. describe and the toString overloads only read.
 */
#include "ui/dialog_user.h"

#include <vector>

#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/window_messages.h"

namespace ui::user {
namespace {

std::string className(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string text(HWND window) {
    // Room for the reported length plus the terminator, then cut to the count actually copied, so
    // the string holds no trailing null.
    std::string value(static_cast<size_t>(GetWindowTextLengthA(window)) + 1, '\0');
    value.resize(static_cast<size_t>(GetWindowTextA(window, value.data(), static_cast<int>(value.size()))));
    return value;
}

uint32_t style(HWND window) { return static_cast<uint32_t>(GetWindowLong(window, GWL_STYLE)); }

bool usable(HWND control) {
    return control != nullptr && (style(control) & WS_VISIBLE) != 0 && IsWindowEnabled(control);
}

std::vector<HWND> children(HWND dialog) {
    std::vector<HWND> result;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        result.push_back(child);
    }
    return result;
}

bool isAutoRadio(HWND window) {
    return isClassName(className(window), WC_BUTTON) && (style(window) & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
}

// The group runs from the nearest control at or before the button that has WS_GROUP (or the first
// child) up to, not including, the next WS_GROUP control after it. With children A (WS_GROUP), B,
// C, D (WS_GROUP), clicking C covers A to C. Only auto radio buttons in that span are cleared, and
// the button is checked last.
void checkInGroup(HWND dialog, HWND button) {
    const std::vector<HWND> controls = children(dialog);
    size_t at = 0;
    while (at < controls.size() && controls[at] != button) {
        ++at;
    }
    size_t first = at;
    while (first > 0 && (style(controls[first]) & WS_GROUP) == 0) {
        --first;
    }
    size_t end = at + 1;
    while (end < controls.size() && (style(controls[end]) & WS_GROUP) == 0) {
        ++end;
    }
    for (size_t i = first; i < end; ++i) {
        if (controls[i] != button && isAutoRadio(controls[i])) {
            SendMessage(controls[i], BM_SETCHECK, BST_UNCHECKED, 0);
        }
    }
    SendMessage(button, BM_SETCHECK, BST_CHECKED, 0);
}

HWND usableTrackbar(HWND dialog, int32_t id) {
    HWND trackbar = GetDlgItem(dialog, id);
    return usable(trackbar) && isClassName(className(trackbar), TRACKBAR_CLASS) ? trackbar : nullptr;
}

// TBS_VERT trackbars report through WM_VSCROLL and all others through WM_HSCROLL; drag and release
// both use this, so one thumb's messages never mix orientations.
uint32_t scrollMessage(HWND trackbar) { return (style(trackbar) & TBS_VERT) != 0 ? WM_VSCROLL : WM_HSCROLL; }

intptr_t asParam(HWND window) { return reinterpret_cast<intptr_t>(window); }

}  // namespace

bool click(HWND dialog, int32_t id) {
    HWND button = GetDlgItem(dialog, id);
    if (!usable(button) || !isClassName(className(button), WC_BUTTON)) {
        return false;
    }
    // Only auto check boxes and auto radio buttons change state here; push buttons and manual
    // check or radio boxes fall to default and just notify, leaving any checking to the procedure.
    switch (style(button) & BS_TYPEMASK) {
        case BS_GROUPBOX:
            return false;
        case BS_AUTOCHECKBOX:
            SendMessage(button, BM_SETCHECK,
                        SendMessage(button, BM_GETCHECK, 0, 0) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
            break;
        case BS_AUTORADIOBUTTON:
            checkInGroup(dialog, button);
            break;
        default:
            break;
    }
    // Focus moves before WM_COMMAND, so the procedure sees the clicked button focused.
    SetFocus(button);
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, static_cast<int32_t>(BN_CLICKED)), asParam(button));
    return true;
}

bool drag(HWND dialog, int32_t id, int32_t position) {
    HWND trackbar = usableTrackbar(dialog, id);
    if (trackbar == nullptr) {
        return false;
    }
    // wParam 1 asks for a redraw; the position is read back, so the notification carries what the
    // trackbar holds after the set rather than the requested value.
    SendMessage(trackbar, TBM_SETPOS, 1, position);
    const auto clamped = static_cast<int32_t>(SendMessage(trackbar, TBM_GETPOS, 0, 0));
    SendMessage(dialog, scrollMessage(trackbar), MAKEWPARAM(static_cast<int32_t>(TB_THUMBTRACK), clamped),
                asParam(trackbar));
    return true;
}

bool release(HWND dialog, int32_t id) {
    HWND trackbar = usableTrackbar(dialog, id);
    if (trackbar == nullptr) {
        return false;
    }
    const auto position = static_cast<int32_t>(SendMessage(trackbar, TBM_GETPOS, 0, 0));
    const uint32_t message = scrollMessage(trackbar);
    // Position first, then end of tracking; the end message carries 0 in its high word.
    SendMessage(dialog, message, MAKEWPARAM(static_cast<int32_t>(TB_THUMBPOSITION), position), asParam(trackbar));
    SendMessage(dialog, message, MAKEWPARAM(static_cast<int32_t>(TB_ENDTRACK), 0), asParam(trackbar));
    return true;
}

std::vector<ControlDescription> describe(HWND dialog) {
    std::vector<ControlDescription> result;
    for (HWND control : children(dialog)) {
        ControlDescription d;
        d.id = GetDlgCtrlID(control);
        d.className = className(control);
        d.text = text(control);
        d.visible = (style(control) & WS_VISIBLE) != 0;
        d.enabled = IsWindowEnabled(control);
        // Only check boxes and radio buttons get a check state and only trackbars a range and
        // position; other controls leave those optionals empty, which decides what toString
        // prints.
        if (isClassName(d.className, WC_BUTTON)) {
            switch (style(control) & BS_TYPEMASK) {
                case BS_CHECKBOX:
                case BS_AUTOCHECKBOX:
                case BS_RADIOBUTTON:
                case BS_AUTORADIOBUTTON:
                    d.check = static_cast<uint32_t>(SendMessage(control, BM_GETCHECK, 0, 0));
                    break;
                default:
                    break;
            }
        } else if (isClassName(d.className, TRACKBAR_CLASS)) {
            d.rangeMin = static_cast<int32_t>(SendMessage(control, TBM_GETRANGEMIN, 0, 0));
            d.rangeMax = static_cast<int32_t>(SendMessage(control, TBM_GETRANGEMAX, 0, 0));
            d.position = static_cast<int32_t>(SendMessage(control, TBM_GETPOS, 0, 0));
        }
        result.push_back(std::move(d));
    }
    return result;
}

std::string toString(const ControlDescription& control) {
    std::string line = std::to_string(control.id) + " " + control.className + " \"" + control.text + "\"";
    line += control.visible ? " visible" : " hidden";
    line += control.enabled ? " enabled" : " disabled";
    // Any check value other than BST_CHECKED, an indeterminate one included, prints as unchecked.
    if (control.check) {
        line += *control.check == BST_CHECKED ? " checked" : " unchecked";
    }
    if (control.position) {
        line += " range " + std::to_string(control.rangeMin.value_or(0)) + ".." +
                std::to_string(control.rangeMax.value_or(0)) + " pos " + std::to_string(*control.position);
    }
    return line;
}

std::string toString(const std::vector<ControlDescription>& controls) {
    std::string listing;
    for (const ControlDescription& control : controls) {
        listing += toString(control);
        listing += '\n';
    }
    return listing;
}

}  // namespace ui::user
