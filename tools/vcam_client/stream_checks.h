// Checks over what a capture delivered: start times and flat
// pixel values. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Times of one received sample, 100 ns units.
struct SampleTimes {
    bool has_times = false;
    std::int64_t start = 0;
    std::int64_t interval = 0;  // of the format the sample was in
};

struct StampCheck {
    bool consecutive = false;
    // Every sample has times and each starts after the one before: what a
    // live camera keeps when a round is held up or skipped on a loaded
    // machine and its stamp follows the clock.
    bool increasing = false;
    std::size_t off_interval = 0;  // steps other than the previous sample's interval
    // The first sample (index from 0) whose start is not its predecessor's
    // start plus the predecessor's interval, or that has no times; the
    // first that does not increase when not increasing; -1 when consecutive.
    std::int64_t first_break = -1;
    std::int64_t step = 0;  // that sample's start minus its predecessor's (when both have times)
};

// Consecutive means every sample has times and each start is the previous
// start plus the previous sample's interval. One sample with times is
// consecutive; none is not.
StampCheck check_consecutive_starts(const std::vector<SampleTimes>& samples);

// Offset of the first byte that is not `value`, or `size` when all are.
std::size_t first_byte_other_than(const std::uint8_t* data, std::size_t size, std::uint8_t value);

// Frames per second over `samples` arrivals spread across `seconds` (first to
// last arrival); 0 when that cannot be told (fewer than two, no time).
double measured_frame_rate(std::size_t samples, double seconds);
