#pragma once

#include <cstdint>

#include "kernel/event.h"
#include "kernel/ntstatus.h"

namespace kernel {

// A waitable lock that may be held across blocking work (bus requests, sleeps), unlike a
// spin lock. Not recursive: the owner must not acquire it again.
class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // STATUS_SUCCESS when taken, STATUS_TIMEOUT when `timeout` (as in system_time.h) passed.
    NTSTATUS acquire(const int64_t* timeout = nullptr) { return free_.wait(timeout); }
    void release() { free_.set(); }

private:
    Event free_{EventType::Synchronization, true};
};

// Holds a Mutex for a scope.
class MutexLock {
public:
    explicit MutexLock(Mutex& mutex) : mutex_(mutex) { mutex_.acquire(); }
    ~MutexLock() { mutex_.release(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mutex_;
};

}  // namespace kernel
