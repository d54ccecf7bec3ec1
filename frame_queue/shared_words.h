// Words of a block in shared memory that other processes may change while we
// look: every access is whole and atomic, so each word is loaded once and
// used from the local copy. Relaxed unless the caller orders it. Portable.
#pragma once

#include <atomic>

template <typename T>
T shared_load(const T& field, std::memory_order order = std::memory_order_relaxed) {
    return std::atomic_ref<T>(const_cast<T&>(field)).load(order);
}

template <typename T>
void shared_store(T& field, T value, std::memory_order order = std::memory_order_relaxed) {
    std::atomic_ref<T>(field).store(value, order);
}
