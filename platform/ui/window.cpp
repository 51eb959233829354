#include "ui/window.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace ui {
namespace {

struct Window {
    HWND parent;
    uint32_t style;
    RECT rect;
};

struct WindowModel {
    std::mutex mutex;
    uintptr_t next = 0x10000;  // handle values, never reused
    std::map<uintptr_t, Window> windows;
    std::deque<MSG> messages;
};

WindowModel& model() {
    static WindowModel instance;
    return instance;
}

uintptr_t key(HWND window) { return reinterpret_cast<uintptr_t>(window); }

Window* find(WindowModel& m, HWND window) {
    auto it = m.windows.find(key(window));
    return it == m.windows.end() ? nullptr : &it->second;
}

}  // namespace

HWND CreateWindowModel(HWND parent, uint32_t style, const RECT& rect) {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
    if (parent != nullptr && find(m, parent) == nullptr) {
        return nullptr;
    }
    m.next += 0x10;
    m.windows[m.next] = Window{parent, style, rect};
    return reinterpret_cast<HWND>(m.next);
}

bool DestroyWindow(HWND window) {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
    if (find(m, window) == nullptr) {
        return false;
    }
    std::vector<HWND> doomed{window};
    for (size_t i = 0; i < doomed.size(); ++i) {
        for (const auto& [handle, w] : m.windows) {
            if (w.parent == doomed[i]) {
                doomed.push_back(reinterpret_cast<HWND>(handle));
            }
        }
    }
    for (HWND w : doomed) {
        m.windows.erase(key(w));
    }
    std::erase_if(m.messages, [&](const MSG& msg) {
        return std::find(doomed.begin(), doomed.end(), msg.window) != doomed.end();
    });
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

int32_t GetWindowLong(HWND window, int32_t index) {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
    const Window* w = find(m, window);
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

bool PostMessage(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
    if (find(m, window) == nullptr) {
        return false;
    }
    m.messages.push_back(MSG{window, message, wParam, lParam});
    return true;
}

std::optional<MSG> PeekMessage(HWND window) {
    WindowModel& m = model();
    std::lock_guard lock(m.mutex);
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
