// Replaces the global operator new and delete for the whole program. In a file of its own
// so that no caller sees the bodies (inlined, the compiler pairs the caller's new with the
// free() inside delete and warns).
#include "driver_new_counter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "kernel/driver_context.h"

namespace {

// Counts every allocation made while in driver context, including those past the size table;
// clearDriverNewCalls sets it back to 0.
std::atomic<uint64_t> gDriverNews{0};
// Sizes of the first 8 such allocations since the last clear; slot n is written only by the call
// that took count n, so later calls leave the table as it is.
std::array<std::atomic<size_t>, 8> gDriverNewSizes{};

void* allocate(size_t bytes, size_t alignment) {
    // The count and size are taken before the zero-size adjustment below, so a request for 0 bytes
    // is recorded as 0.
    if (kernel::inDriverContext()) {
        const uint64_t n = gDriverNews.fetch_add(1, std::memory_order_relaxed);
        if (n < gDriverNewSizes.size()) {
            gDriverNewSizes[n].store(bytes, std::memory_order_relaxed);
        }
    }
    // malloc(0) may return null, which allocateOrThrow would turn into bad_alloc; asking for 1
    // byte yields a distinct pointer instead.
    if (bytes == 0) {
        bytes = 1;
    }
    // Alignment 0 (plain new) and any alignment malloc already meets take malloc; only
    // over-aligned requests use aligned_alloc.
    if (alignment <= alignof(std::max_align_t)) {
        return std::malloc(bytes);
    }
    // aligned_alloc needs a size that is a multiple of the alignment: 100 bytes at alignment 64
    // round up to (100 + 63) / 64 * 64 = 128.
    return std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
}

// Used by the throwing forms of new; the nothrow forms call allocate directly and return null on
// failure.
void* allocateOrThrow(size_t bytes, size_t alignment) {
    if (void* memory = allocate(bytes, alignment)) {
        return memory;
    }
    throw std::bad_alloc();
}

}  // namespace

namespace vxcam::test {

uint64_t driverNewCalls() { return gDriverNews.load(); }

void clearDriverNewCalls() { gDriverNews.store(0); }

std::string firstDriverNewSizes() {
    std::string text;
    // The count can run past the table: after 11 calls only the first 8 sizes are listed.
    const uint64_t n = std::min<uint64_t>(gDriverNews.load(), gDriverNewSizes.size());
    for (uint64_t i = 0; i < n; ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(gDriverNewSizes[i].load());
    }
    return text;
}

}  // namespace vxcam::test

// Plain forms pass alignment 0, which always takes the malloc branch.
void* operator new(size_t bytes) { return allocateOrThrow(bytes, 0); }
void* operator new[](size_t bytes) { return allocateOrThrow(bytes, 0); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes, 0); }
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes, 0); }
void* operator new(size_t bytes, std::align_val_t alignment) {
    return allocateOrThrow(bytes, size_t(alignment));
}
void* operator new[](size_t bytes, std::align_val_t alignment) {
    return allocateOrThrow(bytes, size_t(alignment));
}
void* operator new(size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(bytes, size_t(alignment));
}
void* operator new[](size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(bytes, size_t(alignment));
}
// Every form of delete calls std::free, which also releases aligned_alloc memory, so the size and
// alignment arguments are not used.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(memory);
}
