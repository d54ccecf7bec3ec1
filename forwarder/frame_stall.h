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

// Feeds the frame count as it is at `now` (counts only grow). True once
// frames had arrived and then none did for the limit.
bool frame_stall_check(FrameStall& stall, std::uint64_t frames, std::chrono::steady_clock::time_point now);

}  // namespace zav
