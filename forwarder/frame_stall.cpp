/*
 * Judges a camera's silence from a frame count and a clock that leaves out long gaps between
 * readings. Each function keeps its state in the caller's struct.
 */
#include "forwarder/frame_stall.h"

#include <algorithm>

namespace zav {

std::chrono::milliseconds frame_stall_limit(std::int64_t interval) {
    constexpr std::chrono::milliseconds kLimit{1500};
    constexpr std::int64_t kIntervals = 4;
    constexpr std::int64_t kUnitsPerMs = 10000;
    // The cap keeps the product from overflowing whatever the device reports.
    constexpr std::int64_t kLongestInterval = 10 * 1000 * kUnitsPerMs;
    // In 100 ns units: 5000000 (2 fps) makes 20000000, so 2000 ms, while 333333 makes 134 ms after
    // rounding up and the 1500 ms minimum wins.
    const std::int64_t longest = std::clamp<std::int64_t>(interval, 0, kLongestInterval) * kIntervals;
    return std::max(kLimit, std::chrono::milliseconds((longest + kUnitsPerMs - 1) / kUnitsPerMs));
}

bool frame_stall_check(FrameStall& stall, std::uint64_t frames, std::chrono::steady_clock::time_point now) {
    if (frames != stall.frames) {
        stall.frames = frames;
        stall.advanced = now;
        return false;
    }
    // A count still at 0 is not a stall, however long it lasts.
    return frames > 0 && now - stall.advanced >= stall.limit;
}

std::chrono::steady_clock::time_point running_clock_read(RunningClock& clock,
                                                         std::chrono::steady_clock::time_point now) {
    if (!clock.read) {
        clock.read = true;
        clock.running = now;
    } else if (now - clock.last <= clock.held_gap) {
        clock.running += now - clock.last;
    }
    // Moved on even when the gap was not counted, so the next step is measured from this reading.
    clock.last = now;
    return clock.running;
}

}  // namespace zav
