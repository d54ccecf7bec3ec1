#include "virtualcam/frame_pacing.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Enough for a writer's clock that is 0.1% off and for its jitter; short
// enough that a writer at another rate (25 frames per second for a client at
// 30) is not followed at its own rate, which would starve the client.
constexpr std::int64_t max_grace = 30'000;  // 3 ms

// Whether a writer's frames, `period` apart, come a whole number of times
// in one client interval, within a sixteenth of it: the client's own rate,
// or one of which it takes every second, third, ... frame.
bool whole_periods_per_interval(std::int64_t period, std::int64_t interval) {
    if (period <= 0) {
        return false;
    }
    const std::int64_t periods = (interval + period / 2) / period;
    return periods >= 1 && std::abs(interval - periods * period) <= interval / 16;
}

}  // namespace

std::int64_t pacing_grace(std::int64_t interval) {
    return std::min(interval / 8, max_grace);
}

std::int64_t pacing_slack(std::int64_t interval) {
    return interval / 64;
}

FramePacer frame_pacer_start(std::int64_t now, std::int64_t interval) {
    FramePacer pacer;
    pacer.interval = interval;
    pacer.due = now;
    return pacer;
}

PacingStep frame_pacer_step(FramePacer& pacer, std::int64_t now, const PacingInput& input) {
    PacingStep step;
    if (!input.fed) {
        step.deliver = now >= pacer.due;
        step.wait_until = pacer.due;
        return step;
    }
    if (input.newly_seen) {
        pacer.previous_arrival = pacer.arrival;
        pacer.arrival = now;
    }
    if (input.woke_on_publication && !input.newly_seen) {
        pacer.distrust_wakes = true;
    }
    const std::int64_t grace = pacing_grace(pacer.interval);
    if (input.pending && pacer.arrival >= pacer.due - grace) {
        step.deliver = true;
        return step;
    }
    // Up to `grace` past the due time a newer frame may still come in time;
    // then the held frame goes, or with none the last frame is repeated.
    // A thread that distrusts its wakes sees new frames only when it wakes
    // from its sleep: it sleeps to the due time itself, not past it.
    const std::int64_t limit = pacer.distrust_wakes ? pacer.due : pacer.due + grace;
    step.deliver = now >= limit;
    step.held = input.pending;
    step.wait_until = limit;
    step.watch_publication = !pacer.distrust_wakes;
    return step;
}

void frame_pacer_delivered(FramePacer& pacer, std::int64_t now, const PacingInput& input, const PacingStep& step) {
    pacer.distrust_wakes = false;
    const std::int64_t interval = pacer.interval;
    if (!input.fed || !input.pending) {
        // A timer tick or a repeat: on the grid of the ticks, so the pace
        // does not drift.
        pacer.due += interval;
    } else if (!step.held) {
        pacer.due = std::max(pacer.due, now) + interval - pacing_slack(interval);
    } else if (whole_periods_per_interval(pacer.arrival - pacer.previous_arrival, interval)) {
        // A writer at the client's rate (or at a whole multiple of it, whose
        // frames the client takes one in so many) whose frames come too
        // early for the schedule. The due time moves by at most the grace a round towards
        // the nearer of its frames: back towards the next one when this one
        // came in the second half of the interval, else on, until a frame
        // comes after its due time less the grace (and the one held before
        // it is not delivered). Either way the deliveries move less than half
        // an interval against the client's clock, which its consecutive
        // stamps absorb.
        const std::int64_t grace = pacing_grace(interval);
        if (pacer.due - pacer.arrival <= interval / 2) {
            pacer.due = std::max(pacer.arrival + interval - pacing_slack(interval), pacer.due + interval - grace);
        } else {
            pacer.due += interval + grace;
        }
    } else {
        // A writer at another rate: the client's own rate holds.
        pacer.due += interval;
    }
}

std::int64_t frame_pacer_skip_past(FramePacer& pacer, std::int64_t now) {
    const std::int64_t interval = pacer.interval;
    if (interval <= 0 || now - pacer.due < interval / 2) {
        return 0;  // on time, or late by less than half an interval: it still comes
    }
    const std::int64_t missed = (now - pacer.due - interval / 2) / interval + 1;
    pacer.due += missed * interval;
    return missed;
}

namespace {

void learn(WaitLead& lead, std::int64_t late) {
    lead.lead = std::clamp(late, lead.lead, max_wait_lead);
}

void forget(WaitLead& lead) {
    lead.lead -= lead.lead / 16;
}

}  // namespace

std::int64_t tick_timer_aim(const TickWaits& waits, std::int64_t deadline) {
    return deadline - waits.timer.lead;
}

void tick_timer_woke(TickWaits& waits, std::int64_t aim, std::int64_t woke) {
    learn(waits.timer, woke - aim);
}

void tick_sleep_woke(TickWaits& waits, std::int64_t aim, std::int64_t woke) {
    waits.late_sleeps = woke - aim > max_wait_lead ? waits.late_sleeps + 1 : 0;
    if (waits.late_sleeps >= late_sleeps_given_up) {
        waits.sleeps_given_up = true;
    }
    learn(waits.sleep, woke - aim);
}

std::int64_t tick_sleep_aim(TickWaits& waits, std::int64_t now, std::int64_t deadline) {
    if (waits.sleeps_given_up || deadline - now <= busy_wait_at_most) {
        return 0;
    }
    const std::int64_t aim = deadline - waits.sleep.lead;
    if (aim <= now) {
        // The sleep ends too late here: tried again once its lead is forgotten.
        forget(waits.sleep);
        return 0;
    }
    return aim;
}

void tick_busy_wait(TickWaits& waits, std::int64_t left, bool slept) {
    if (slept ? left > sleep_forgotten_above : left > busy_wait_at_most) {
        forget(slept ? waits.sleep : waits.timer);
    }
}

std::int64_t tick_stamp(StreamStamps& stamps, std::int64_t stream_time_now, std::int64_t interval) {
    std::int64_t stamp = stream_time_now;
    if (stamps.previous) {
        const std::int64_t next = *stamps.previous + interval;
        if (std::abs(stream_time_now - next) < interval / 2) {
            stamp = next;
        } else if (stamp <= *stamps.previous) {
            stamp = *stamps.previous + 1;
        }
    }
    stamps.previous = stamp;
    return stamp;
}
