/*
 * Answers check and trackbar messages from a ControlState alone. The kind is chosen once from the
 * class name, and handleControlMessage dispatches on it to the button or trackbar handler. Each
 * handler returns nullopt for messages it does not own, so those messages reach the window's
 * procedure. The range setters keep rangeMin <= position <= rangeMax after every change.
 */
#include "ui/control_state.h"

#include <algorithm>

#include "ui/controls.h"
#include "ui/window_messages.h"

namespace ui {
namespace {

// Only the four check and radio kinds hold a check, so push buttons and group boxes report
// unchecked and ignore BM_SETCHECK.
bool hasCheckState(uint32_t style) {
    switch (style & BS_TYPEMASK) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            return true;
        default:
            return false;
    }
}

std::optional<intptr_t> buttonMessage(ControlState& state, uint32_t style, uint32_t message, uintptr_t wParam) {
    switch (message) {
        case BM_GETCHECK:
            return hasCheckState(style) ? state.check : BST_UNCHECKED;
        case BM_SETCHECK:
            if (hasCheckState(style)) {
                state.check = wParam != 0 ? BST_CHECKED : BST_UNCHECKED;
            }
            return 0;
        default:
            return std::nullopt;
    }
}

// Raising the minimum past the maximum drags the maximum up with it: from range 0..100 with
// position 0, setting the minimum to 150 gives 150..150 and position 150.
void setRangeMin(ControlState& state, int32_t value) {
    state.rangeMin = value;
    state.rangeMax = std::max(state.rangeMax, value);
    state.position = std::clamp(state.position, state.rangeMin, state.rangeMax);
}

void setRangeMax(ControlState& state, int32_t value) {
    state.rangeMax = value;
    state.rangeMin = std::min(state.rangeMin, value);
    state.position = std::clamp(state.position, state.rangeMin, state.rangeMax);
}

std::optional<intptr_t> trackbarMessage(ControlState& state, uint32_t message, intptr_t lParam) {
    // Truncated to 32 bits; only the set messages read it.
    const auto value = static_cast<int32_t>(lParam);
    switch (message) {
        case TBM_GETPOS:
            return state.position;
        case TBM_GETRANGEMIN:
            return state.rangeMin;
        case TBM_GETRANGEMAX:
            return state.rangeMax;
        case TBM_SETPOS:
            state.position = std::clamp(value, state.rangeMin, state.rangeMax);
            return 0;
        case TBM_SETRANGEMIN:
            setRangeMin(state, value);
            return 0;
        case TBM_SETRANGEMAX:
            setRangeMax(state, value);
            return 0;
        case TBM_SETRANGE:
            // The minimum is set before the maximum, so min 50 and max 10 on the default range
            // first gives 50..100, then the lower maximum pulls the minimum down too, ending at
            // 10..10. Each word is sign-extended, so 0xFFFF means -1.
            setRangeMin(state, static_cast<int16_t>(LOWORD(lParam)));
            setRangeMax(state, static_cast<int16_t>(HIWORD(lParam)));
            return 0;
        default:
            return std::nullopt;
    }
}

}  // namespace

ControlState controlStateForClass(std::string_view className) {
    ControlState state;
    if (isClassName(className, WC_BUTTON)) {
        state.kind = ControlKind::Button;
    } else if (isClassName(className, TRACKBAR_CLASS)) {
        state.kind = ControlKind::Trackbar;
    }
    return state;
}

std::optional<intptr_t> handleControlMessage(ControlState& state, uint32_t style, uint32_t message,
                                             uintptr_t wParam, intptr_t lParam) {
    switch (state.kind) {
        case ControlKind::Button:
            return buttonMessage(state, style, message, wParam);
        case ControlKind::Trackbar:
            return trackbarMessage(state, message, lParam);
        case ControlKind::None:
            break;
    }
    return std::nullopt;
}

}  // namespace ui
