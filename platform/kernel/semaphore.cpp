#include "kernel/semaphore.h"

#include "kernel/system_time.h"

namespace kernel {

Semaphore::Semaphore(int32_t count, int32_t limit) : count_(count), limit_(limit) {}

NTSTATUS Semaphore::release(int32_t adjustment, int32_t* previous) {
    if (adjustment <= 0) {
        return STATUS_INVALID_PARAMETER;
    }
    // Waiters are woken while the lock is held, so that a waiter that owns the semaphore can
    // destroy it once its wait is satisfied.
    std::lock_guard lock(mutex_);
    if (count_ > limit_ - adjustment) {
        return STATUS_SEMAPHORE_LIMIT_EXCEEDED;
    }
    if (previous != nullptr) {
        *previous = count_;
    }
    count_ += adjustment;
    if (adjustment == 1) {
        available_.notify_one();
    } else {
        available_.notify_all();
    }
    return STATUS_SUCCESS;
}

NTSTATUS Semaphore::wait(const int64_t* timeout) {
    auto deadline = deadlineFor(timeout);
    std::unique_lock lock(mutex_);
    auto ready = [this] { return count_ > 0; };
    if (!deadline) {
        available_.wait(lock, ready);
    } else if (!available_.wait_until(lock, *deadline, ready)) {
        return STATUS_TIMEOUT;
    }
    --count_;
    return STATUS_SUCCESS;
}

int32_t Semaphore::readState() const {
    std::lock_guard lock(mutex_);
    return count_;
}

}  // namespace kernel
