#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "com/hresult.h"
#include "ui/window.h"

// The events of one graph: filters report them (from any thread), the application takes
// them in order, and, when it has asked to, is told of each by a message posted to its
// window: (message, 0, instance).
namespace media {

class MediaEventQueue {
public:
    void notify(int32_t code, intptr_t param1, intptr_t param2);
    // The oldest event, waiting up to `timeoutMs` (negative: forever); E_ABORT when none.
    com::HRESULT next(int32_t* code, intptr_t* param1, intptr_t* param2, int32_t timeoutMs);
    // A null window stops the messages.
    void setNotifyWindow(ui::HWND window, uint32_t message, intptr_t instance);

private:
    struct Event {
        int32_t code;
        intptr_t param1;
        intptr_t param2;
    };

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Event> events_;
    ui::HWND window_ = nullptr;
    uint32_t message_ = 0;
    intptr_t instance_ = 0;
};

}  // namespace media
