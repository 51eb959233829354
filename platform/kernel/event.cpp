#include "kernel/event.h"

#include "kernel/system_time.h"

namespace kernel {

Event::Event(EventType type, bool signalled) : type_(type), state_(signalled) {}

int32_t Event::set() {
    // Waiters are woken while the lock is held: a waiter that owns the event may destroy it as
    // soon as its wait is satisfied, so nothing may touch the event after the lock is released.
    std::lock_guard lock(mutex_);
    bool previous = state_;
    state_ = true;
    if (type_ == EventType::Notification) {
        signalled_.notify_all();
    } else {
        signalled_.notify_one();
    }
    return previous ? 1 : 0;
}

int32_t Event::reset() {
    std::lock_guard lock(mutex_);
    bool previous = state_;
    state_ = false;
    return previous ? 1 : 0;
}

int32_t Event::readState() const {
    std::lock_guard lock(mutex_);
    return state_ ? 1 : 0;
}

NTSTATUS Event::wait(const int64_t* timeout) {
    auto deadline = deadlineFor(timeout);
    std::unique_lock lock(mutex_);
    auto ready = [this] { return state_; };
    if (!deadline) {
        signalled_.wait(lock, ready);
    } else if (!signalled_.wait_until(lock, *deadline, ready)) {
        return STATUS_TIMEOUT;
    }
    if (type_ == EventType::Synchronization) {
        state_ = false;
    }
    return STATUS_SUCCESS;
}

}  // namespace kernel
