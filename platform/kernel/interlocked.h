#pragma once

#include <atomic>
#include <cstdint>

// Interlocked operations on plain integer and pointer fields, for records whose layout is
// fixed (device extensions, request blocks) and therefore cannot hold std::atomic members.
// Every operation is sequentially consistent, as the kernel's are (full barrier).
namespace kernel {

template <typename T>
inline T interlockedIncrement(T* target) {
    return std::atomic_ref<T>(*target).fetch_add(1) + 1;
}

template <typename T>
inline T interlockedDecrement(T* target) {
    return std::atomic_ref<T>(*target).fetch_sub(1) - 1;
}

// Stores `value`, returns the previous value.
template <typename T>
inline T interlockedExchange(T* target, T value) {
    return std::atomic_ref<T>(*target).exchange(value);
}

// Stores `exchange` when the target equals `comparand`; returns the value found.
template <typename T>
inline T interlockedCompareExchange(T* target, T exchange, T comparand) {
    std::atomic_ref<T>(*target).compare_exchange_strong(comparand, exchange);
    return comparand;
}

template <typename T>
inline T interlockedOr(T* target, T bits) {
    return std::atomic_ref<T>(*target).fetch_or(bits);
}

template <typename T>
inline T interlockedAnd(T* target, T bits) {
    return std::atomic_ref<T>(*target).fetch_and(bits);
}

template <typename T>
inline T interlockedAdd(T* target, T value) {
    return std::atomic_ref<T>(*target).fetch_add(value) + value;
}

// Reads and writes of shared fields that are otherwise changed by interlocked operations.
template <typename T>
inline T atomicLoad(const T* target) {
    return std::atomic_ref<T>(*const_cast<T*>(target)).load();
}

template <typename T>
inline void atomicStore(T* target, T value) {
    std::atomic_ref<T>(*target).store(value);
}

}  // namespace kernel
