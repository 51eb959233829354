#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "kernel/ntstatus.h"

namespace kernel {

// Counting semaphore: signalled while its count is above zero; each satisfied wait takes one.
class Semaphore {
public:
    Semaphore(int32_t count, int32_t limit);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Adds `adjustment` (> 0) to the count and wakes waiters. Returns the previous count
    // through `previous`. A release that would pass the limit changes nothing and returns
    // STATUS_SEMAPHORE_LIMIT_EXCEEDED; a non-positive adjustment is STATUS_INVALID_PARAMETER.
    NTSTATUS release(int32_t adjustment = 1, int32_t* previous = nullptr);

    // Waits until the count is above zero and takes one; STATUS_SUCCESS or STATUS_TIMEOUT.
    // `timeout` as in system_time.h.
    NTSTATUS wait(const int64_t* timeout = nullptr);

    // Current count.
    int32_t readState() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable available_;
    int32_t count_;
    const int32_t limit_;
};

}  // namespace kernel
