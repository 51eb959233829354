#pragma once

#include <cstdint>

#include "ui/controls.h"
#include "ui/dialog_template.h"
#include "ui/window.h"
#include "ui/window_messages.h"

// Dialogs built from a template in the window model, and the functions that reach a dialog's
// controls by their id.
namespace ui {

// Builds the dialog (class "#32770", the template's title and style; a child of `parent`
// when the style has WS_CHILD, else a top-level window owned by `parent`, null standing for
// the desktop) at 0,0 with the template's size in pixels, then its controls in template order
// at their pixel rectangles (x, y, cx and cy each mapped on its own), then sends
// WM_INITDIALOG (wParam 0, lParam `param`) to `proc`. When that returns nonzero the focus
// goes to the first enabled control with WS_TABSTOP.
// Null when the template is invalid (no size, a control of no size or of a class the model
// does not know: BUTTON, STATIC, EDIT, COMBOBOX, LISTBOX, msctls_trackbar32), when a child
// dialog has no live parent, a given parent is dead, or the dialog was destroyed while it
// initialised.
HWND CreateDialogIndirectParamA(const DialogTemplate& dialog, HWND parent, DLGPROC proc, intptr_t param);

// Dialog units to pixels for this dialog's font; false for a window that is not a dialog.
bool MapDialogRect(HWND dialog, RECT* rect);

// The first child of `dialog` with that control id, null when there is none.
HWND GetDlgItem(HWND dialog, int32_t id);
bool SetDlgItemTextA(HWND dialog, int32_t id, const char* text);
int GetDlgItemTextA(HWND dialog, int32_t id, char* buffer, int size);
intptr_t SendDlgItemMessage(HWND dialog, int32_t id, uint32_t message, uintptr_t wParam, intptr_t lParam);

// BM_SETCHECK / BM_GETCHECK through the control's id; false when there is no such control.
bool CheckDlgButton(HWND dialog, int32_t id, uint32_t check);
uint32_t IsDlgButtonChecked(HWND dialog, int32_t id);
// Checks `check` and clears every other control whose id is in [first, last].
bool CheckRadioButton(HWND dialog, int32_t first, int32_t last, int32_t check);

}  // namespace ui
