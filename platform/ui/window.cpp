/*
 * Keeps an in-process model of windows: each window is a record in one map keyed by its handle
 * value, guarded by a single mutex and reached through model(). Each public function takes the
 * lock, looks the handle up with find, and answers from or edits that record, so a dead handle
 * yields null, 0 or false. SendMessage and DestroyWindow run window procedures: they copy what
 * they need under the lock, release it before calling out, and DestroyWindow relocks to finish.
 * Posted messages wait in one shared queue that PeekMessage drains and DestroyWindow purges.
 */
#include "ui/window.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "ui/control_state.h"
#include "ui/window_messages.h"

namespace ui {
namespace {

// The model's record of one window. destroying marks a window already taken by a DestroyWindow
// pass, so a procedure that destroys it again during WM_DESTROY gets false and it is not notified
// twice.
struct Window {
    HWND parent = nullptr;
    HWND owner = nullptr;
    uint32_t style = 0;
    RECT rect{};
    std::string className;
    std::string text;
    int32_t id = 0;
    DLGPROC proc = nullptr;
    intptr_t userData = 0;
    ControlState control;
    bool destroying = false;
};

struct WindowModel {
    std::mutex mutex;
    // Grows by 0x10 before each insert, so the first handle is 0x10010.
    uintptr_t next = 0x10000;  // handle values, never reused
    std::map<uintptr_t, Window> windows;  // in creation order, as handles only grow
    // Posted messages for all windows, oldest first.
    std::deque<MSG> messages;
    // Null when nothing has focus. It is cleared when the focused window is disabled, hidden or
    // destroyed.
    HWND focus = nullptr;
};

// A function-local static, so the model is built on first use and the language makes that
// initialisation thread-safe.
WindowModel& model() {
    static WindowModel instance;
    return instance;
}

uintptr_t key(HWND window) { return reinterpret_cast<uintptr_t>(window); }
HWND handle(uintptr_t value) { return reinterpret_cast<HWND>(value); }

// Null for any handle not in the map, including null and destroyed handles.
Window* find(WindowModel& m, HWND window) {
    auto it = m.windows.find(key(window));
    return it == m.windows.end() ? nullptr : &it->second;
}

// The window, its children and the windows it owns, all the way down, parents first.
std::vector<HWND> subtree(WindowModel& m, HWND window) {
    // Breadth-first: the vector grows while it is walked, and each new entry is scanned for its
    // own children and owned windows. An index is used rather than an iterator because push_back
    // may reallocate. For example, if A owns B and B has child C, the result is {A, B, C}.
    std::vector<HWND> windows{window};
    for (size_t i = 0; i < windows.size(); ++i) {
        for (const auto& [value, w] : m.windows) {
            if (w.parent == windows[i] || (w.owner == windows[i] && w.owner != nullptr)) {
                windows.push_back(handle(value));
            }
        }
    }
    return windows;
}

// Always terminates and copies at most size - 1 bytes; "Cancel" into a size of 4 writes "Can" and
// returns 3. A null buffer or a size of 0 or less writes nothing.
int copyOut(const std::string& text, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    const size_t count = std::min(text.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return static_cast<int>(count);
}

}  // namespace

HWND CreateWindowModel(const WindowCreateInfo& info) {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
    // Both handles are checked before anything changes, so a failed creation leaves the model
    // untouched.
    if ((info.parent != nullptr && find(m, info.parent) == nullptr) ||
        (info.owner != nullptr && find(m, info.owner) == nullptr)) {
        return nullptr;
    }
    Window w;
    w.parent = info.parent;
    // Only a top-level window keeps an owner; a child's owner is dropped. Ownership therefore
    // affects destruction and GW_OWNER only for top-level windows.
    w.owner = info.parent == nullptr ? info.owner : nullptr;
    w.style = info.style;
    w.rect = info.rect;
    w.className = info.className;
    w.text = info.text;
    w.id = info.id;
    w.proc = info.proc;
    // The built-in control's state is chosen from the class name once, at creation.
    w.control = controlStateForClass(info.className);
    // Handles only grow, so map order is creation order, which GetWindow's sibling and child order
    // relies on.
    m.next += 0x10;
    m.windows[m.next] = std::move(w);
    return handle(m.next);
}

// A window with no class name, text, id or procedure.
HWND CreateWindowModel(HWND parent, uint32_t style, const RECT& rect) {
    WindowCreateInfo info;
    info.parent = parent;
    info.style = style;
    info.rect = rect;
    return CreateWindowModel(info);
}

bool DestroyWindow(HWND window) {
    WindowModel& m = model();
    std::vector<std::pair<HWND, DLGPROC>> doomed;
    {
        std::lock_guard lock(m.mutex);
        Window* target = find(m, window);
        // Refusing a window that is already being destroyed keeps a recursive destroy from
        // repeating notifications.
        if (target == nullptr || target->destroying) {
            return false;
        }
        // find cannot fail here, because subtree lists only handles in the map and the lock is
        // still held.
        for (HWND h : subtree(m, window)) {
            Window* w = find(m, h);
            if (!w->destroying) {  // not already on its way out with another window
                w->destroying = true;
                doomed.emplace_back(h, w->proc);
            }
        }
    }
    // Runs without the lock, so procedures may call back into the model. doomed is in subtree
    // order, parents first, so WM_DESTROY goes top-down; every handle is still live during both
    // passes.
    for (const auto& [h, proc] : doomed) {
        if (proc != nullptr) {
            proc(h, WM_DESTROY, 0, 0);
        }
    }
    // Reverse order sends WM_NCDESTROY to children before their parents.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
        if (it->second != nullptr) {
            it->second(it->first, WM_NCDESTROY, 0, 0);
        }
    }
    // Erasing a handle that is already gone does nothing, so duplicates in the list are harmless.
    std::lock_guard lock(m.mutex);
    // Windows a procedure created under the dying ones meanwhile go with them.
    std::vector<HWND> gone = find(m, window) != nullptr ? subtree(m, window) : std::vector<HWND>{};
    for (const auto& entry : doomed) {
        gone.push_back(entry.first);
    }
    for (HWND w : gone) {
        m.windows.erase(key(w));
    }
    // Drops queued messages for every erased window.
    std::erase_if(m.messages, [&](const MSG& msg) {
        return std::find(gone.begin(), gone.end(), msg.window) != gone.end();
    });
    // Any focus inside the destroyed windows is cleared.
    if (std::find(gone.begin(), gone.end(), m.focus) != gone.end()) {
        m.focus = nullptr;
    }
    return true;
}

bool IsWindow(HWND window) {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
    return find(m, window) != nullptr;
}

HWND GetParent(HWND window) {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
    const Window* w = find(m, window);
    return w != nullptr ? w->parent : nullptr;
}

HWND GetWindow(HWND window, uint32_t command) {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
    const Window* w = find(m, window);
    if (w == nullptr) {
        return nullptr;
    }
    switch (command) {
        case GW_OWNER:
            return w->owner;
        case GW_CHILD:
            // Map order is creation order, so the first match is the oldest child.
            for (const auto& [value, child] : m.windows) {
                if (child.parent == window) {
                    return handle(value);
                }
            }
            return nullptr;
        case GW_HWNDNEXT:
            // The scan starts just after this window. Siblings are windows with the same parent,
            // so for a top-level window, whose parent is null, the next top-level window counts as
            // its sibling.
            for (auto it = m.windows.upper_bound(key(window)); it != m.windows.end(); ++it) {
                if (it->second.parent == w->parent) {
                    return handle(it->first);
                }
            }
            return nullptr;
        case GW_HWNDPREV:
            // A reverse iterator built from find(window) refers to the element just before the
            // window, so the scan starts with the previous handle. The window is known to be
            // present because w was found.
            for (auto it = std::make_reverse_iterator(m.windows.find(key(window))); it != m.windows.rend();
                 ++it) {
                if (it->second.parent == w->parent) {
                    return handle(it->first);
                }
            }
            return nullptr;
        default:
            return nullptr;
    }
}

int GetClassNameA(HWND window, char* buffer, int size) {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
    const Window* w = find(m, window);
    return copyOut(w != nullptr ? w->className : std::string(), buffer, size);
}

int32_t GetDlgCtrlID(HWND window) {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
    const Window* w = find(m, window);
    return w != nullptr ? w->id : 0;
}

bool SetWindowTextA(HWND window, const char* text) {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
    Window* w = find(m, window);
    if (w == nullptr) {
        return false;
    }
    // Null text is stored as an empty string.
    w->text = text != nullptr ? text : "";
    return true;
}

int GetWindowTextA(HWND window, char* buffer, int size) {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
    const Window* w = find(m, window);
    return copyOut(w != nullptr ? w->text : std::string(), buffer, size);
}

int GetWindowTextLengthA(HWND window) {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
    const Window* w = find(m, window);
    // A count of bytes, not characters.
    return w != nullptr ? static_cast<int>(w->text.size()) : 0;
}

bool EnableWindow(HWND window, bool enable) {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
    Window* w = find(m, window);
    if (w == nullptr) {
        return false;
    }
    // Re-enabling a window does not give the focus back.
    const bool wasDisabled = (w->style & WS_DISABLED) != 0;
    w->style = enable ? w->style & ~WS_DISABLED : w->style | WS_DISABLED;
    if (!enable && m.focus == window) {
        m.focus = nullptr;
    }
    return wasDisabled;
}

bool IsWindowEnabled(HWND window) {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
    const Window* w = find(m, window);
    return w != nullptr && (w->style & WS_DISABLED) == 0;
}

bool ShowWindow(HWND window, int32_t command) {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
    Window* w = find(m, window);
    if (w == nullptr) {
        return false;
    }
    const bool wasVisible = (w->style & WS_VISIBLE) != 0;
    // Any other command, SW_SHOWNORMAL and SW_SHOW included, only sets WS_VISIBLE.
    if (command == SW_HIDE) {
        w->style &= ~WS_VISIBLE;
        if (m.focus == window) {
            m.focus = nullptr;
        }
    } else {
        w->style |= WS_VISIBLE;
    }
    return wasVisible;
}

bool IsWindowVisible(HWND window) {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
    const Window* w = find(m, window);
    if (w == nullptr) {
        return false;
    }
    // Walks up the parent chain until the top-level window. For example, a visible child of a
    // hidden parent returns false.
    for (; w != nullptr; w = w->parent != nullptr ? find(m, w->parent) : nullptr) {
        if ((w->style & WS_VISIBLE) == 0) {
            return false;
        }
    }
    return true;
}

HWND SetFocus(HWND window) {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
    if (window != nullptr) {
        const Window* w = find(m, window);
        // A hidden window that is enabled can still take the focus.
        if (w == nullptr || (w->style & WS_DISABLED) != 0) {
            return nullptr;
        }
    }
    return std::exchange(m.focus, window);
}

HWND GetFocus() {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
    return m.focus;
}

int32_t GetWindowLong(HWND window, int32_t index) {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
    const Window* w = find(m, window);
    // The style is returned as signed, so a style with WS_POPUP set comes back negative.
    return w != nullptr && index == GWL_STYLE ? static_cast<int32_t>(w->style) : 0;
}

int32_t SetWindowLong(HWND window, int32_t index, int32_t value) {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
    Window* w = find(m, window);
    if (w == nullptr || index != GWL_STYLE) {
        return 0;
    }
    const auto old = static_cast<int32_t>(w->style);
    w->style = static_cast<uint32_t>(value);
    return old;
}

intptr_t GetWindowLongPtr(HWND window, int32_t index) {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
    const Window* w = find(m, window);
    if (w == nullptr) {
        return 0;
    }
    switch (index) {
        case GWL_STYLE:
            return static_cast<int32_t>(w->style);
        case GWLP_ID:
            return w->id;
        case GWLP_USERDATA:
            return w->userData;
        default:
            return 0;
    }
}

intptr_t SetWindowLongPtr(HWND window, int32_t index, intptr_t value) {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
    Window* w = find(m, window);
    if (w == nullptr) {
        return 0;
    }
    switch (index) {
        case GWL_STYLE:
            // The former style is widened from its signed 32-bit view, and the new value is cut to
            // 32 bits.
            return static_cast<int32_t>(std::exchange(w->style, static_cast<uint32_t>(value)));
        case GWLP_ID:
            return std::exchange(w->id, static_cast<int32_t>(value));
        case GWLP_USERDATA:
            return std::exchange(w->userData, value);
        default:
            return 0;
    }
}

bool MoveWindow(HWND window, const RECT& rect) {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
    Window* w = find(m, window);
    if (w == nullptr) {
        return false;
    }
    w->rect = rect;
    return true;
}

bool GetWindowRect(HWND window, RECT* rect) {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
    const Window* w = find(m, window);
    if (w == nullptr || rect == nullptr) {
        return false;
    }
    *rect = w->rect;
    return true;
}

bool GetClientRect(HWND window, RECT* rect) {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
    const Window* w = find(m, window);
    if (w == nullptr || rect == nullptr) {
        return false;
    }
    *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return true;
}

intptr_t SendMessage(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    WindowModel& m = model();
    DLGPROC proc = nullptr;
    {
        std::lock_guard lock(m.mutex);
        Window* w = find(m, window);
        if (w == nullptr) {
            return 0;
        }
        // The control state answers with the lock still held, and the procedure is not called in
        // that case.
        if (std::optional<intptr_t> answer = handleControlMessage(w->control, w->style, message, wParam, lParam)) {
            return *answer;
        }
        proc = w->proc;
    }
    // The procedure runs after the lock is released, so it may call back into the model.
    return proc != nullptr ? proc(window, message, wParam, lParam) : 0;
}

bool PostMessage(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
    if (find(m, window) == nullptr) {
        return false;
    }
    // Appended to one queue shared by all windows.
    m.messages.push_back(MSG{window, message, wParam, lParam});
    return true;
}

std::optional<MSG> PeekMessage(HWND window) {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
    // Finds the oldest message for the window, or the oldest overall when the window is null.
    // Messages for other windows keep their places.
    auto it = std::find_if(m.messages.begin(), m.messages.end(), [&](const MSG& msg) {
        return window == nullptr || msg.window == window;
    });
    if (it == m.messages.end()) {
        return std::nullopt;
    }
    MSG msg = *it;
    m.messages.erase(it);
    return msg;
}

}  // namespace ui
