#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

// Kernel pool with per-tag accounting and injectable allocation failure. Every driver
// allocation goes through here, so that tests can check that a camera's life cycle returns
// every byte it took and that each allocation site copes with failure.
namespace kernel {

enum class PoolType { NonPaged, Paged };

// Four-character pool tag, first character in the lowest byte.
constexpr uint32_t poolTag(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 |
           uint32_t(uint8_t(text[2])) << 16 | uint32_t(uint8_t(text[3])) << 24;
}

// Returns zero-filled memory, or nullptr when the pool is exhausted (or a failure is injected).
void* allocatePoolWithTag(PoolType type, size_t bytes, uint32_t tag);
void freePool(void* block);

struct PoolUsage {
    int64_t bytes = 0;        // outstanding
    int64_t allocations = 0;  // outstanding
    int64_t total = 0;        // allocations ever made with the tag
};
PoolUsage poolUsage(uint32_t tag);

// Makes the `nth` allocation from now on (1 = the next one) fail; 0 clears the injection.
// With a non-zero `tag` only allocations with that tag are counted.
void injectPoolFailure(uint64_t nth, uint32_t tag = 0);

template <typename T>
struct PoolDeleter {
    void operator()(T* object) const {
        object->~T();
        freePool(object);
    }
};

// Owning pointer to an object constructed in pool memory.
template <typename T>
using PoolPtr = std::unique_ptr<T, PoolDeleter<T>>;

// Constructs a T in non-paged pool; an empty pointer when the allocation fails.
template <typename T, typename... Args>
PoolPtr<T> poolNew(uint32_t tag, Args&&... args) {
    static_assert(alignof(T) <= alignof(std::max_align_t));
    void* memory = allocatePoolWithTag(PoolType::NonPaged, sizeof(T), tag);
    if (memory == nullptr) {
        return PoolPtr<T>();
    }
    return PoolPtr<T>(::new (memory) T(std::forward<Args>(args)...));
}

}  // namespace kernel
