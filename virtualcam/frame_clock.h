// Time and pacing of the frame thread, in 100 ns units of
// performance_clock_now.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/win/performance_clock.h"

enum class WaitEnd { Deadline, Stop, Publication };

// Returns at `deadline`, or as soon as `stop` is set, or `publication` when
// it is not null. Timed waits in whole milliseconds end close after their
// time (Wine: +0.13 ms median, +0.6 ms p99, with 1 ms timer resolution; its
// waitable timers end later), so the wait aims at 0.2 ms before the
// deadline rounded to the nearest millisecond, and yields with Sleep(0)
// through what remains of it, under a millisecond.
WaitEnd wait_until(std::uint64_t deadline, HANDLE stop, HANDLE publication);

// Asks for 1 ms timer resolution while it lives, so that the millisecond
// waits of wait_until end close to their time.
class TimerResolutionScope {
public:
    TimerResolutionScope();
    ~TimerResolutionScope();
    TimerResolutionScope(const TimerResolutionScope&) = delete;
    TimerResolutionScope& operator=(const TimerResolutionScope&) = delete;

private:
    bool raised_ = false;
};
