#include "virtualcam/frame_pacing.h"

#include <algorithm>

namespace {

constexpr std::int64_t max_grace = 80'000;  // 8 ms

}  // namespace

std::int64_t pacing_grace(std::int64_t interval) {
    return std::min(interval / 4, max_grace);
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
        // A timer tick or a repeat: cumulative, so late rounds follow each
        // other without a wait until the pace is caught up.
        pacer.due += interval;
    } else if (!step.held) {
        pacer.due = std::max(pacer.due, now) + interval - pacing_slack(interval);
    } else {
        // The writer's next frame comes about an interval after this one's
        // arrival: the due time moves towards it by at most the grace per
        // round, so the phase is caught within a few rounds and a writer
        // faster than the client cannot push its own rate through.
        const std::int64_t grace = pacing_grace(interval);
        pacer.due = std::max(pacer.arrival + interval - pacing_slack(interval), pacer.due + interval - grace);
    }
}

std::int64_t anchored_stamp(std::int64_t stamp, std::int64_t stream_time_now, std::int64_t interval) {
    const std::int64_t drift = stamp - stream_time_now;
    if (drift > interval / 2 || drift < -(interval / 2)) {
        return stream_time_now;
    }
    return stamp;
}
