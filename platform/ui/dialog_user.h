#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/window.h"

// A user at a dialog, for tests and for a backend that turns real input into the model's:
// clicks on buttons, drags of a trackbar's thumb, and a listing of what the dialog shows.
// A control is looked at on its own (its WS_VISIBLE and enabled flags), not through the
// dialog's visibility, so a page can be driven before a frame shows it.
namespace ui::user {

// Clicks the button `id` of `dialog`. A hidden or disabled control, a group box, or a control
// that is not a button ignores it (false). An auto check box toggles; an auto radio button
// checks itself and clears the other auto radio buttons of its group (from the nearest
// control at or before it with WS_GROUP, or the first control, up to the next control with
// WS_GROUP, in template order). The button takes the focus, then the dialog's procedure gets
// WM_COMMAND(MAKEWPARAM(id, BN_CLICKED), the button).
bool click(HWND dialog, int32_t id);

// Drags the thumb of trackbar `id` to `position`: the position (clamped into the range) is set
// and the dialog gets WM_HSCROLL (WM_VSCROLL for TBS_VERT) with MAKEWPARAM(TB_THUMBTRACK,
// position) and the trackbar. False (nothing sent) for a hidden, disabled or missing trackbar.
bool drag(HWND dialog, int32_t id, int32_t position);
// Lets the thumb go: MAKEWPARAM(TB_THUMBPOSITION, position), then MAKEWPARAM(TB_ENDTRACK, 0).
bool release(HWND dialog, int32_t id);

struct ControlDescription {
    int32_t id = 0;
    std::string className;
    std::string text;
    bool visible = false;  // the control's own WS_VISIBLE
    bool enabled = false;
    std::optional<uint32_t> check;  // check boxes and radio buttons
    std::optional<int32_t> rangeMin;  // trackbars: range and position
    std::optional<int32_t> rangeMax;
    std::optional<int32_t> position;
};

// The dialog's controls in template order.
std::vector<ControlDescription> describe(HWND dialog);
// One line, e.g. `1002 msctls_trackbar32 "" visible enabled range -10..10 pos 3`.
std::string toString(const ControlDescription& control);
// One line a control.
std::string toString(const std::vector<ControlDescription>& controls);

}  // namespace ui::user
