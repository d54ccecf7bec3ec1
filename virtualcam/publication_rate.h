// The rate a writer really publishes at, as the frame thread sees its frame
// numbers advance, and the rate the camera follows. A header's interval is
// the writer's word; a writer whose frames come clearly faster than it says
// would lose every frame beyond that rate. Portable (a pure function of a
// monotonic clock in 100 ns units), tested natively.
#pragma once

#include <cstdint>

struct PublicationRate {
    bool started = false;
    std::uint32_t first_sequence = 0;  // the window's first frame number
    std::int64_t first_time = 0;       // and when it was seen
    std::int64_t interval = 0;         // the last window's mean interval; 0 until one closed
};

// A window closes after this many frames, once it also spans this long; a
// mean over it is steady to a fraction of a millisecond whatever the
// wake-up jitter.
constexpr std::uint32_t publication_window_frames = 16;
constexpr std::int64_t publication_window_time = 2'500'000;  // 0.25 s

// The writer's newest frame number `sequence`, first seen at `now`.
void publication_rate_seen(PublicationRate& rate, std::uint32_t sequence, std::int64_t now);

// The interval to follow for a writer whose header says `header_interval`:
// the header's, unless the frames were measured to come faster than three
// quarters of it; then the measured rate, rounded to whole frames per
// second (so that drift does not make a new format each window) and at
// most `fastest` (the interval of the fastest rate the camera offers).
std::int64_t followed_interval(const PublicationRate& rate, std::int64_t header_interval, std::int64_t fastest);
