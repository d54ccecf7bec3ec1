// The frame thread's schedule, in 100 ns units: when each round is due on
// the performance clock, and the start time its sample carries. Portable, so
// that the arithmetic is tested without a clock.
#pragma once

#include <cstdint>

struct FramePacing {
    std::uint64_t deadline = 0;  // when the next round is due
    std::int64_t stamp = 0;      // the start time of the next round's sample
};

// Moves on to the next round, one `interval` after the round that has just
// run was due, not after it ended at `now`: a round that ran late is
// followed by rounds without a wait until the pace is caught up, so the rate
// does not drift with the work of each round. Returns how long to wait from
// `now`, 0 when the next round is already due.
std::uint64_t frame_pacing_advance(FramePacing& pacing, std::int64_t interval, std::uint64_t now);
