#pragma once

#include <cstdint>
#include <memory>

#include "kernel/ntstatus.h"

// System threads of the substitute kernel. A thread runs its routine once and ends when the
// routine returns. Its handle is a waitable object that is signalled when the thread has
// ended; closing the handle does not affect the thread.
namespace kernel {

using ThreadRoutine = void (*)(void* context);

inline constexpr int32_t kNormalPriority = 8;

struct ThreadState;

class ThreadHandle {
public:
    ThreadHandle() = default;
    explicit ThreadHandle(std::shared_ptr<ThreadState> state);
    ThreadHandle(ThreadHandle&&) noexcept = default;
    ThreadHandle& operator=(ThreadHandle&&) noexcept = default;
    ~ThreadHandle() = default;

    bool valid() const { return state_ != nullptr; }
    // Waits until the thread has ended; STATUS_SUCCESS or STATUS_TIMEOUT (time-out as in
    // system_time.h). An empty handle is STATUS_INVALID_PARAMETER.
    NTSTATUS wait(const int64_t* timeout = nullptr) const;
    void close() { state_.reset(); }

private:
    std::shared_ptr<ThreadState> state_;
};

// Starts `routine(context)` on a new thread at normal priority. `handle` may be null when
// the caller does not keep one. Fails with STATUS_INSUFFICIENT_RESOURCES when the thread
// cannot be created (or a failure is injected).
NTSTATUS createSystemThread(ThreadHandle* handle, ThreadRoutine routine, void* context);

// Sets the calling thread's scheduling priority (1..31) and returns the previous one. The
// value is recorded for the thread; the host scheduler is not asked to honour it.
int32_t setCurrentThreadPriority(int32_t priority);
int32_t currentThreadPriority();

// A value that identifies the calling thread while it lives (never 0).
uintptr_t currentThreadId();

// Number of system threads started and not yet ended.
int32_t liveSystemThreads();

// Makes the `nth` thread creation from now on fail (1 = the next one); 0 clears it.
void injectThreadCreationFailure(uint64_t nth);

}  // namespace kernel
