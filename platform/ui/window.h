#pragma once

#include <cstdint>

// Window handles as the layer's callers hold them: opaque, never reused while the process
// lives, so that a stale handle is detectable.
namespace ui {

struct WindowTag;
using HWND = WindowTag*;

inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;

}  // namespace ui
