#include "virtualcam/frame_clock.h"

#include <mmsystem.h>

#include "common/win/trace.h"

WaitEnd wait_until(std::uint64_t deadline, HANDLE stop, HANDLE publication) {
    // What a timed wait ends after its time, plus what the yields may take.
    constexpr std::uint64_t aim_before = 3'300;
    const HANDLE handles[2] = {stop, publication};
    const DWORD count = publication != nullptr ? 2 : 1;
    for (;;) {
        const std::uint64_t now = performance_clock_now();
        if (now >= deadline) {
            return WaitEnd::Deadline;
        }
        const std::uint64_t remaining = deadline - now;
        const std::uint64_t aim = remaining > aim_before ? remaining - aim_before : 0;
        const auto ms = static_cast<DWORD>((aim + 5'000) / 10'000);
        if (ms == 0) {
            break;
        }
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
    while (performance_clock_now() < deadline) {
        Sleep(0);
    }
    return WaitEnd::Deadline;
}

TimerResolutionScope::TimerResolutionScope() : raised_(timeBeginPeriod(1) == TIMERR_NOERROR) {
    if (!raised_) {
        // The waits then end on the default timer's ticks; yielding makes up the rest.
        trace_failure("timeBeginPeriod 1 ms", E_FAIL);
    }
}

TimerResolutionScope::~TimerResolutionScope() {
    if (raised_) {
        timeEndPeriod(1);
    }
}
