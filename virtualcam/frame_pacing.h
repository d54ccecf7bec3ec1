// When the frame thread delivers, as a pure function of a monotonic clock
// (100 ns units) and what the queue shows: no system call, so the whole
// schedule is tested natively with a simulated clock.
//
// The schedule is one due time. A camera that is not fed (no writer, or one
// that does not signal its publications) delivers at the due time, which
// then moves one interval on: cumulative deadlines, as a timer would tick;
// rounds already past when a delivery ends are skipped, not caught up
// (frame_pacer_skip_past).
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
#include <optional>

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

// When the delivery has ended, at `now`: rounds more than half an interval
// past (the client held the thread up in its Receive, or the machine did)
// are skipped on the grid, not delivered late in a burst of stale repeats.
// Returns how many were skipped.
std::int64_t frame_pacer_skip_past(FramePacer& pacer, std::int64_t now);

// How a timer tick is waited for, in up to three stages: a timer that also
// watches the stop event, aimed early by its lead; a short sleep that takes
// what the timer left down to that sleep's own lead; a busy wait for the
// rest. Each lead is how late its stage was seen to end, up to
// max_wait_lead (a stage held up longer was held up by a loaded machine).
//
// Under Wine every wait on a handle ends on the wine server's whole
// milliseconds, up to 1 ms late, and a sleep within about 0.1 ms: the
// timer's lead grows to a millisecond and the sleep takes what it leaves.
// On Windows the high-resolution timer is late by tens of microseconds and
// a sleep ends on the next timer tick: the timer's lead stays small and the
// sleep is not used.
//
// A lead is forgotten (by a sixteenth) only when it costs a long busy wait:
// the timer's when more than busy_wait_at_most was left to busy-wait, the
// sleep's when more than sleep_forgotten_above was. A timer lead that the
// sleep covers is kept: were it forgotten, the timer would come under the
// whole millisecond again and end a tick up to 1 ms late.
struct WaitLead {
    std::int64_t lead = 0;
};

// Where nothing has raised the system's timer period (Windows 10 2004 on
// keeps it per process, and the high-resolution timer needs none), a sleep
// ends on the system's next tick, up to 15.6 ms late: sleeps that end more
// than max_wait_lead late several times in a row are given up for good,
// and the timer and the busy wait pace the ticks alone. A thread held up
// now and then on a loaded machine does not give them up.
struct TickWaits {
    WaitLead timer;
    WaitLead sleep;
    int late_sleeps = 0;  // in a row
    bool sleeps_given_up = false;
};

constexpr int late_sleeps_given_up = 3;

constexpr std::int64_t max_wait_lead = 20'000;  // 2 ms

// Below this a sleep is not worth it over a busy wait.
constexpr std::int64_t busy_wait_at_most = 2'000;  // 200 us

// A sleep's lateness varies by tens of microseconds.
constexpr std::int64_t sleep_forgotten_above = 500;  // 50 us

// When the timer is due for `deadline`.
std::int64_t tick_timer_aim(const TickWaits& waits, std::int64_t deadline);
// The stage that aimed at `aim` ended at `woke`.
void tick_timer_woke(TickWaits& waits, std::int64_t aim, std::int64_t woke);
void tick_sleep_woke(TickWaits& waits, std::int64_t aim, std::int64_t woke);
// When a sleep started at `now` should end, or 0 when none is worth it.
std::int64_t tick_sleep_aim(TickWaits& waits, std::int64_t now, std::int64_t deadline);
// The busy wait of `left` that ended the tick, after a sleep or without one.
void tick_busy_wait(TickWaits& waits, std::int64_t left, bool slept);

// The stamps of one stream, from a Run to the next.
struct StreamStamps {
    std::optional<std::int64_t> previous;
};

// The start time of a sample (stream time, 100 ns): the clock's stream time
// at its tick, snapped to the previous stamp plus one interval when less
// than half an interval from it. The pace locks on to a writer's phase,
// which moves its ticks by up to half an interval against the graph's
// clock: snapped, a steady pace gives exact steps, and the stamps stay
// within that half of the clock. A round held up, or rounds skipped, take
// the clock's time. Always after the previous stamp.
std::int64_t tick_stamp(StreamStamps& stamps, std::int64_t stream_time_now, std::int64_t interval);
