#pragma once

#include <cstdint>
#include <string_view>

// The built-in control classes of the window model: their class names, styles, the messages
// the model answers for them and the notifications they send their dialog.
namespace ui {

// Class names compare without regard to case, as the platform's do.
inline constexpr std::string_view WC_DIALOG = "#32770";
inline constexpr std::string_view WC_BUTTON = "BUTTON";
inline constexpr std::string_view WC_STATIC = "STATIC";
inline constexpr std::string_view WC_EDIT = "EDIT";
inline constexpr std::string_view WC_COMBOBOX = "COMBOBOX";
inline constexpr std::string_view WC_LISTBOX = "LISTBOX";
inline constexpr std::string_view TRACKBAR_CLASS = "msctls_trackbar32";

constexpr bool isClassName(std::string_view name, std::string_view className) {
    if (name.size() != className.size()) {
        return false;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(name[i]) != lower(className[i])) {
            return false;
        }
    }
    return true;
}

// Button styles: the low four bits choose the kind of button.
inline constexpr uint32_t BS_PUSHBUTTON = 0;
inline constexpr uint32_t BS_DEFPUSHBUTTON = 1;
inline constexpr uint32_t BS_CHECKBOX = 2;
inline constexpr uint32_t BS_AUTOCHECKBOX = 3;
inline constexpr uint32_t BS_RADIOBUTTON = 4;
inline constexpr uint32_t BS_GROUPBOX = 7;
inline constexpr uint32_t BS_AUTORADIOBUTTON = 9;
inline constexpr uint32_t BS_TYPEMASK = 0xF;

inline constexpr uint32_t BM_GETCHECK = 0x00F0;
inline constexpr uint32_t BM_SETCHECK = 0x00F1;
inline constexpr uint32_t BST_UNCHECKED = 0;
inline constexpr uint32_t BST_CHECKED = 1;
inline constexpr uint32_t BN_CLICKED = 0;

// Trackbars: a position inside a range, 0..100 and 0 when created.
inline constexpr uint32_t TBS_VERT = 0x0002;
inline constexpr uint32_t TBM_GETPOS = 0x0400;
inline constexpr uint32_t TBM_GETRANGEMIN = 0x0401;
inline constexpr uint32_t TBM_GETRANGEMAX = 0x0402;
inline constexpr uint32_t TBM_SETPOS = 0x0405;
inline constexpr uint32_t TBM_SETRANGE = 0x0406;
inline constexpr uint32_t TBM_SETRANGEMIN = 0x0407;
inline constexpr uint32_t TBM_SETRANGEMAX = 0x0408;
inline constexpr uint32_t TB_THUMBPOSITION = 4;
inline constexpr uint32_t TB_THUMBTRACK = 5;
inline constexpr uint32_t TB_ENDTRACK = 8;

}  // namespace ui
