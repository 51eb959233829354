#pragma once

#include <atomic>
#include <thread>

namespace kernel {

// Busy-waiting lock for short list manipulation. Nothing may wait or sleep while holding it.
class SpinLock {
public:
    SpinLock() = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    void acquire() {
        while (locked_.exchange(true, std::memory_order_acquire)) {
            while (locked_.load(std::memory_order_relaxed)) {
                std::this_thread::yield();
            }
        }
    }
    void release() { locked_.store(false, std::memory_order_release); }

    // Lockable names, so that std::lock_guard works.
    void lock() { acquire(); }
    void unlock() { release(); }

private:
    std::atomic<bool> locked_{false};
};

class SpinLockGuard {
public:
    explicit SpinLockGuard(SpinLock& lock) : lock_(lock) { lock_.acquire(); }
    ~SpinLockGuard() { lock_.release(); }
    SpinLockGuard(const SpinLockGuard&) = delete;
    SpinLockGuard& operator=(const SpinLockGuard&) = delete;

private:
    SpinLock& lock_;
};

}  // namespace kernel
