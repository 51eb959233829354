/*
 * Runs each system thread as a detached host thread that shares a ThreadState with its handle, so
 * waiting needs no join and dropping the handle leaves the thread alone. When the routine returns,
 * the thread sets ended under the state's mutex and notifies, which is what wait blocks on. A
 * live-thread counter and a creation countdown sit beside this.
 */
#include "kernel/system_thread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "kernel/driver_context.h"
#include "kernel/system_time.h"

namespace kernel {

struct ThreadState {
    std::mutex mutex;
    std::condition_variable endedSignal;
    bool ended = false;
};

namespace {

std::atomic<int32_t> gLiveThreads{0};
std::atomic<uint64_t> gFailCountdown{0};
thread_local int32_t tPriority = kNormalPriority;

// Takes one off the countdown per creation while it is non-zero, and only the call that moves it
// from 1 to 0 fails: with nth = 3, two creations pass and the third fails.
bool creationFailureInjected() {
    uint64_t seen = gFailCountdown.load();
    while (seen != 0) {
        if (gFailCountdown.compare_exchange_weak(seen, seen - 1)) {
            return seen == 1;
        }
    }
    return false;
}

}  // namespace

ThreadHandle::ThreadHandle(std::shared_ptr<ThreadState> state) : state_(std::move(state)) {}

NTSTATUS ThreadHandle::wait(const int64_t* timeout) const {
    if (!state_) {
        return STATUS_INVALID_PARAMETER;
    }
    auto deadline = deadlineFor(timeout);
    std::unique_lock lock(state_->mutex);
    auto ended = [this] { return state_->ended; };
    if (!deadline) {
        state_->endedSignal.wait(lock, ended);
    } else if (!state_->endedSignal.wait_until(lock, *deadline, ended)) {
        return STATUS_TIMEOUT;
    }
    return STATUS_SUCCESS;
}

NTSTATUS createSystemThread(ThreadHandle* handle, ThreadRoutine routine, void* context) {
    if (routine == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    if (creationFailureInjected()) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    auto state = std::make_shared<ThreadState>();
    // Counted before the thread starts, so a thread that ends at once cannot take the count below
    // zero; undone when std::thread throws.
    gLiveThreads.fetch_add(1);
    try {
        std::thread([state, routine, context] {
            {
                // The scope closes before the count drops and the state is signalled, so a woken
                // waiter knows the routine and its scope are finished.
                DriverContextScope driver;
                routine(context);
            }
            gLiveThreads.fetch_sub(1);
            std::lock_guard lock(state->mutex);
            state->ended = true;
            state->endedSignal.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        gLiveThreads.fetch_sub(1);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    if (handle != nullptr) {
        *handle = ThreadHandle(std::move(state));
    }
    return STATUS_SUCCESS;
}

int32_t setCurrentThreadPriority(int32_t priority) {
    int32_t previous = tPriority;
    tPriority = priority;
    return previous;
}

int32_t currentThreadPriority() { return tPriority; }

uintptr_t currentThreadId() {
    // A per-thread object's address is distinct among living threads and never null, which is all
    // the identifier promises.
    static thread_local const char tMarker = 0;
    return reinterpret_cast<uintptr_t>(&tMarker);
}

int32_t liveSystemThreads() { return gLiveThreads.load(); }

void injectThreadCreationFailure(uint64_t nth) { gFailCountdown.store(nth); }

}  // namespace kernel
