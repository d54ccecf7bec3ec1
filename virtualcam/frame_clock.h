// Time and pacing of the frame thread, in 100 ns units of
// performance_clock_now.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/win/performance_clock.h"

// Returns at `deadline`: waits the whole milliseconds but one (on
// `wake_event`, so that a filter being destroyed is not held for a long
// interval), then yields with Sleep(0) until the counter reaches the
// deadline. Returns early once `wake_event` is signalled.
void sleep_until(std::uint64_t deadline, HANDLE wake_event);

// Asks for 1 ms timer resolution while it lives, so that the millisecond
// waits of sleep_until end close to their time.
class TimerResolutionScope {
public:
    TimerResolutionScope();
    ~TimerResolutionScope();
    TimerResolutionScope(const TimerResolutionScope&) = delete;
    TimerResolutionScope& operator=(const TimerResolutionScope&) = delete;

private:
    bool raised_ = false;
};
