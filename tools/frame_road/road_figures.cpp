/*
 * Turns a client's recorded samples into latency, jitter, skip and repeat figures. One pass over
 * neighbouring samples collects differences in microseconds, and percentile() then reduces each
 * list to figures in milliseconds. With enough stamped pairs, a second pass splits the arrival
 * jitter into the writer's part and the camera's part. Samples must come in arrival order, since
 * each one is compared with the one before it.
 */
#include "tools/frame_road/road_figures.h"

#include <algorithm>
#include <cmath>

// Picks the nearest rank without interpolating: the added 0.5 makes the cast round. For 20 values
// and q 0.95, 0.95 * 19 + 0.5 = 18.55 gives index 18; for 8 values the median is index 4, the
// upper of the middle two. The vector is taken by value, so sorting leaves the caller's order
// intact.
double percentile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

RoadFigures road_figures(const std::vector<RoadSample>& samples, double interval_us) {
    RoadFigures figures;
    figures.samples = samples.size();
    std::vector<double> latencies;
    std::vector<double> intervals;
    // Between consecutive deliveries of newer stamped frames.
    std::vector<double> publication_intervals;
    std::vector<double> frames_advanced;
    std::vector<double> latency_changes;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const RoadSample& s = samples[i];
        if (s.stamped) latencies.push_back((s.arrival - s.published) / 1000.0);
        if (i == 0) continue;
        intervals.push_back(s.arrival - samples[i - 1].arrival);
        // Both neighbours need a stamp. Frame 10 followed by 13 counts 2 skipped and 3 advanced; a
        // number that goes down counts as neither skipped nor repeated.
        if (s.stamped && samples[i - 1].stamped) {
            if (s.frame == samples[i - 1].frame) ++figures.repeated;
            if (s.frame > samples[i - 1].frame + 1)
                figures.skipped += static_cast<int>(s.frame - samples[i - 1].frame - 1);
            if (s.frame > samples[i - 1].frame) {
                const RoadSample& p = samples[i - 1];
                // These three lists grow together, so one index means the same pair in all of them
                // below.
                publication_intervals.push_back(s.published - p.published);
                frames_advanced.push_back(static_cast<double>(s.frame - p.frame));
                latency_changes.push_back((s.arrival - s.published) - (p.arrival - p.published));
            }
        }
    }
    // A client that took the camera's proposal of the writer's rate runs at
    // that rate, not at the one it asked for: jitter is measured against
    // the intervals' median unless there are too few to tell.
    const double typical = intervals.size() >= 8 ? percentile(intervals, 0.5) : interval_us;
    std::vector<double> jitters;
    for (const double interval : intervals) jitters.push_back(std::fabs(interval - typical) / 1000.0);
    figures.latency_median = percentile(latencies, 0.5);
    figures.latency_p95 = percentile(latencies, 0.95);
    figures.latency_max = percentile(latencies, 1.0);
    figures.jitter_p50 = percentile(jitters, 0.5);
    figures.jitter_p99 = percentile(jitters, 0.99);
    // With fewer than 8 pairs the split is not attempted, and writer_jitter_p99 stays 0.
    if (latency_changes.size() < 8) {
        figures.camera_jitter_p50 = figures.jitter_p50;
        figures.camera_jitter_p99 = figures.jitter_p99;
        return figures;
    }
    std::vector<double> periods;
    // The divisor is at least 1, as only pairs whose frame number rose were stored.
    for (std::size_t i = 0; i < publication_intervals.size(); ++i)
        periods.push_back(publication_intervals[i] / frames_advanced[i]);
    const double period = percentile(periods, 0.5);
    const double typical_change = percentile(latency_changes, 0.5);
    std::vector<double> writer;
    std::vector<double> camera;
    for (std::size_t i = 0; i < publication_intervals.size(); ++i) {
        // A skipped frame is not jitter: with a period of 33,000, two frames in 67,000 us deviate
        // by 1 ms.
        writer.push_back(std::fabs(publication_intervals[i] - frames_advanced[i] * period) / 1000.0);
        camera.push_back(std::fabs(latency_changes[i] - typical_change) / 1000.0);
    }
    figures.writer_jitter_p99 = percentile(writer, 0.99);
    figures.camera_jitter_p50 = percentile(camera, 0.5);
    figures.camera_jitter_p99 = percentile(camera, 0.99);
    return figures;
}
