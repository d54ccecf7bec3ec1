// Tells a camera that stopped delivering from one that never started: the
// frame count must have advanced at least once, and then not for a limit.
// Portable; the forwarder's wait loop feeds it on the main thread.
#pragma once

#include <chrono>
#include <cstdint>

namespace zav {

struct FrameStall {
    std::chrono::milliseconds limit{0};
    std::uint64_t frames = 0;                          // the count when it was last seen to advance
    std::chrono::steady_clock::time_point advanced{};  // when that was
};

// How long a camera that delivers every `interval` (100 ns units) may stay
// silent before it counts as gone: 1.5 s, so that with a wait step of 50 ms
// and the teardown the forwarder ends within 2 s of the last frame; but never
// less than four intervals, so that a profile slower than 2.67 fps is not cut
// off between two of its frames.
std::chrono::milliseconds frame_stall_limit(std::int64_t interval);

// Feeds the frame count as it is at `now` (counts only grow), a reading of
// the forwarder's running clock. True once frames had arrived and then none
// did for the limit.
bool frame_stall_check(FrameStall& stall, std::uint64_t frames, std::chrono::steady_clock::time_point now);

// The forwarder's own running time, read by its wait loop every step. It
// goes as the steady clock goes, except across a gap between two readings
// of more than `held_gap`: then the process itself was held (a debugger, a
// paused virtual machine) and its camera's frames with it, so that time
// says nothing about the camera and is not counted. A camera's silence is
// timed on this clock, so a forwarder held for a while goes on forwarding
// when it is let go.
struct RunningClock {
    std::chrono::milliseconds held_gap{1000};         // 20 wait steps
    std::chrono::steady_clock::time_point last{};     // the steady time of the last reading
    std::chrono::steady_clock::time_point running{};  // the running time then
    bool read = false;
};

// The running time at steady time `now`; the first reading is `now` itself.
std::chrono::steady_clock::time_point running_clock_read(RunningClock& clock,
                                                         std::chrono::steady_clock::time_point now);

}  // namespace zav
