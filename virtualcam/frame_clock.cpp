#include "virtualcam/frame_clock.h"

#include <mmsystem.h>

#include "common/win/trace.h"

void sleep_until(std::uint64_t deadline, HANDLE wake_event) {
    std::uint64_t now = performance_clock_now();
    if (now >= deadline) {
        return;
    }
    const auto ms = static_cast<std::uint32_t>((deadline - now) / 10'000);
    if (ms > 1) {
        const DWORD woken = WaitForSingleObject(wake_event, ms - 1);
        if (woken == WAIT_OBJECT_0) {
            return;
        }
        if (woken == WAIT_FAILED) {
            // Paced by yielding alone for this round.
            trace_win32_failure("WaitForSingleObject of the frame thread", GetLastError());
        }
    }
    while (performance_clock_now() < deadline) {
        Sleep(0);
    }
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
