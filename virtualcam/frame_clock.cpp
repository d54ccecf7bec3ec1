#include "virtualcam/frame_clock.h"

#include "common/win/trace.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

std::int64_t now() {
    return static_cast<std::int64_t>(performance_clock_now());
}

}  // namespace

FrameClock::FrameClock()
    : timer_(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS)) {
    if (!timer_) {
        // Windows before 10 1803 refuses the flag. A plain timer ends on the
        // system's ticks, which only a raised period brings down to 1 ms;
        // its lead learns the rest.
        timer_.reset(CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS));
        if (!timer_) {
            trace_win32_failure("CreateWaitableTimerExW of the frame thread", GetLastError());
        }
        raise_timer_resolution();
    }
    // The one call that sleeps less than a millisecond without a handle,
    // which is what keeps the wine server's rounding out of a tick. Exported
    // by every ntdll since the first; without it the busy wait does it all.
    if (const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
        delay_ = reinterpret_cast<DelayExecution>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtDelayExecution")));
    }
}

FrameClock::~FrameClock() {
    if (end_period_ != nullptr) {
        end_period_(1);
    }
}

// winmm is not imported: COM loads the module with its own folder searched
// first, so an import that is no KnownDLL would be looked for beside the
// module, where somebody could have put one. Taken from System32 by its
// full name, and only on the systems that need it.
void FrameClock::raise_timer_resolution() {
    winmm_.reset(LoadLibraryExW(L"winmm.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!winmm_) {
        // Timed waits then end on the default timer's ticks; the leads learn that.
        trace_win32_failure("LoadLibraryExW winmm.dll from System32", GetLastError());
        return;
    }
    const auto begin =
        reinterpret_cast<TimePeriod>(reinterpret_cast<void*>(GetProcAddress(winmm_.get(), "timeBeginPeriod")));
    const auto end =
        reinterpret_cast<TimePeriod>(reinterpret_cast<void*>(GetProcAddress(winmm_.get(), "timeEndPeriod")));
    if (begin == nullptr || end == nullptr || begin(1) != 0) {  // 0: TIMERR_NOERROR
        trace_failure("timeBeginPeriod 1 ms", E_FAIL);
        return;
    }
    end_period_ = end;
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
    HANDLE handles[3] = {stop, publication, nullptr};
    const DWORD count = publication != nullptr ? 2 : 1;
    handles[count] = timer_.get();
    for (;;) {
        const std::int64_t remaining = deadline - now();
        if (remaining <= 0) {
            return WaitEnd::Deadline;
        }
        DWORD ended = WAIT_FAILED;
        // The timer ends the wait rather than a timeout in milliseconds:
        // those end on the system's ticks, 15.6 ms apart where nothing has
        // raised the period.
        LARGE_INTEGER due;
        due.QuadPart = -remaining;  // relative, in 100 ns units
        if (timer_ && SetWaitableTimer(timer_.get(), &due, 0, nullptr, nullptr, FALSE)) {
            ended = WaitForMultipleObjects(count + 1, handles, FALSE, INFINITE);
            if (ended == WAIT_OBJECT_0 + count) {
                continue;  // the deadline, checked against the clock above
            }
        } else {
            // Rounded up: a wait that ends before the deadline would only wait again.
            ended = WaitForMultipleObjects(count, handles, FALSE, static_cast<DWORD>((remaining + 9'999) / 10'000));
        }
        if (ended == WAIT_OBJECT_0) {
            return WaitEnd::Stop;
        }
        if (ended == WAIT_OBJECT_0 + 1 && publication != nullptr) {
            return WaitEnd::Publication;
        }
        if (ended != WAIT_TIMEOUT) {
            // A failed wait must neither end the round early nor spin.
            trace_win32_failure("WaitForMultipleObjects of the frame thread", GetLastError());
            Sleep(static_cast<DWORD>((remaining + 9'999) / 10'000));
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
