#include "virtualcam/frame_clock.h"

#include <mmsystem.h>

#include "common/win/trace.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

std::int64_t now() {
    return static_cast<std::int64_t>(performance_clock_now());
}

HANDLE create_timer() {
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (timer == nullptr) {
        // Windows before 10 1803 refuses the flag; a plain timer ends on the
        // 1 ms ticks, and its lead learns that.
        timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
    if (timer == nullptr) {
        trace_win32_failure("CreateWaitableTimerExW of the frame thread", GetLastError());
    }
    return timer;
}

}  // namespace

FrameClock::FrameClock() : raised_resolution_(timeBeginPeriod(1) == TIMERR_NOERROR), timer_(create_timer()) {
    if (!raised_resolution_) {
        // Timed waits then end on the default timer's ticks; the leads learn that.
        trace_failure("timeBeginPeriod 1 ms", E_FAIL);
    }
    // The one call that sleeps less than a millisecond without a handle,
    // which is what keeps the wine server's rounding out of a tick. Exported
    // by every ntdll since the first; without it the busy wait does it all.
    if (const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
        delay_ = reinterpret_cast<DelayExecution>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtDelayExecution")));
    }
}

FrameClock::~FrameClock() {
    if (raised_resolution_) {
        timeEndPeriod(1);
    }
}

WaitEnd FrameClock::wait_until(std::uint64_t deadline, HANDLE stop, HANDLE publication) {
    const auto until = static_cast<std::int64_t>(deadline);
    if (publication != nullptr) {
        return wait_for_events(until, stop, publication);
    }
    const WaitEnd end = wait_for_timer(tick_timer_aim(tick_waits_, until), stop);
    if (end != WaitEnd::Deadline) {
        return end;
    }
    const bool slept = sleep_until(until);
    tick_busy_wait(tick_waits_, until - now(), slept);
    while (now() < until) {
        YieldProcessor();
    }
    return WaitEnd::Deadline;
}

WaitEnd FrameClock::wait_for_events(std::int64_t deadline, HANDLE stop, HANDLE publication) {
    const HANDLE handles[2] = {stop, publication};
    const DWORD count = publication != nullptr ? 2 : 1;
    for (;;) {
        const std::int64_t remaining = deadline - now();
        if (remaining <= 0) {
            return WaitEnd::Deadline;
        }
        // Rounded up: a wait that ends before the deadline would only wait again.
        const auto ms = static_cast<DWORD>((remaining + 9'999) / 10'000);
        const DWORD ended = WaitForMultipleObjects(count, handles, FALSE, ms);
        if (ended == WAIT_OBJECT_0) {
            return WaitEnd::Stop;
        }
        if (ended == WAIT_OBJECT_0 + 1) {
            return WaitEnd::Publication;
        }
        if (ended != WAIT_TIMEOUT) {
            // A failed wait must neither end the round early nor spin.
            trace_win32_failure("WaitForMultipleObjects of the frame thread", GetLastError());
            Sleep(ms);
        }
    }
}

WaitEnd FrameClock::wait_for_timer(std::int64_t aim, HANDLE stop) {
    const std::int64_t start = now();
    if (aim <= start) {
        return WaitEnd::Deadline;  // the lead leaves this wait no time
    }
    LARGE_INTEGER due;
    due.QuadPart = -(aim - start);  // relative, in 100 ns units
    if (!timer_ || !SetWaitableTimer(timer_.get(), &due, 0, nullptr, nullptr, FALSE)) {
        if (timer_) trace_win32_failure("SetWaitableTimer of the frame thread", GetLastError());
        return wait_for_events(aim, stop, nullptr);
    }
    const HANDLE handles[2] = {stop, timer_.get()};
    const DWORD ended = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (ended == WAIT_OBJECT_0) {
        return WaitEnd::Stop;
    }
    if (ended == WAIT_OBJECT_0 + 1) {
        tick_timer_woke(tick_waits_, aim, now());
        return WaitEnd::Deadline;
    }
    trace_win32_failure("WaitForMultipleObjects of the frame thread's timer", GetLastError());
    return wait_for_events(aim, stop, nullptr);
}

bool FrameClock::sleep_until(std::int64_t deadline) {
    const std::int64_t start = now();
    const std::int64_t aim = delay_ != nullptr ? tick_sleep_aim(tick_waits_, start, deadline) : 0;
    if (aim == 0) {
        return false;
    }
    LARGE_INTEGER interval;
    interval.QuadPart = -(aim - start);  // relative, in 100 ns units
    delay_(FALSE, &interval);
    tick_sleep_woke(tick_waits_, aim, now());
    return true;
}
