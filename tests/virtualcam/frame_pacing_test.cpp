// The frame thread's schedule against simulated writers on one simulated
// clock (100 ns units): which frame each delivery shows, and when.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "virtualcam/frame_pacing.h"

namespace {

constexpr std::int64_t ms = 10'000;
constexpr std::int64_t fps30 = 333'333;
constexpr std::int64_t fps60 = 166'667;
constexpr std::int64_t fps15 = 666'667;

struct Writer {
    std::int64_t first = 5 * ms;   // first publication
    std::int64_t period = fps30;   // between publications, on the simulated clock
    std::int64_t stall_from = -1;  // publications from here on wait until stall_until
    std::int64_t stall_until = -1;
    bool signals = true;         // sets the publication events
    bool hostile_event = false;  // an event that is always set

    // The number (from 1) of the newest frame published at or before `t`, 0 for none.
    std::int64_t newest_at(std::int64_t t) const {
        // Publication times only grow: the last number whose time is due.
        std::int64_t low = 0;
        std::int64_t high = 1'000'000;
        while (low < high) {
            const std::int64_t middle = (low + high + 1) / 2;
            if (publication(middle) <= t) {
                low = middle;
            } else {
                high = middle - 1;
            }
        }
        return low;
    }
    std::int64_t publication(std::int64_t number) const {
        std::int64_t t = first + (number - 1) * period;
        if (stall_from >= 0 && t >= stall_from) {
            t = stall_until + (t - stall_from);
        }
        return t;
    }
};

struct Delivery {
    std::int64_t time;
    std::int64_t frame;  // 0: the placeholder
};

struct Simulation {
    std::vector<Delivery> deliveries;
    std::int64_t steps = 0;
    std::int64_t skipped = 0;  // rounds the pacer skipped after a delivery that ended late
};

// The frame thread's loop: every wait ends `wake` after its time, a
// delivery keeps the thread busy for `work`.
// `stalls` holds the client up in its Receive for `stall_length` at those
// deliveries (by their position).
Simulation simulate(const Writer& writer, std::int64_t interval, std::int64_t duration, std::int64_t wake = 1'000,
                    std::int64_t work = 3'000, std::vector<std::size_t> stalls = {}, std::int64_t stall_length = 0) {
    Simulation run;
    std::int64_t now = 0;
    FramePacer pacer = frame_pacer_start(now, interval);
    std::int64_t consumed = 0;
    std::int64_t seen = 0;
    bool woke_on_publication = false;
    while (now < duration && run.steps < 1'000'000) {
        ++run.steps;
        const std::int64_t newest = writer.newest_at(now);
        PacingInput input;
        input.fed = writer.signals;
        input.pending = newest != consumed;
        input.newly_seen = newest != seen;
        input.woke_on_publication = woke_on_publication;
        seen = newest;
        const PacingStep step = frame_pacer_step(pacer, now, input);
        woke_on_publication = false;
        if (step.deliver) {
            run.deliveries.push_back({now, newest});
            frame_pacer_delivered(pacer, now, input, step);
            consumed = newest;
            now += work;
            if (std::find(stalls.begin(), stalls.end(), run.deliveries.size() - 1) != stalls.end()) {
                now += stall_length;
            }
            run.skipped += frame_pacer_skip_past(pacer, now);
            continue;
        }
        std::int64_t until = step.wait_until;
        if (step.watch_publication) {
            const std::int64_t next = writer.hostile_event ? now : writer.publication(newest + 1);
            if (next < until) {
                until = next;
                woke_on_publication = true;
            }
        }
        now = std::max(now, until) + wake;
    }
    return run;
}

struct Counts {
    int skipped = 0;   // frames published and never delivered
    int repeated = 0;  // deliveries of the frame delivered just before
};

Counts count(const std::vector<Delivery>& deliveries, std::size_t from) {
    Counts c;
    for (std::size_t i = from + 1; i < deliveries.size(); ++i) {
        const std::int64_t step = deliveries[i].frame - deliveries[i - 1].frame;
        if (step == 0) ++c.repeated;
        if (step > 1) c.skipped += static_cast<int>(step - 1);
    }
    return c;
}

std::int64_t max_latency(const Writer& writer, const std::vector<Delivery>& deliveries, std::size_t from) {
    std::int64_t worst = 0;
    for (std::size_t i = from; i < deliveries.size(); ++i) {
        worst = std::max(worst, deliveries[i].time - writer.publication(deliveries[i].frame));
    }
    return worst;
}

TEST(FramePacingTest, EqualRatesLockOnTheWritersPhaseWhateverTheDrift) {
    // 0.1% is 33 us per frame: the phase of a free-running timer would sweep
    // through a whole interval in 1000 frames.
    const struct {
        const char* name;
        std::int64_t interval;
        std::int64_t period;
    } cases[] = {
        {"30 fps, writer exact", fps30, fps30},
        {"30 fps, writer 0.1% slow", fps30, fps30 + fps30 / 1000},
        {"30 fps, writer 0.1% fast", fps30, fps30 - fps30 / 1000},
        {"60 fps, writer 0.1% slow", fps60, fps60 + fps60 / 1000},
        {"60 fps, writer 0.1% fast", fps60, fps60 - fps60 / 1000},
        {"30 fps, writer 1% slow", fps30, fps30 + fps30 / 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::int64_t first : {std::int64_t{1}, 5 * ms, 20 * ms, c.interval - 1}) {
            Writer writer;
            writer.first = first;
            writer.period = c.period;
            const Simulation run = simulate(writer, c.interval, 1000 * c.interval);
            ASSERT_GE(run.deliveries.size(), 900u);
            // The first rounds may show the placeholder and lock on, the
            // phase moving by the grace a round; then 800 frames with neither
            // skip nor repeat, each delivered on its publication's wake.
            const std::size_t from = 15;
            const Counts counts = count(run.deliveries, from);
            EXPECT_EQ(counts.skipped, 0);
            EXPECT_EQ(counts.repeated, 0);
            EXPECT_LE(max_latency(writer, run.deliveries, from), 1'000);
            if (c.period == c.interval) {
                // Locking on moves the deliveries less than half an interval
                // against the client's clock: its stamps are not re-anchored.
                for (std::size_t i = 0; i < run.deliveries.size(); ++i) {
                    const std::int64_t drift = run.deliveries[i].time - static_cast<std::int64_t>(i) * c.interval;
                    EXPECT_LT(std::abs(drift - run.deliveries[0].time), c.interval / 2) << i;
                }
            }
        }
    }
}

TEST(FramePacingTest, AClientAtAWholeFractionOfTheWritersRateLocksOnToItsPhase) {
    // A client at 15 behind a writer at 30 takes every second frame as it is
    // published, whatever the phase the two start at, instead of up to a
    // writer period late.
    for (const std::int64_t period : {fps30, fps30 + fps30 / 1000, fps30 - fps30 / 1000}) {
        for (const std::int64_t first : {std::int64_t{1}, 5 * ms, 20 * ms, fps30 - 1, fps15 - 1}) {
            SCOPED_TRACE(testing::Message() << "period " << period << ", first " << first);
            Writer writer;
            writer.first = first;
            writer.period = period;
            const Simulation run = simulate(writer, fps15, 600 * fps15);
            ASSERT_GE(run.deliveries.size(), 500u);
            // The phase moves by the grace a round: in place within a second.
            const std::size_t from = 30;
            EXPECT_LE(max_latency(writer, run.deliveries, from), 1'000);
            for (std::size_t i = from + 1; i < run.deliveries.size(); ++i) {
                EXPECT_EQ(run.deliveries[i].frame - run.deliveries[i - 1].frame, 2) << "delivery " << i;
            }
        }
    }
}

TEST(FramePacingTest, ClientRateOtherThanTheWritersRepeatsOrSkipsEvenly) {
    const struct {
        const char* name;
        std::int64_t interval;
        std::int64_t period;
        std::int64_t frames_per_delivery_numerator;  // delivered frame numbers advance by n/d per delivery
        std::int64_t frames_per_delivery_denominator;
    } cases[] = {
        {"client 60 from writer 30: each frame twice", fps60, fps30, 1, 2},
        {"client 15 from writer 30: every second frame", fps15, fps30, 2, 1},
        {"client 30 from writer 60: every second frame", fps30, fps60, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Writer writer;
        writer.period = c.period;
        const Simulation run = simulate(writer, c.interval, 600 * fps30);
        const std::size_t from = 10;
        ASSERT_GT(run.deliveries.size(), from + 100);
        for (std::size_t i = from + 2; i < run.deliveries.size(); i += 2) {
            SCOPED_TRACE(testing::Message() << "delivery " << i);
            // Over two deliveries the frame number advances by exactly 2n/d.
            EXPECT_EQ((run.deliveries[i].frame - run.deliveries[i - 2].frame) * c.frames_per_delivery_denominator,
                      2 * c.frames_per_delivery_numerator);
        }
        // The client's rate holds: as many deliveries as its intervals, give
        // or take the first.
        const double expected = 600.0 * fps30 / static_cast<double>(c.interval);
        EXPECT_NEAR(static_cast<double>(run.deliveries.size()), expected, expected * 0.01 + 2);
    }
}

TEST(FramePacingTest, AFasterWriterIsThinnedToTheClientsRateBeyondTheGrace) {
    // A writer faster than the client by less than the slack passes every
    // frame on its publication (the client's stamps are re-anchored as they
    // drift); a writer twice or four times as fast is thinned to the
    // client's rate (within the slack). Never are two deliveries less than half an
    // interval less the grace apart, and never does a frame go back.
    const struct {
        std::int64_t period;
        bool every_frame;
    } cases[] = {{fps30 - fps30 / 100, true}, {fps30 / 2, false}, {fps30 / 4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "writer period " << c.period);
        Writer writer;
        writer.period = c.period;
        const std::int64_t duration = 600 * fps30;
        const Simulation run = simulate(writer, fps30, duration);
        if (c.every_frame) {
            const Counts counts = count(run.deliveries, 3);
            EXPECT_EQ(counts.skipped, 0);
            EXPECT_EQ(counts.repeated, 0);
        } else {
            const double most = static_cast<double>(duration) / static_cast<double>(fps30 - pacing_slack(fps30)) + 2;
            EXPECT_LE(static_cast<double>(run.deliveries.size()), most);
            EXPECT_GE(static_cast<double>(run.deliveries.size()), 595.0);
        }
        for (std::size_t i = 1; i < run.deliveries.size(); ++i) {
            const std::int64_t spacing = run.deliveries[i].time - run.deliveries[i - 1].time;
            EXPECT_GE(spacing, fps30 / 2 - pacing_grace(fps30)) << i;
            EXPECT_GT(run.deliveries[i].frame, run.deliveries[i - 1].frame) << i;
        }
    }
}

TEST(FramePacingTest, AWriterBackFromAStallAtAnotherPhaseIsLockedOnAgain) {
    for (const std::int64_t pause : {std::int64_t{1'234'567}, std::int64_t{2 * ms}, fps30 - 3 * ms}) {
        SCOPED_TRACE(testing::Message() << "stall " << pause);
        Writer writer;
        writer.stall_from = 200 * fps30;
        writer.stall_until = 200 * fps30 + pause;
        const Simulation run = simulate(writer, fps30, 500 * fps30);
        std::size_t resumed = 0;
        while (run.deliveries[resumed].time < writer.stall_until) ++resumed;
        // A dozen deliveries to lock on; then every frame once, on its wake.
        const std::size_t from = resumed + 12;
        ASSERT_LT(from + 200, run.deliveries.size());
        const Counts counts = count(run.deliveries, from);
        EXPECT_EQ(counts.skipped, 0);
        EXPECT_EQ(counts.repeated, 0);
        EXPECT_LE(max_latency(writer, run.deliveries, from), 1'000);
        for (std::size_t i = resumed; i < run.deliveries.size(); ++i) {
            EXPECT_GE(run.deliveries[i].time - run.deliveries[i - 1].time, fps30 / 2 - pacing_grace(fps30)) << i;
        }
    }
}

TEST(FramePacingTest, AStalledWriterIsRepeatedAtTheClientsRate) {
    Writer writer;
    writer.stall_from = 100 * fps30;
    writer.stall_until = 400 * fps30;
    const Simulation run = simulate(writer, fps30, 300 * fps30);
    // During the stall: one delivery per interval, each the last frame.
    std::vector<std::int64_t> times;
    for (const Delivery& d : run.deliveries) {
        if (d.time > 110 * fps30) times.push_back(d.time);
    }
    ASSERT_GT(times.size(), 150u);
    for (std::size_t i = 1; i < times.size(); ++i) {
        EXPECT_NEAR(static_cast<double>(times[i] - times[i - 1]), static_cast<double>(fps30), 1'000.0) << i;
    }
}

TEST(FramePacingTest, WithoutPublicationSignalsTheRoundsKeepCumulativeDeadlines) {
    // A writer that only follows the block layout, or none: timer ticks at
    // k * interval (plus the wake-up), whatever the writer's phase.
    for (const std::int64_t wake : {std::int64_t{1'000}, std::int64_t{9'000}}) {
        Writer writer;
        writer.signals = false;
        writer.period = fps30 - fps30 / 1000;
        const Simulation run = simulate(writer, fps30, 300 * fps30, wake);
        ASSERT_GE(run.deliveries.size(), 299u);
        for (std::size_t i = 0; i < run.deliveries.size(); ++i) {
            const std::int64_t due = static_cast<std::int64_t>(i) * fps30;
            EXPECT_GE(run.deliveries[i].time, due) << i;
            EXPECT_LE(run.deliveries[i].time, due + wake) << i;
        }
    }
}

TEST(FramePacingTest, AnEventThatIsAlwaysSetCannotMakeTheThreadSpin) {
    for (const bool stalled : {false, true}) {
        Writer writer;
        writer.hostile_event = true;
        if (stalled) {
            writer.stall_from = 0;
            writer.stall_until = 1'000 * fps30;
        }
        const Simulation run = simulate(writer, fps30, 300 * fps30);
        ASSERT_GE(run.deliveries.size(), 290u);
        // A wake, a sleep to the deadline, a delivery: a few steps a round.
        EXPECT_LE(run.steps, static_cast<std::int64_t>(run.deliveries.size()) * 4);
        // Every delivery is still no later than its deadline plus the grace.
        for (std::size_t i = 1; i < run.deliveries.size(); ++i) {
            EXPECT_LE(run.deliveries[i].time - run.deliveries[i - 1].time, fps30 + pacing_grace(fps30) + 10'000) << i;
        }
    }
}

TEST(FramePacingTest, GraceIsAnEighthIntervalUpToThreeMilliseconds) {
    EXPECT_EQ(pacing_grace(fps60 / 2), fps60 / 16);
    EXPECT_EQ(pacing_grace(fps30), 30'000);
    EXPECT_EQ(pacing_grace(10'000), 1'250);
}

TEST(FramePacingTest, AClientThatHoldsTheThreadUpGetsNoBurstAfterwards) {
    // Two stalls of 400 ms in the client's Receive: the rounds that passed
    // meanwhile are skipped, and the next deliveries are one interval apart
    // again, fed or not.
    for (const bool signals : {false, true}) {
        Writer writer;
        writer.signals = signals;
        const std::vector<std::size_t> stalls{30, 90};
        const Simulation run = simulate(writer, fps30, 300 * fps30, 1'000, 3'000, stalls, 4'000'000);
        ASSERT_GT(run.deliveries.size(), 120u);
        for (const std::size_t stall : stalls) {
            const std::int64_t stall_end = run.deliveries[stall].time + 3'000 + 4'000'000;
            int soon_after = 0;
            for (const Delivery& d : run.deliveries) {
                if (d.time >= stall_end && d.time < stall_end + 100'000) ++soon_after;
            }
            EXPECT_LE(soon_after, 2) << "signals " << signals << " stall " << stall;
        }
        // 400 ms is 12 rounds at 30 frames per second, each reported as lost.
        EXPECT_GE(run.skipped, 2 * 11) << "signals " << signals;
        EXPECT_LE(run.skipped, 2 * 12) << "signals " << signals;
        for (std::size_t i = 1; i < run.deliveries.size(); ++i) {
            if (std::find(stalls.begin(), stalls.end(), i - 1) != stalls.end()) continue;
            EXPECT_GE(run.deliveries[i].time - run.deliveries[i - 1].time, fps30 / 2)
                << "signals " << signals << " " << i;
        }
    }
}

TEST(FramePacingTest, StampsAreTheClocksSnappedToTheirIntervalAndAlwaysIncrease) {
    const std::int64_t half = fps30 / 2;
    const std::int64_t origin = -2'000'000;  // Wine's stream time starts ahead of Run
    // Ticks of one stream, by the clock's stream time, each with the stamp it gets.
    const struct {
        std::int64_t stream_time;
        std::int64_t expected;
    } ticks[] = {
        {origin, origin},                                     // the first: the clock's
        {origin + fps30 + 300, origin + fps30},               // jitter: one interval on
        {origin + 2 * fps30 - half + 1, origin + 2 * fps30},  // less than half either side still snaps
        {origin + 3 * fps30 + half - 1, origin + 3 * fps30},
        {origin + 4 * fps30 + half, origin + 4 * fps30 + half},  // held up: the clock's
        {origin + 5 * fps30, origin + 5 * fps30},                // the clock's again
        {origin + 6 * fps30 + 100, origin + 6 * fps30},          // and on from there
        {origin + 17 * fps30 + 10, origin + 17 * fps30 + 10},    // rounds skipped: the clock's
        {origin + 17 * fps30 + 20, origin + 17 * fps30 + 20},
        {origin + 16 * fps30, origin + 17 * fps30 + 21},  // never back
        {origin + 20 * fps30 + 50, origin + 20 * fps30 + 50},
        {origin + 20 * fps30 + 50, origin + 20 * fps30 + 51},  // the same clock twice: still later
    };
    StreamStamps stamps;
    for (const auto& t : ticks) {
        EXPECT_EQ(tick_stamp(stamps, t.stream_time, fps30), t.expected) << t.stream_time - origin;
    }
    // A pace that drifts against the clock is snapped until half an
    // interval apart, never further.
    stamps = {};
    std::int64_t clock = 0;
    for (int k = 0; k < 300; ++k, clock += fps30 + 1'000) {
        const std::int64_t stamp = tick_stamp(stamps, clock, fps30);
        EXPECT_LE(std::abs(stamp - clock), half) << k;
    }
}

TEST(FramePacingTest, ASlowerWriterAtAnotherRateLeavesTheClientItsOwnRate) {
    for (const std::int64_t period : {std::int64_t{400'000}, std::int64_t{500'000}}) {
        SCOPED_TRACE(testing::Message() << "writer period " << period);
        Writer writer;
        writer.period = period;
        const Simulation run = simulate(writer, fps30, 600 * fps30);
        ASSERT_GE(run.deliveries.size(), 599u);
        for (std::size_t i = 0; i < run.deliveries.size(); ++i) {
            const std::int64_t drift = run.deliveries[i].time - static_cast<std::int64_t>(i) * fps30;
            EXPECT_LT(std::abs(drift), fps30 / 2) << i;
            if (i > 0) {
                EXPECT_GE(run.deliveries[i].frame, run.deliveries[i - 1].frame) << i;
            }
        }
        EXPECT_EQ(count(run.deliveries, 0).skipped, 0);
    }
}

}  // namespace
namespace {

// A timer tick waited for in the frame clock's stages against simulated
// systems: Wine's, whose timer ends on whole milliseconds counted from when
// it was armed (then 50 us), and whose sleep ends 60-140 us late; and
// Windows', whose high-resolution timer ends 30 us late and whose sleep ends
// on the next 1 ms tick.
struct SimulatedSystem {
    const char* name;
    std::int64_t (*timer_end)(std::int64_t armed, std::int64_t aim);
    std::int64_t (*sleep_end)(std::int64_t aim, int tick);
};

struct TickRun {
    std::int64_t latest = 0;        // the latest a tick ended past its deadline
    std::int64_t most_busy = 0;     // the longest busy wait
    int late_by_a_millisecond = 0;  // ticks, from the first on
};

TickRun wait_ticks(const SimulatedSystem& system, std::int64_t interval, std::int64_t work) {
    TickWaits waits;
    TickRun run;
    std::int64_t now = 0;
    const int ticks = 2'000;
    const int settled = 20;
    for (int tick = 1; tick <= ticks; ++tick) {
        const std::int64_t deadline = tick * interval;
        const std::int64_t timer_aim = tick_timer_aim(waits, deadline);
        if (timer_aim > now) {
            const std::int64_t woke = system.timer_end(now, timer_aim);
            tick_timer_woke(waits, timer_aim, woke);
            now = woke;
        }
        const std::int64_t sleep_aim = tick_sleep_aim(waits, now, deadline);
        if (sleep_aim != 0) {
            const std::int64_t woke = system.sleep_end(sleep_aim, tick);
            tick_sleep_woke(waits, sleep_aim, woke);
            now = woke;
        }
        const std::int64_t left = std::max<std::int64_t>(deadline - now, 0);
        tick_busy_wait(waits, left, sleep_aim != 0);
        run.late_by_a_millisecond += now - deadline > ms ? 1 : 0;
        if (tick > settled) {
            run.latest = std::max(run.latest, now - deadline);
            run.most_busy = std::max(run.most_busy, left);
        }
        now = std::max(now, deadline) + work;
    }
    return run;
}

TEST(FramePacingTest, TimerTicksEndCloseToTheirDeadlineWithLittleBusyWaiting) {
    const SimulatedSystem wine{
        "Wine",
        [](std::int64_t armed, std::int64_t aim) { return armed + (aim - armed + ms - 1) / ms * ms + 500; },
        [](std::int64_t aim, int tick) { return aim + 600 + (tick * 37) % 800; },
    };
    const SimulatedSystem windows{
        "Windows",
        [](std::int64_t, std::int64_t aim) { return aim + 200 + (aim / 7) % 400; },
        [](std::int64_t aim, int) { return (aim / ms + 1) * ms; },
    };
    for (const SimulatedSystem& system : {wine, windows}) {
        for (const std::int64_t interval : {fps30, fps60, fps15, std::int64_t{400'000}}) {
            for (const std::int64_t work : {std::int64_t{0}, 3 * ms, 3 * ms + 1'234}) {
                SCOPED_TRACE(testing::Message() << system.name << ", interval " << interval << ", work " << work);
                const TickRun run = wait_ticks(system, interval, work);
                // Under Wine the timer's whole milliseconds are taken by the
                // sleep, not by a tick a millisecond late.
                EXPECT_LE(run.latest, 1'000);
                EXPECT_LE(run.most_busy, busy_wait_at_most);
            }
        }
    }
}

// Windows 10 2004 on, with the high-resolution timer and no raised period:
// the timer ends 20-420 us late, so the sleep is tried, and every sleep ends
// on the next 15.6 ms tick. A few ticks are late while that is learnt; then
// the timer and a short busy wait pace them alone.
TEST(FramePacingTest, SleepsThatEndOnTheSystemsCoarseTickAreGivenUp) {
    const SimulatedSystem coarse{
        "Windows without a raised period",
        [](std::int64_t, std::int64_t aim) { return aim + 200 + (aim / 7) % 4'000; },
        [](std::int64_t aim, int) { return (aim / 156'250 + 1) * 156'250; },
    };
    for (const std::int64_t interval : {fps30, fps60}) {
        SCOPED_TRACE(testing::Message() << "interval " << interval);
        const TickRun run = wait_ticks(coarse, interval, 3 * ms);
        // A tick a coarse tick late can leave the next one's deadline past too.
        EXPECT_LE(run.late_by_a_millisecond, 2 * late_sleeps_given_up);
        EXPECT_LE(run.most_busy, max_wait_lead);
    }
}

}  // namespace
