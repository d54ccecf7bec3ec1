// The frame thread's pacing on a simulated clock: rounds whose work varies,
// and rounds that run late, must not move the rate or the time stamps.
#include "virtualcam/frame_pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

constexpr std::int64_t kInterval = 333'333;  // 30 fps
constexpr std::uint64_t kOrigin = 7'000'000;
constexpr std::int64_t kFirstStamp = 1'000;
constexpr int kRounds = 300;

struct Rounds {
    std::vector<std::uint64_t> starts;  // on the simulated performance clock
    std::vector<std::int64_t> stamps;
    std::vector<std::uint64_t> waits;   // after each round
};

// Round k starts when it is due, or at once when the one before ended
// later; it works `work(k)`, then waits what the pacing says.
Rounds run_rounds(const std::function<std::uint64_t(int)>& work) {
    Rounds rounds;
    FramePacing pacing;
    pacing.deadline = kOrigin;
    pacing.stamp = kFirstStamp;
    std::uint64_t now = kOrigin;
    for (int k = 0; k < kRounds; ++k) {
        rounds.starts.push_back(now);
        rounds.stamps.push_back(pacing.stamp);
        now += work(k);
        const std::uint64_t wait = frame_pacing_advance(pacing, kInterval, now);
        rounds.waits.push_back(wait);
        now += wait;
    }
    return rounds;
}

// A fixed pseudo-random share of the interval, 0 to 90 %.
std::uint64_t varying(int k) {
    const std::uint32_t x = static_cast<std::uint32_t>(k) * 2654435761u;
    return static_cast<std::uint64_t>(kInterval) * ((x >> 16) % 91) / 100;
}

struct WorkCase {
    const char* what;
    std::function<std::uint64_t(int)> work;
};

TEST(FramePacing, RoundsStayOnTheirGridWhateverTheirWork) {
    const WorkCase cases[] = {
        {"no work", [](int) { return std::uint64_t{0}; }},
        {"40 % of the interval every round", [](int) { return std::uint64_t{kInterval} * 2 / 5; }},
        {"0 to 90 %, varying", varying},
        {"varying, and every 50th round 3.5 intervals late",
         [](int k) { return k % 50 == 10 ? std::uint64_t{kInterval} * 7 / 2 : varying(k); }},
    };
    for (const WorkCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Rounds rounds = run_rounds(c.work);
        std::uint64_t longest = 0;
        for (int k = 0; k < kRounds; ++k) longest = std::max(longest, c.work(k));
        for (int k = 0; k < kRounds; ++k) {
            const std::uint64_t due = kOrigin + static_cast<std::uint64_t>(k) * kInterval;
            // Never early, and late by no more than the longest round: the
            // lateness of one round does not carry into the rate.
            ASSERT_GE(rounds.starts[k], due) << "round " << k;
            ASSERT_LE(rounds.starts[k] - due, longest) << "round " << k;
            // The samples' clock steps by the interval, however late a round ran.
            ASSERT_EQ(rounds.stamps[k], kFirstStamp + k * kInterval) << "round " << k;
        }
        // 300 rounds span 299 intervals: 9.967 s at 30 fps, not a frame more.
        const std::uint64_t span = rounds.starts.back() - rounds.starts.front();
        EXPECT_LE(span, static_cast<std::uint64_t>(kRounds - 1) * kInterval + longest);
    }
}

TEST(FramePacing, ALateRoundIsFollowedByRoundsWithoutAWaitUntilCaughtUp) {
    // Round 10 takes 3.5 intervals: rounds 11, 12 and 13 are overdue when
    // their predecessors end and start at once; round 14 is on time again.
    const Rounds rounds = run_rounds([](int k) { return k == 10 ? std::uint64_t{kInterval} * 7 / 2 : 1000; });
    EXPECT_EQ(rounds.waits[10], 0u);
    EXPECT_EQ(rounds.waits[11], 0u);
    EXPECT_EQ(rounds.waits[12], 0u);
    EXPECT_GT(rounds.waits[13], 0u);
    EXPECT_EQ(rounds.starts[14], kOrigin + 14 * kInterval);
    EXPECT_EQ(rounds.waits[20], static_cast<std::uint64_t>(kInterval) - 1000);
}

}  // namespace
