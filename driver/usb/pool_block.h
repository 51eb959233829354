#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <type_traits>

#include "core/driver_memory.h"
#include "kernel/pool.h"

namespace vxcam {

// Owning pointer to a pool block that holds a variable-length record (a descriptor, an
// interface information list, a URB), whatever pool tag it was allocated with.
struct PoolBlockDeleter {
    void operator()(void* block) const { kernel::freePool(block); }
};
template <typename T>
using PoolBlock = std::unique_ptr<T, PoolBlockDeleter>;

// A zero-filled driver pool block of `bytes` (at least one T); empty when the pool is
// exhausted.
template <typename T>
PoolBlock<T> allocatePoolBlock(size_t bytes) {
    static_assert(std::is_trivially_destructible_v<T>);
    void* memory = kernel::allocatePoolWithTag(kernel::PoolType::NonPaged,
                                               std::max(bytes, sizeof(T)), kPoolTag);
    return PoolBlock<T>(static_cast<T*>(memory));
}

}  // namespace vxcam
