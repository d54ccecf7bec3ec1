// When the frame thread delivers, as a pure function of a monotonic clock
// (100 ns units) and what the queue shows: no system call, so the whole
// schedule is tested natively with a simulated clock.
//
// The schedule is one due time. A camera that is not fed (no writer, or one
// that does not signal its publications) delivers at the due time, which
// then moves one interval on: cumulative deadlines, as a timer would tick.
//
// A fed camera delivers a new frame as soon as it is published, if that is
// no sooner than `grace` before the due time; the due time then moves to one
// interval (less a slack) after the later of the two. So writer and client
// at the same nominal rate lock on to the writer's phase, whatever their
// clocks' drift (up to the slack), and a faster writer is thinned to the
// client's rate. With no frame in time by the due time, the thread waits up
// to `grace` more for one; then it delivers the frame it held for coming too
// early, and if that writer publishes at the client's rate moves the due
// time to where its next frame will be in time; or with none it repeats the last frame: a client at twice the
// writer's rate gets each frame twice.
#pragma once

#include <cstdint>

struct FramePacer {
    std::int64_t interval = 0;
    std::int64_t due = 0;               // the next delivery's time
    std::int64_t arrival = 0;           // when the newest frame not yet delivered was first seen
    std::int64_t previous_arrival = 0;  // when the frame before it was
    // A publication wake found no new frame (a lost race, or an event that
    // somebody keeps set): until the next delivery the thread only sleeps,
    // so that such an event cannot make it spin.
    bool distrust_wakes = false;
};

// What the frame thread sees at the start of a step.
struct PacingInput {
    bool fed = false;                  // the queue signals its publications
    bool pending = false;              // the newest frame has not been delivered
    bool newly_seen = false;           // and this step is the first to see it
    bool woke_on_publication = false;  // the wait that ended before this step was the publication's
};

struct PacingStep {
    bool deliver = false;
    bool held = false;               // with deliver: a pending frame that came too early
    std::int64_t wait_until = 0;     // without deliver: wake at the latest then
    bool watch_publication = false;  // and sooner on the writer's next publication
};

// How early before the due time a fed camera takes a new frame, and how long
// past it it waits for a late one: an eighth of the interval, at most 3 ms.
std::int64_t pacing_grace(std::int64_t interval);
// How much faster than the client a writer may be and keep its phase: 1/64.
std::int64_t pacing_slack(std::int64_t interval);

// The first round delivers at once.
FramePacer frame_pacer_start(std::int64_t now, std::int64_t interval);

// Decides the step at `now`.
PacingStep frame_pacer_step(FramePacer& pacer, std::int64_t now, const PacingInput& input);

// After the delivery that `step` decided at `now`.
void frame_pacer_delivered(FramePacer& pacer, std::int64_t now, const PacingInput& input, const PacingStep& step);

// The start time of the next sample: `stamp`, consecutive by the interval,
// unless it is more than four intervals off the stream time now; then the
// stream time, so that a clocked renderer never holds samples stamped far
// ahead of its clock, nor drops ones far behind it.
std::int64_t anchored_stamp(std::int64_t stamp, std::int64_t stream_time_now, std::int64_t interval);
