#pragma once

#include <cstdint>
#include <optional>

// Windows as the layer's callers see them: opaque handles to a model of windows that keeps,
// for each, its parent, style, position and a queue of posted messages. There is no screen;
// a real backend can mirror the model later. Handles are never reused while the process
// lives, so a stale handle is detected rather than taken for another window.
namespace ui {

struct WindowTag;
using HWND = WindowTag*;

inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000;

inline constexpr int32_t GWL_STYLE = -16;

struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct MSG {
    HWND window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

// A top-level window (null parent) or a child window.
HWND CreateWindowModel(HWND parent, uint32_t style, const RECT& rect);
// Destroys the window and its children; false for a handle that is not a live window.
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);
HWND GetParent(HWND window);

// GWL_STYLE only; 0 for a dead window or another index.
int32_t GetWindowLong(HWND window, int32_t index);
// The former value; 0 (and nothing changes) for a dead window or another index.
int32_t SetWindowLong(HWND window, int32_t index, int32_t value);
bool MoveWindow(HWND window, const RECT& rect);
bool GetWindowRect(HWND window, RECT* rect);

// Queues a message for the window; false for a dead window.
bool PostMessage(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The oldest message queued for `window` (any window when null), removed from the queue.
std::optional<MSG> PeekMessage(HWND window);

}  // namespace ui
