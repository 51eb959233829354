/*
 * Builds dialogs from a DialogTemplate as windows of the model and reaches their controls by id.
 * CreateDialogIndirectParamA validates the template and creates the dialog window. It then creates
 * each control as a child at a rectangle mapped from dialog units, and only after that sends
 * WM_INITDIALOG, so the procedure can already find every control. The id helpers walk the dialog's
 * direct children through GetWindow and take the first child with a matching control id.
 * CheckRadioButton instead touches every child in its id range.
 */
#include "ui/dialog.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace ui {
namespace {

constexpr std::array<std::string_view, 6> kControlClasses = {WC_BUTTON, WC_STATIC,   WC_EDIT,
                                                             WC_COMBOBOX, WC_LISTBOX, TRACKBAR_CLASS};

bool knownControlClass(std::string_view name) {
    return std::any_of(kControlClasses.begin(), kControlClasses.end(),
                       [&](std::string_view known) { return isClassName(name, known); });
}

bool validTemplate(const DialogTemplate& dialog) {
    // The dialog needs a positive size, while a control may be zero wide or tall; only negative
    // control sizes are rejected.
    if (dialog.cx <= 0 || dialog.cy <= 0) {
        return false;
    }
    return std::all_of(dialog.controls.begin(), dialog.controls.end(), [](const DialogControl& c) {
        return c.cx >= 0 && c.cy >= 0 && knownControlClass(c.className);
    });
}

bool isDialog(HWND window) {
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    return isClassName(name, WC_DIALOG);
}

// Width and height are mapped on their own and added to the mapped origin, so the far edge can
// differ from mapping y + cy: y 20 and cy 14 give top floor(260/8) = 32 and bottom 32 +
// floor(182/8) = 54, where mapping 34 would give 55.
RECT controlRect(const DialogControl& c) {
    const int32_t left = dialogUnitsToPixelsX(c.x);
    const int32_t top = dialogUnitsToPixelsY(c.y);
    return RECT{left, top, left + dialogUnitsToPixelsX(c.cx), top + dialogUnitsToPixelsY(c.cy)};
}

HWND firstTabStop(HWND dialog) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        const auto style = static_cast<uint32_t>(GetWindowLong(child, GWL_STYLE));
        if ((style & WS_TABSTOP) != 0 && (style & WS_DISABLED) == 0) {
            return child;
        }
    }
    return nullptr;
}

}  // namespace

HWND CreateDialogIndirectParamA(const DialogTemplate& dialog, HWND parent, DLGPROC proc, intptr_t param) {
    if (!validTemplate(dialog)) {
        return nullptr;
    }
    const bool child = (dialog.style & WS_CHILD) != 0;
    // A child dialog needs a parent, and any parent given must still be a live window; a top-level
    // dialog may have none.
    if ((child && parent == nullptr) || (parent != nullptr && !IsWindow(parent))) {
        return nullptr;
    }
    WindowCreateInfo info;
    info.parent = child ? parent : nullptr;
    info.owner = child ? nullptr : parent;
    info.className = std::string(WC_DIALOG);
    info.text = dialog.title;
    info.style = dialog.style;
    info.rect = RECT{0, 0, dialogUnitsToPixelsX(dialog.cx), dialogUnitsToPixelsY(dialog.cy)};
    info.id = dialog.id;
    info.proc = proc;
    HWND window = CreateWindowModel(info);
    if (window == nullptr) {
        return nullptr;
    }
    // Each control is forced to WS_CHILD; if one cannot be created, the half-built dialog is
    // destroyed and null returned, so no caller gets a dialog that lacks controls.
    for (const DialogControl& c : dialog.controls) {
        WindowCreateInfo control;
        control.parent = window;
        control.className = c.className;
        control.text = c.text;
        control.style = c.style | WS_CHILD;
        control.rect = controlRect(c);
        control.id = c.id;
        if (CreateWindowModel(control) == nullptr) {
            DestroyWindow(window);
            return nullptr;
        }
    }
    // A nonzero reply asks for the default focus; zero leaves focus to the procedure.
    if (SendMessage(window, WM_INITDIALOG, 0, param) != 0) {
        if (HWND focus = firstTabStop(window); focus != nullptr) {
            SetFocus(focus);
        }
    }
    // The procedure may destroy the dialog while handling WM_INITDIALOG, so the handle is checked
    // again before it is returned.
    return IsWindow(window) ? window : nullptr;
}

bool MapDialogRect(HWND dialog, RECT* rect) {
    if (rect == nullptr || !isDialog(dialog)) {
        return false;
    }
    *rect = dialogUnitsToPixels(*rect);
    return true;
}

HWND GetDlgItem(HWND dialog, int32_t id) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (GetDlgCtrlID(child) == id) {
            return child;
        }
    }
    return nullptr;
}

bool SetDlgItemTextA(HWND dialog, int32_t id, const char* text) { return SetWindowTextA(GetDlgItem(dialog, id), text); }

int GetDlgItemTextA(HWND dialog, int32_t id, char* buffer, int size) {
    HWND item = GetDlgItem(dialog, id);
    if (item == nullptr) {
        if (buffer != nullptr && size > 0) {
            buffer[0] = '\0';
        }
        return 0;
    }
    return GetWindowTextA(item, buffer, size);
}

intptr_t SendDlgItemMessage(HWND dialog, int32_t id, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return SendMessage(GetDlgItem(dialog, id), message, wParam, lParam);
}

bool CheckDlgButton(HWND dialog, int32_t id, uint32_t check) {
    HWND item = GetDlgItem(dialog, id);
    if (item == nullptr) {
        return false;
    }
    SendMessage(item, BM_SETCHECK, check, 0);
    return true;
}

uint32_t IsDlgButtonChecked(HWND dialog, int32_t id) {
    return static_cast<uint32_t>(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

// Every child whose id is in [first, last] gets BM_SETCHECK, whatever its class, and a check
// outside the range clears them all: first 100, last 102 and check 101 clear 100 and 102 and set
// 101.
bool CheckRadioButton(HWND dialog, int32_t first, int32_t last, int32_t check) {
    if (!IsWindow(dialog)) {
        return false;
    }
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        const int32_t id = GetDlgCtrlID(child);
        if (id >= first && id <= last) {
            SendMessage(child, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    }
    return true;
}

}  // namespace ui
