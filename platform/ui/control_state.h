#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// What a built-in control keeps besides the window data (a button's check state, a
// trackbar's range and position), and the messages that read or change it. Pure data: the
// window model calls these under its lock and never calls out from them.
namespace ui {

enum class ControlKind { None, Button, Trackbar };

struct ControlState {
    ControlKind kind = ControlKind::None;
    uint32_t check = 0;  // BST_UNCHECKED or BST_CHECKED
    int32_t rangeMin = 0;
    int32_t rangeMax = 100;
    int32_t position = 0;  // always within [rangeMin, rangeMax]
};

// The state a new window of this class starts with (kind None for classes with no state).
ControlState controlStateForClass(std::string_view className);

// The result of a message the control answers itself; nullopt for any other message (it
// goes to the window's procedure).
//   Buttons: BM_GETCHECK, BM_SETCHECK (wParam nonzero checks; push buttons and group boxes
//   have no check state and ignore it).
//   Trackbars: TBM_GETPOS, TBM_SETPOS (lParam), TBM_GETRANGEMIN/MAX, TBM_SETRANGEMIN/MAX
//   (lParam), TBM_SETRANGE (lParam: MAKELONG(min, max), each a signed 16-bit value). A bound
//   set past the other one moves the other one to it (so TBM_SETRANGE with min above max
//   gives the range [max, max]); the position is clamped into the range on every change.
std::optional<intptr_t> handleControlMessage(ControlState& state, uint32_t style, uint32_t message,
                                             uintptr_t wParam, intptr_t lParam);

}  // namespace ui
