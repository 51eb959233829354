#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "kernel/ntstatus.h"

// Time services of the substitute kernel. Kernel time is counted in 100 ns units; system
// time starts at 1601-01-01 UTC. A time-out argument follows the kernel convention:
// a null pointer waits forever, a negative value is an interval relative to now, zero polls,
// and a positive value is an absolute system time.
namespace kernel {

inline constexpr int64_t kUnitsPerMillisecond = 10'000;
inline constexpr int64_t kUnitsPerSecond = 10'000'000;

// Current system time in 100 ns units since 1601-01-01.
int64_t querySystemTime();

// Monotonic counter; `frequency`, when given, receives its ticks per second.
int64_t queryPerformanceCounter(int64_t* frequency = nullptr);

// Sleeps for a relative (negative) or until an absolute (positive) time; never alertable.
NTSTATUS delayExecutionThread(int64_t interval);

// Relative interval for `ms` milliseconds, in the negative form the waits take.
inline constexpr int64_t relativeMilliseconds(int64_t ms) { return -ms * kUnitsPerMillisecond; }

// Converts a kernel time-out into a steady-clock deadline; std::nullopt means "forever".
std::optional<std::chrono::steady_clock::time_point> deadlineFor(const int64_t* timeout);

}  // namespace kernel
