// The figures the road tool prints, from samples whose answers are known.
#include <gtest/gtest.h>

#include <vector>

#include "tools/frame_road/road_figures.h"

namespace {

// A stamped sample: times go in as microseconds, 33'333 being one frame at 30 per second, while
// the figures come out in milliseconds.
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
    // With five latencies the 95th percentile must be the largest itself; interpolating between 2
    // and 34.333 would give less.
    EXPECT_NEAR(f.latency_p95, 34.333, 1e-9);
    // Arrival intervals off by 0, 0, 1.001, 1.0, 0 ms.
    EXPECT_NEAR(f.jitter_p50, 0.0, 1e-3);
    // From frame 2 to 5 the interval is 101'000 - 66'666 = 34'334, judged against one period
    // although the frame number rises by three.
    EXPECT_NEAR(f.jitter_p99, 1.001, 1e-3);
}

// Twenty deliveries of frames `step` apart from a writer at 30 frames per
// second, each published `writer_late(i)` late and delivered `latency(i)`
// after its publication.
template <typename WriterLate, typename Latency>
std::vector<RoadSample> road(std::uint32_t step, WriterLate writer_late, Latency latency) {
    std::vector<RoadSample> samples;
    for (std::uint32_t i = 0; i < 20; ++i) {
        const std::uint32_t frame = 1 + i * step;
        const double published = 33'333.0 * frame + writer_late(i);
        // Arrival is built on the actual publication time, so a late writer delays the delivery as
        // well, and latency(i) alone is the camera's share.
        samples.push_back(sample(published + latency(i), published, frame));
    }
    return samples;
}

// In the uneven cases only sample 10 is off, which disturbs the intervals on both sides: 2'000
// late makes one interval 2 ms long and the next 2 ms short. With a step of 2, punctual frames
// arrive 66'666 apart and must still count as no jitter.
TEST(RoadFiguresTest, JitterIsSplitIntoTheWritersAndTheCamerasPart) {
    const auto exact = [](std::uint32_t) { return 0.0; };
    const auto steady = [](std::uint32_t) { return 500.0; };
    const auto one_late_publication = [](std::uint32_t i) { return i == 10 ? 2'000.0 : 0.0; };
    const auto one_late_delivery = [](std::uint32_t i) { return i == 10 ? 1'500.0 : 500.0; };
    const struct {
        const char* name;
        std::vector<RoadSample> samples;
        double arrival_p99;
        double writer_p99;
        double camera_p99;
    } cases[] = {
        {"a late publication followed at once", road(1, one_late_publication, steady), 2.0, 2.0, 0.0},
        {"a late delivery of a punctual writer", road(1, exact, one_late_delivery), 1.0, 0.0, 1.0},
        {"every second frame, both punctual", road(2, exact, steady), 0.0, 0.0, 0.0},
        {"every second frame, a late publication", road(2, one_late_publication, steady), 2.0, 2.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RoadFigures f = road_figures(c.samples, 33'333);
        EXPECT_NEAR(f.jitter_p99, c.arrival_p99, 1e-6);
        EXPECT_NEAR(f.writer_jitter_p99, c.writer_p99, 1e-6);
        EXPECT_NEAR(f.camera_jitter_p99, c.camera_p99, 1e-6);
    }
}

TEST(RoadFiguresTest, WithoutStampsAllTheJitterIsTheCamerasOwn) {
    std::vector<RoadSample> samples;
    // Sample 7 comes 900 microseconds late, so the intervals before and after it are each off by
    // 0.9 ms.
    for (int i = 0; i < 20; ++i) samples.push_back(RoadSample{33'333.0 * i + (i == 7 ? 900.0 : 0.0), 0, 0, false});
    const RoadFigures f = road_figures(samples, 33'333);
    EXPECT_NEAR(f.jitter_p99, 0.9, 1e-6);
    EXPECT_NEAR(f.camera_jitter_p99, 0.9, 1e-6);
    EXPECT_EQ(f.writer_jitter_p99, 0.0);
}

TEST(RoadFiguresTest, PercentilesOfNothingAndOfOne) {
    EXPECT_EQ(percentile({}, 0.5), 0.0);
    EXPECT_EQ(percentile({7.0}, 0.99), 7.0);
    // The middle element as given is 1.0, so the expected 2.0 holds only if the values are ordered
    // first.
    EXPECT_EQ(percentile({3.0, 1.0, 2.0}, 0.5), 2.0);
    EXPECT_EQ(road_figures({}, 33'333).samples, 0u);
}

}  // namespace
