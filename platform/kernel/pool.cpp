/*
 * Hands out zero-filled blocks from calloc, each preceded by a header recording its size, tag and
 * a magic word, and keeps per-tag counts of live bytes, live allocations and total allocations
 * under one mutex. freePool checks the magic before subtracting from the tag's counts.
 * injectPoolFailure arms a countdown that makes a chosen matching allocation return null.
 */
#include "kernel/pool.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

namespace kernel {
namespace {

// The alignment makes header + 1 aligned for any fundamental type.
struct alignas(std::max_align_t) BlockHeader {
    size_t bytes;
    uint32_t tag;
    uint32_t magic;
};

constexpr uint32_t kLiveMagic = 0x4C4F4F50;  // "POOL"
constexpr uint32_t kFreedMagic = 0x44454546;

struct PoolState {
    std::mutex mutex;
    std::map<uint32_t, PoolUsage> usage;
    uint64_t failCountdown = 0;
    uint32_t failTag = 0;
};

// Never destroyed: objects with static storage (in tests and tools) may free pool memory
// while the process exits, after ordinary statics have gone.
PoolState& state() {
    alignas(PoolState) static unsigned char storage[sizeof(PoolState)];
    static PoolState* pool = ::new (storage) PoolState();
    return *pool;
}

}  // namespace

void* allocatePoolWithTag(PoolType, size_t bytes, uint32_t tag) {
    PoolState& pool = state();
    {
        std::lock_guard lock(pool.mutex);
        // With nth 3 and tag 0 (any tag), the first two allocations count down to 2 and 1 and
        // succeed, the third reaches 0 and fails uncounted; the countdown then stays 0, so later
        // allocations succeed.
        if (pool.failCountdown != 0 && (pool.failTag == 0 || pool.failTag == tag)) {
            if (--pool.failCountdown == 0) {
                return nullptr;
            }
        }
    }
    auto* header = static_cast<BlockHeader*>(std::calloc(1, sizeof(BlockHeader) + bytes));
    if (header == nullptr) {
        return nullptr;
    }
    header->bytes = bytes;
    header->tag = tag;
    header->magic = kLiveMagic;
    {
        std::lock_guard lock(pool.mutex);
        PoolUsage& use = pool.usage[tag];
        use.bytes += int64_t(bytes);
        use.allocations += 1;
        use.total += 1;
    }
    return header + 1;
}

void freePool(void* block) {
    if (block == nullptr) {
        return;
    }
    auto* header = static_cast<BlockHeader*>(block) - 1;
    if (header->magic != kLiveMagic) {
        std::abort();  // double free or a pointer the pool never handed out
    }
    header->magic = kFreedMagic;
    PoolState& pool = state();
    {
        std::lock_guard lock(pool.mutex);
        PoolUsage& use = pool.usage[header->tag];
        use.bytes -= int64_t(header->bytes);
        use.allocations -= 1;
    }
    std::free(header);
}

PoolUsage poolUsage(uint32_t tag) {
    PoolState& pool = state();
    std::lock_guard lock(pool.mutex);
    auto it = pool.usage.find(tag);
    // An unknown tag reports all-zero usage.
    return it == pool.usage.end() ? PoolUsage{} : it->second;
}

void injectPoolFailure(uint64_t nth, uint32_t tag) {
    PoolState& pool = state();
    std::lock_guard lock(pool.mutex);
    pool.failCountdown = nth;
    pool.failTag = tag;
}

}  // namespace kernel
