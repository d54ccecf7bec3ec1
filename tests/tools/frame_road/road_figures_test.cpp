// The figures the road tool prints, from samples whose answers are known.
#include <gtest/gtest.h>

#include <vector>

#include "tools/frame_road/road_figures.h"

namespace {

RoadSample sample(double arrival, double published, std::uint32_t frame) {
    return RoadSample{arrival, published, frame, true};
}

TEST(RoadFiguresTest, SkipsRepeatsLatencyAndJitterFromTheStamps) {
    // Frames 1, 2, 2 (a repeat), 5 (3 and 4 skipped), 6, and one sample
    // without a stamp (the placeholder), which counts for jitter only.
    const std::vector<RoadSample> samples = {
        sample(0, -1'000, 1),       sample(33'333, 32'333, 2),   sample(66'666, 32'333, 2),
        sample(101'000, 99'000, 5), sample(133'333, 133'000, 6), RoadSample{166'666, 0, 0, false},
    };
    const RoadFigures f = road_figures(samples, 33'333);
    EXPECT_EQ(f.samples, 6u);
    EXPECT_EQ(f.repeated, 1);
    EXPECT_EQ(f.skipped, 2);
    // Latencies 1, 1, 34.333, 2, 0.333 ms: median 1, p95 and max the repeat's.
    EXPECT_NEAR(f.latency_median, 1.0, 1e-9);
    EXPECT_NEAR(f.latency_max, 34.333, 1e-9);
    EXPECT_NEAR(f.latency_p95, 34.333, 1e-9);
    // Arrival intervals off by 0, 0, 1.001, 1.0, 0 ms.
    EXPECT_NEAR(f.jitter_p50, 0.0, 1e-3);
    EXPECT_NEAR(f.jitter_p99, 1.001, 1e-3);
}

TEST(RoadFiguresTest, PercentilesOfNothingAndOfOne) {
    EXPECT_EQ(percentile({}, 0.5), 0.0);
    EXPECT_EQ(percentile({7.0}, 0.99), 7.0);
    EXPECT_EQ(percentile({3.0, 1.0, 2.0}, 0.5), 2.0);
    EXPECT_EQ(road_figures({}, 33'333).samples, 0u);
}

}  // namespace
