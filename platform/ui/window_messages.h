#pragma once

#include <cstdint>

// The window messages the model sends or understands, and the helpers that pack two 16-bit
// halves into a message parameter and take them apart again.
namespace ui {

inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_NCDESTROY = 0x0082;
inline constexpr uint32_t WM_INITDIALOG = 0x0110;
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_HSCROLL = 0x0114;
inline constexpr uint32_t WM_VSCROLL = 0x0115;
inline constexpr uint32_t WM_USER = 0x0400;

// `low` in the low 16 bits, `high` in the next 16 (each cut to 16 bits).
constexpr int32_t MAKELONG(int32_t low, int32_t high) {
    return static_cast<int32_t>((static_cast<uint32_t>(low) & 0xFFFFu) |
                                ((static_cast<uint32_t>(high) & 0xFFFFu) << 16));
}
constexpr uintptr_t MAKEWPARAM(int32_t low, int32_t high) {
    return static_cast<uint32_t>(MAKELONG(low, high));
}
constexpr intptr_t MAKELPARAM(int32_t low, int32_t high) { return MAKELONG(low, high); }

template <typename T>
constexpr uint16_t LOWORD(T value) {
    return static_cast<uint16_t>(static_cast<uint64_t>(value) & 0xFFFFu);
}
template <typename T>
constexpr uint16_t HIWORD(T value) {
    return static_cast<uint16_t>((static_cast<uint64_t>(value) >> 16) & 0xFFFFu);
}

}  // namespace ui
