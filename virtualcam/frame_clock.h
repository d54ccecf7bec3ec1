// Waits of the frame thread, in 100 ns units of performance_clock_now.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <type_traits>

#include "common/win/performance_clock.h"
#include "common/win/win_handles.h"
#include "virtualcam/frame_pacing.h"

enum class WaitEnd { Deadline, Stop, Publication };

// The waits of one thread, which alone uses it. Holds a high-resolution
// waitable timer while it lives; only where the system has none (Windows
// before 10 1803) does it raise the system's timer resolution to 1 ms, a
// cost in power to the whole machine, for want of anything else that ends
// a wait on time.
class FrameClock {
public:
    FrameClock();
    ~FrameClock();
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;

    // Returns as soon as `stop` is set, or `publication` when it is not
    // null, else at `deadline`.
    //
    // With a publication to watch, the publication is the tick and the
    // deadline only ends a grace: one wait, which may end up to a
    // millisecond late, and no busy wait at all.
    //
    // Without one (timer ticks), the deadline is the tick and is kept
    // closely: a timer aimed early, a short sleep that does not look at
    // `stop`, then a busy wait of a few hundred microseconds at most (see
    // TickWaits for how early each aims, under Wine and on Windows).
    WaitEnd wait_until(std::uint64_t deadline, HANDLE stop, HANDLE publication);

private:
    using DelayExecution = LONG(NTAPI*)(BOOLEAN alertable, const LARGE_INTEGER* interval);
    using TimePeriod = UINT(WINAPI*)(UINT period);

    struct ModuleFreer {
        void operator()(HMODULE module) const { FreeLibrary(module); }
    };

    void raise_timer_resolution();

    WaitEnd wait_for_events(std::int64_t deadline, HANDLE stop, HANDLE publication);
    WaitEnd wait_for_timer(std::int64_t aim, HANDLE stop);
    // Whether it slept.
    bool sleep_until(std::int64_t deadline);

    std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleFreer> winmm_;  // freed after the period ends
    TimePeriod end_period_ = nullptr;                                     // set while the period is raised
    UniqueHandle timer_;
    DelayExecution delay_ = nullptr;
    TickWaits tick_waits_;
};
