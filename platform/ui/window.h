#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Windows as the layer's callers see them: opaque handles to a model of windows that keeps,
// for each, its parent (or owner), style, position, class name, control id, text, window
// procedure, user data, the state of a built-in control, and a queue of posted messages.
// There is no screen; a real backend can mirror the model later. Handles are never reused
// while the process lives, so a stale handle is detected rather than taken for another
// window.
//
// Rectangles are kept as given, in the parent's client coordinates (a top-level window's in
// the desktop's); a window has no frame, so its client area is its rectangle moved to 0,0.
// Visibility is the WS_VISIBLE style bit and being disabled the WS_DISABLED bit: changing
// either through the style or through ShowWindow / EnableWindow is the same change.
//
// One UI thread uses the model at a time. The model's lock is never held while a window
// procedure runs, so a procedure may call back into the model, destroy windows included.
namespace ui {

struct WindowTag;
using HWND = WindowTag*;

inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000;
inline constexpr uint32_t WS_POPUP = 0x80000000;
inline constexpr uint32_t WS_DISABLED = 0x08000000;
inline constexpr uint32_t WS_GROUP = 0x00020000;
inline constexpr uint32_t WS_TABSTOP = 0x00010000;

inline constexpr int32_t GWL_STYLE = -16;
inline constexpr int32_t GWLP_ID = -12;
inline constexpr int32_t GWLP_USERDATA = -21;

inline constexpr int32_t SW_HIDE = 0;
inline constexpr int32_t SW_SHOWNORMAL = 1;
inline constexpr int32_t SW_SHOW = 5;

inline constexpr uint32_t GW_HWNDNEXT = 2;
inline constexpr uint32_t GW_HWNDPREV = 3;
inline constexpr uint32_t GW_OWNER = 4;
inline constexpr uint32_t GW_CHILD = 5;

struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    bool operator==(const RECT&) const = default;
};

struct MSG {
    HWND window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

// A window procedure (a dialog's included): what it returns is what SendMessage returns.
using DLGPROC = intptr_t (*)(HWND window, uint32_t msg, uintptr_t wParam, intptr_t lParam);
using WNDPROC = DLGPROC;

struct WindowCreateInfo {
    HWND parent = nullptr;  // null: a top-level window
    HWND owner = nullptr;   // a top-level window's owner: it is destroyed with its owner
    std::string className;  // "" for a plain window
    std::string text;       // ANSI bytes
    uint32_t style = 0;
    RECT rect{};
    int32_t id = 0;  // a child's control id
    DLGPROC proc = nullptr;
};

// A top-level window (null parent) or a child window; null when the parent or owner is not a
// live window.
HWND CreateWindowModel(const WindowCreateInfo& info);
HWND CreateWindowModel(HWND parent, uint32_t style, const RECT& rect);
// Destroys the window, its children and the windows it owns; false for a handle that is not
// a live window (or one already being destroyed). Before any handle dies, each of those
// windows' procedures gets WM_DESTROY, parents before children, then WM_NCDESTROY, children
// before parents.
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);
HWND GetParent(HWND window);
// GW_CHILD: the first child; GW_HWNDNEXT / GW_HWNDPREV: the next / previous window with the
// same parent; GW_OWNER: the owner. Children are ordered as they were created. Null when
// there is none.
HWND GetWindow(HWND window, uint32_t command);

// The class name into `buffer` (cut to fit, terminated); the bytes written before the
// terminator, 0 for a dead window.
int GetClassNameA(HWND window, char* buffer, int size);
int32_t GetDlgCtrlID(HWND window);

bool SetWindowTextA(HWND window, const char* text);
// The text into `buffer` (at most size - 1 bytes, terminated); the bytes written before the
// terminator, 0 for a dead window.
int GetWindowTextA(HWND window, char* buffer, int size);
int GetWindowTextLengthA(HWND window);

// The former state: true when the window was disabled. Disabling the focus takes it away.
bool EnableWindow(HWND window, bool enable);
bool IsWindowEnabled(HWND window);
// SW_HIDE hides the window, any other command shows it; true when it was visible before.
// Hiding the focus takes it away.
bool ShowWindow(HWND window, int32_t command);
// True when the window and all its ancestors have WS_VISIBLE.
bool IsWindowVisible(HWND window);
// The former focus. A dead or disabled window does not take the focus (null is returned and
// nothing changes); null clears it.
HWND SetFocus(HWND window);
HWND GetFocus();

// GWL_STYLE only; 0 for a dead window or another index.
int32_t GetWindowLong(HWND window, int32_t index);
// The former value; 0 (and nothing changes) for a dead window or another index.
int32_t SetWindowLong(HWND window, int32_t index, int32_t value);
// GWL_STYLE, GWLP_ID or GWLP_USERDATA (a value the window's owner keeps, 0 when created); 0
// for a dead window or another index. Set returns the former value.
intptr_t GetWindowLongPtr(HWND window, int32_t index);
intptr_t SetWindowLongPtr(HWND window, int32_t index, intptr_t value);
bool MoveWindow(HWND window, const RECT& rect);
bool GetWindowRect(HWND window, RECT* rect);
// {0, 0, width, height}.
bool GetClientRect(HWND window, RECT* rect);

// Synchronous: a message a built-in control answers (see control_state.h) is answered by the
// model; any other goes to the window's procedure, whose result is returned (0 without one,
// and for a dead window).
intptr_t SendMessage(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Queues a message for the window; false for a dead window.
bool PostMessage(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The oldest message queued for `window` (any window when null), removed from the queue.
std::optional<MSG> PeekMessage(HWND window);

}  // namespace ui
