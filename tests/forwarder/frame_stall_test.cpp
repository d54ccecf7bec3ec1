// When the forwarder takes a camera that stopped delivering for gone: only
// after it had delivered, only once the limit has passed since the count last
// moved, and never sooner than a slow profile's frames come.
#include "forwarder/frame_stall.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;
using Time = std::chrono::steady_clock::time_point;

constexpr std::int64_t kInterval30Fps = 333333;  // 100 ns units

// A wait loop's polls: the count each 50 ms step sees, from t = 0.
struct Poll {
    int at_ms;
    std::uint64_t frames;
};

// The first poll at which the stall is reported, or -1.
int first_stall(milliseconds limit, std::initializer_list<Poll> polls) {
    zav::FrameStall stall{limit};
    for (const Poll& poll : polls) {
        if (zav::frame_stall_check(stall, poll.frames, Time{} + milliseconds(poll.at_ms))) return poll.at_ms;
    }
    return -1;
}

TEST(FrameStall, OnlyAfterFramesHadArrivedAndTheLimitPassedSinceTheLast) {
    constexpr milliseconds kLimit{1500};
    // Frames up to 200 ms, then none: gone at 200 + 1500 ms, not a poll sooner.
    EXPECT_EQ(first_stall(kLimit, {{50, 1}, {100, 3}, {200, 6}, {1650, 6}, {1699, 6}, {1700, 6}, {1750, 6}}), 1700);
    // A camera that never delivered is not gone, however long it stays silent.
    EXPECT_EQ(first_stall(kLimit, {{50, 0}, {2000, 0}, {60000, 0}}), -1);
    // One that started late counts from its first frame.
    EXPECT_EQ(first_stall(kLimit, {{50, 0}, {5000, 0}, {5050, 1}, {6500, 1}, {6550, 1}}), 6550);
    // A pause shorter than the limit, then frames again: the count moving
    // restarts the wait.
    EXPECT_EQ(first_stall(kLimit, {{50, 2}, {1500, 2}, {1550, 3}, {3000, 3}, {3050, 3}}), 3050);
    EXPECT_EQ(first_stall(kLimit, {{50, 2}, {1000, 2}, {1100, 9}, {2500, 9}, {3000, 12}}), -1);
}

// The first poll at which the stall is reported when the polls' times are
// read through the running clock, or -1.
int first_stall_running(milliseconds limit, std::initializer_list<Poll> polls) {
    zav::FrameStall stall{limit};
    zav::RunningClock clock;
    for (const Poll& poll : polls) {
        const Time running = zav::running_clock_read(clock, Time{} + milliseconds(poll.at_ms));
        if (zav::frame_stall_check(stall, poll.frames, running)) return poll.at_ms;
    }
    return -1;
}

TEST(RunningClock, AGapOfTheProcessItselfIsNotCounted) {
    zav::RunningClock clock;
    struct Reading {
        int at_ms;
        int running_ms;
    };
    // Steps of 50 ms, a late one of 900 ms (a busy machine: counted), a
    // 5 s hold (not counted), then steps again.
    const Reading readings[] = {{100, 100},   {150, 150},   {1050, 1050}, {1100, 1100},
                                {6100, 1100}, {6150, 1150}, {7150, 2150}};
    for (const Reading& r : readings) {
        SCOPED_TRACE(r.at_ms);
        EXPECT_EQ(zav::running_clock_read(clock, Time{} + milliseconds(r.at_ms)), Time{} + milliseconds(r.running_ms));
    }
}

TEST(RunningClock, AForwarderHeldStillGoesOnACameraThatStoppedDoesNot) {
    constexpr milliseconds kLimit{1500};
    // Frames until 1000 ms, the process held from 1050 to 6050 ms (its
    // camera's frames with it), frames again once it goes on: not gone.
    EXPECT_EQ(
        first_stall_running(kLimit, {{50, 1}, {1000, 30}, {1050, 30}, {6050, 30}, {6100, 30}, {6150, 33}, {7000, 58}}),
        -1);
    // Silent for 1 s before the hold and 400 ms after it: 1.4 s of running time.
    EXPECT_EQ(first_stall_running(kLimit, {{50, 1}, {100, 2}, {600, 2}, {1100, 2}, {6100, 2}, {6500, 2}, {6550, 3}}),
              -1);
    // A camera that stopped for good is gone 1.5 s of running time after
    // its last frame, the hold left out.
    EXPECT_EQ(first_stall_running(kLimit,
                                  {{50, 1}, {100, 2}, {150, 2}, {5150, 2}, {5200, 2}, {5900, 2}, {6550, 2}, {6600, 2}}),
              6600);
}

TEST(FrameStall, LimitIsOneAndAHalfSecondsOrFourFrameIntervals) {
    EXPECT_EQ(zav::frame_stall_limit(kInterval30Fps), milliseconds(1500));
    EXPECT_EQ(zav::frame_stall_limit(kInterval30Fps * 2), milliseconds(1500));  // 15 fps
    EXPECT_EQ(zav::frame_stall_limit(3750000), milliseconds(1500));             // 2.67 fps: four intervals are 1.5 s
    EXPECT_EQ(zav::frame_stall_limit(10000000), milliseconds(4000));            // 1 fps
    EXPECT_EQ(zav::frame_stall_limit(10000001), milliseconds(4001));            // rounded up, never short
    EXPECT_EQ(zav::frame_stall_limit(0), milliseconds(1500));                   // no interval known
    EXPECT_EQ(zav::frame_stall_limit(-5), milliseconds(1500));
    // Any device value: capped at 10 s a frame, no overflow.
    EXPECT_EQ(zav::frame_stall_limit(INT64_MAX), milliseconds(40000));
}

}  // namespace
