// One count held in a process-wide counter for as long as its holder lives:
// each live object of a COM server holds one, so that DllCanUnloadNow says
// S_OK only when none is left. Portable.
#pragma once

#include <atomic>
#include <cstdint>

template <std::atomic<std::int32_t>& count>
class ScopedCount {
public:
    ScopedCount() { count.fetch_add(1); }
    ~ScopedCount() { count.fetch_sub(1); }
    ScopedCount(const ScopedCount&) = delete;
    ScopedCount& operator=(const ScopedCount&) = delete;
};
