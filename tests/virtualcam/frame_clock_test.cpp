// The frame clock under Wine: where the system has a high-resolution
// waitable timer, a clock raises no system-wide timer period, so winmm is
// not even loaded; and the timer, not a millisecond timeout, ends a wait
// that watches the stop event.
#include <windows.h>

#include <gtest/gtest.h>

#include "common/win/performance_clock.h"
#include "virtualcam/frame_clock.h"

namespace {

bool high_resolution_timer_exists() {
    const UniqueHandle timer(CreateWaitableTimerExW(nullptr, nullptr, 0x2, TIMER_ALL_ACCESS));
    return static_cast<bool>(timer);
}

TEST(FrameClock, WithAHighResolutionTimerNoTimerPeriodIsRaised) {
    ASSERT_TRUE(high_resolution_timer_exists()) << "Wine 8 and Windows 10 1803 on have one";
    ASSERT_EQ(GetModuleHandleW(L"winmm.dll"), nullptr) << "loaded before any clock";
    const UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    FrameClock clock;
    const std::uint64_t deadline = performance_clock_now() + 20'000;  // 2 ms
    EXPECT_EQ(clock.wait_until(deadline, stop.get(), nullptr), WaitEnd::Deadline);
    EXPECT_GE(performance_clock_now(), deadline);
    EXPECT_EQ(GetModuleHandleW(L"winmm.dll"), nullptr) << "timeBeginPeriod was reached for";
}

TEST(FrameClock, AWaitForAPublicationEndsOnItOrTheStopEvent) {
    const UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const UniqueHandle publication(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    FrameClock clock;
    const std::uint64_t a_minute_on = performance_clock_now() + 600'000'000;  // a minute
    SetEvent(publication.get());
    EXPECT_EQ(clock.wait_until(a_minute_on, stop.get(), publication.get()), WaitEnd::Publication);
    SetEvent(stop.get());
    EXPECT_EQ(clock.wait_until(a_minute_on, stop.get(), publication.get()), WaitEnd::Stop);
    ResetEvent(stop.get());
    ResetEvent(publication.get());
    const std::uint64_t soon = performance_clock_now() + 50'000;  // 5 ms
    EXPECT_EQ(clock.wait_until(soon, stop.get(), publication.get()), WaitEnd::Deadline);
    EXPECT_GE(performance_clock_now(), soon);
}

}  // namespace
