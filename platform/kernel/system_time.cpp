/*
 * Maps kernel time onto the host clocks: system time comes from the wall clock shifted to the 1601
 * epoch, while the counter and every deadline use the steady clock in 100 ns units.
 */
#include "kernel/system_time.h"

#include <thread>

namespace kernel {
namespace {

// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochInSystemTime = 116'444'736'000'000'000;

using Units = std::chrono::duration<int64_t, std::ratio<1, kUnitsPerSecond>>;

}  // namespace

int64_t querySystemTime() {
    auto sinceUnix = std::chrono::system_clock::now().time_since_epoch();
    return kUnixEpochInSystemTime + std::chrono::duration_cast<Units>(sinceUnix).count();
}

int64_t queryPerformanceCounter(int64_t* frequency) {
    if (frequency != nullptr) {
        *frequency = kUnitsPerSecond;
    }
    return std::chrono::duration_cast<Units>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::optional<std::chrono::steady_clock::time_point> deadlineFor(const int64_t* timeout) {
    if (timeout == nullptr) {
        return std::nullopt;
    }
    auto now = std::chrono::steady_clock::now();
    int64_t value = *timeout;
    // Negative is relative, so -10000 gives 1 ms from now; positive is absolute, measured once
    // against the current system time. A time already past clamps to zero, a poll.
    int64_t relative = value <= 0 ? -value : value - querySystemTime();
    if (relative < 0) {
        relative = 0;
    }
    return now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(Units(relative));
}

NTSTATUS delayExecutionThread(int64_t interval) {
    auto deadline = deadlineFor(&interval);
    std::this_thread::sleep_until(*deadline);
    return STATUS_SUCCESS;
}

}  // namespace kernel
