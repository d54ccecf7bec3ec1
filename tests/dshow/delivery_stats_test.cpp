// The counts behind IAMDroppedFrames and the measured rate behind
// IAMVideoControl::GetCurrentActualFrameRate.
#include "dshow/delivery_stats.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(DeliveryStatsTest, DroppedFramesAreNumberedInTheStreamAndTheLastOnesKept) {
    DeliveryStats stats;
    delivery_stats_delivered(stats, 0);
    delivery_stats_delivered(stats, 333'333);
    delivery_stats_dropped(stats, 2);  // frames 2 and 3
    delivery_stats_delivered(stats, 1'333'333);
    delivery_stats_dropped(stats, 1);  // frame 5
    EXPECT_EQ(stats.delivered, 3);
    EXPECT_EQ(stats.dropped, 3);
    std::int64_t numbers[8] = {};
    ASSERT_EQ(delivery_stats_dropped_numbers(stats, numbers, 8), 3u);
    EXPECT_EQ(std::vector<std::int64_t>(numbers, numbers + 3), (std::vector<std::int64_t>{2, 3, 5}));
    ASSERT_EQ(delivery_stats_dropped_numbers(stats, numbers, 2), 2u);  // the oldest first, cut at the size
    EXPECT_EQ(std::vector<std::int64_t>(numbers, numbers + 2), (std::vector<std::int64_t>{2, 3}));

    // Past the ring: the newest 64 remain.
    delivery_stats_dropped(stats, 100);
    std::int64_t all[100] = {};
    ASSERT_EQ(delivery_stats_dropped_numbers(stats, all, 100), 64u);
    EXPECT_EQ(all[0], 6 + 100 - 64);
    EXPECT_EQ(all[63], 6 + 100 - 1);
}

TEST(DeliveryStatsTest, TheMeasuredIntervalFollowsTheDeliveries) {
    DeliveryStats stats;
    delivery_stats_delivered(stats, 1'000);
    EXPECT_EQ(stats.smoothed_interval, 0);  // one delivery tells no interval
    for (std::int64_t t = 1'000 + 400'000; t < 1'000 + 400'000 * 100; t += 400'000) {
        delivery_stats_delivered(stats, t);
    }
    EXPECT_EQ(stats.smoothed_interval, 400'000);
    // A client at 15 frames per second from then on: the measure gets there.
    std::int64_t t = stats.last_delivery;
    for (int i = 0; i < 100; ++i) delivery_stats_delivered(stats, t += 666'666);
    EXPECT_NEAR(static_cast<double>(stats.smoothed_interval), 666'666.0, 1'000.0);
}

}  // namespace
