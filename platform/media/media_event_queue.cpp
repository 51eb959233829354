/*
 * Queues the events filters report and hands them out oldest first, waking any thread blocked in
 * next; when a window is set, each event also posts that window a message. One mutex guards both
 * the queue and the notify target, so the two can change from different threads.
 */
#include "media/media_event_queue.h"

#include <chrono>

namespace media {

void MediaEventQueue::notify(int32_t code, intptr_t param1, intptr_t param2) {
    ui::HWND window;
    uint32_t message;
    intptr_t instance;
    {
        std::lock_guard lock(mutex_);
        events_.push_back(Event{code, param1, param2});
        window = window_;
        message = message_;
        instance = instance_;
    }
    // Waking waiters and posting happen after the lock is released, from the window, message and
    // instance copied under it, so a concurrent setNotifyWindow yields either the old or the new
    // target, never a mix of both.
    arrived_.notify_all();
    if (window != nullptr) {
        ui::PostMessage(window, message, 0, instance);
    }
}

com::HRESULT MediaEventQueue::next(int32_t* code, intptr_t* param1, intptr_t* param2,
                                   int32_t timeoutMs) {
    if (code == nullptr || param1 == nullptr || param2 == nullptr) {
        return com::E_POINTER;
    }
    std::unique_lock lock(mutex_);
    const auto ready = [this] { return !events_.empty(); };
    // A timeout of zero polls: wait_for tests the predicate before it waits, so a queued event is
    // taken at once and an empty queue answers E_ABORT.
    if (timeoutMs < 0) {
        arrived_.wait(lock, ready);
    } else if (!arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        return com::E_ABORT;
    }
    const Event event = events_.front();
    events_.pop_front();
    *code = event.code;
    *param1 = event.param1;
    *param2 = event.param2;
    return com::S_OK;
}

void MediaEventQueue::setNotifyWindow(ui::HWND window, uint32_t message, intptr_t instance) {
    std::lock_guard lock(mutex_);
    window_ = window;
    message_ = message;
    instance_ = instance;
}

}  // namespace media
