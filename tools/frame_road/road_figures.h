// The figures of the road of a frame, from what a client recorded: portable
// arithmetic over arrival times and the stamps the writer put in the frames.
#pragma once

#include <cstdint>
#include <vector>

// One sample as the client saw it; times in microseconds of one clock.
struct RoadSample {
    double arrival = 0;
    double published = 0;  // the writer's stamp, when the frame carried one
    std::uint32_t frame = 0;
    bool stamped = false;  // the frame carried a writer's stamp
};

struct RoadFigures {
    std::size_t samples = 0;
    double latency_median = 0;  // ms
    double latency_p95 = 0;
    double latency_max = 0;
    double jitter_p50 = 0;  // ms: |arrival interval - the median arrival interval|
    double jitter_p99 = 0;
    // What of the jitter is whose. A fed camera delivers on the writer's
    // publication, so an arrival interval is the publication interval plus
    // the change of the latency: the writer's part is how far publication
    // intervals are from the writer's median period (per frame advanced),
    // the camera's part how far the change of the latency from one new frame
    // to the next is from its median. Without stamps (the placeholder) the
    // camera's part is the whole arrival jitter.
    double writer_jitter_p99 = 0;
    double camera_jitter_p50 = 0;
    double camera_jitter_p99 = 0;
    int skipped = 0;   // frames published between two deliveries and never delivered
    int repeated = 0;  // deliveries of the frame delivered just before
};

// `interval_us`: the client's interval, the reference of the jitter when
// fewer than 9 samples came. Samples without a stamp count for the jitter only.
RoadFigures road_figures(const std::vector<RoadSample>& samples, double interval_us);

// The value at fraction `q` (0..1) of `values` (sorted here), 0 when empty.
double percentile(std::vector<double> values, double q);
