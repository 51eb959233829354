#pragma once

#include <cstdint>

#include "kernel/pool.h"
#include "kernel/system_time.h"

namespace vxcam {

// Tag of every pool allocation the driver makes.
inline constexpr uint32_t kPoolTag = kernel::poolTag("Wdm ");

// Constructs a driver object in non-paged pool; empty when the pool is exhausted.
template <typename T, typename... Args>
kernel::PoolPtr<T> makePooled(Args&&... args) {
    return kernel::poolNew<T>(kPoolTag, std::forward<Args>(args)...);
}

// Non-alertable relative sleep of `ms` milliseconds.
inline void sleepMilliseconds(int64_t ms) {
    kernel::delayExecutionThread(kernel::relativeMilliseconds(ms));
}

}  // namespace vxcam
