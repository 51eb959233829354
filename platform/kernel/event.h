#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "kernel/ntstatus.h"

namespace kernel {

enum class EventType {
    Notification,     // stays signalled until reset; releases every waiter
    Synchronization,  // auto-reset: a satisfied wait clears it; releases one waiter
};

class Event {
public:
    explicit Event(EventType type, bool signalled = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Signals the event; returns the previous state (1 signalled, 0 not).
    int32_t set();
    // Clears the event; returns the previous state.
    int32_t reset();
    // Clears the event.
    void clear() { reset(); }
    int32_t readState() const;

    // Waits until signalled; STATUS_SUCCESS or STATUS_TIMEOUT. `timeout` as in system_time.h.
    NTSTATUS wait(const int64_t* timeout = nullptr);

    EventType type() const { return type_; }

private:
    mutable std::mutex mutex_;
    std::condition_variable signalled_;
    const EventType type_;
    bool state_;
};

}  // namespace kernel
