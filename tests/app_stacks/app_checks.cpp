/*
 * Runs an app's capture with or without a forwarder feeding the camera, and judges the samples its
 * sink recorded. The scenarios start the app, wait for enough samples, copy the record and stop
 * streaming before they check the copies. A fatal assertion leaves only the function it is in, so
 * calls to helpers that can raise one are wrapped in ASSERT_NO_FATAL_FAILURE.
 */
#include "tests/app_stacks/app_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tools/test_camera/test_camera_devices.h"

#include "common/pixel_format_names.h"

namespace DShow {
// Sits in the type's own namespace, where GoogleTest finds it by argument-dependent lookup when it
// prints a value.
void PrintTo(const VideoFormat& format, std::ostream* out) {
    *out << pixel_format_name(format.format) << " " << format.width << "x" << format.height << " @" << format.interval;
}
}  // namespace DShow

namespace app_stacks {
namespace {

// REFERENCE_TIME counts 100 ns units. The slack applies both ways, to stamps before and after the
// arrival time.
constexpr REFERENCE_TIME kStampSlack = 10'000'000;  // one second

}  // namespace

void expect_connected_format_kept(const std::vector<SeenSample>& samples, const DShow::VideoFormat& connected) {
    const std::size_t frame = pixel_format_frame_size(connected.format, connected.width, connected.height);
    int reported = 0;
    for (std::size_t i = 0; i < samples.size() && reported < 3; ++i) {
        const SeenSample& s = samples[i];
        // The length alone would miss a swap of sides: I420 at 640x480 and at 480x640 both take
        // 460800 bytes. The interval is not compared.
        const bool size_changed =
            s.brought_type && (s.brought.width != connected.width || s.brought.height != connected.height ||
                               s.brought.format != connected.format);
        if (static_cast<std::size_t>(s.length) != frame || size_changed) {
            ++reported;
            ADD_FAILURE() << "sample " << i << " of " << samples.size() << ": " << s.length << " bytes, connected "
                          << connected.width << "x" << connected.height << " needs " << frame
                          << (s.brought_type ? " and it brought a type of " + std::to_string(s.brought.width) + "x" +
                                                   std::to_string(s.brought.height)
                                             : std::string());
        }
    }
}

void expect_stream_time_stamps(const std::vector<SeenSample>& samples) {
    // Without the graph's clock at the sink, nothing below would be compared.
    EXPECT_TRUE(std::any_of(samples.begin(), samples.end(), [](const SeenSample& s) { return s.has_stream_time; }))
        << "no sample arrived with the graph clock's stream time to compare with";
    // Counts failures, not samples. One sample can fail both the order and the clock check, so a
    // run may report four before the loop ends.
    int reported = 0;
    for (std::size_t i = 0; i < samples.size() && reported < 3; ++i) {
        const SeenSample& s = samples[i];
        if (!s.has_times) {
            ++reported;
            ADD_FAILURE() << "sample " << i << " has no time stamps";
            continue;
        }
        // Equal starts fail as well. A sample whose predecessor has no stamps is not checked for
        // order.
        if (i > 0 && samples[i - 1].has_times && s.start <= samples[i - 1].start) {
            ++reported;
            ADD_FAILURE() << "sample " << i << " starts at " << s.start << ", not after " << samples[i - 1].start;
        }
        if (s.has_stream_time && std::llabs(s.start - s.stream_time) > kStampSlack) {
            ++reported;
            ADD_FAILURE() << "sample " << i << " starts at " << s.start << " but arrived at stream time "
                          << s.stream_time;
        }
    }
}

std::size_t samples_while_not_running(const std::vector<SeenSample>& samples) {
    return static_cast<std::size_t>(std::count_if(samples.begin(), samples.end(),
                                                  [](const SeenSample& s) { return s.sink_state != State_Running; }));
}

bool is_forwarded_frame(std::size_t profile, const DShow::VideoFormat& format, const std::vector<std::uint8_t>& frame,
                        std::int64_t first_k, std::int64_t last_k) {
    // Each candidate picture is built anew and compared byte for byte, so a wide range costs time.
    // A negative first_k is raised to 0, and a last_k below that gives false.
    for (std::int64_t k = std::max<std::int64_t>(first_k, 0); k <= last_k; ++k) {
        const std::vector<std::uint8_t> want = expected_frame(profile, format.format, format.width, format.height, k);
        // An empty expected picture is no match, even for an empty frame.
        if (!want.empty() && want == frame) return true;
    }
    return false;
}

Size profile_size(std::size_t profile) {
    // The profile indexes the table directly and must be within it.
    const test_camera::Format& format = test_camera::kMainFormats[profile];
    return {format.width, format.height};
}

void record_across_forwarder_start(SampleRecord& record, ForwarderRun& forwarder, std::size_t profile,
                                   std::vector<SeenSample>* samples) {
    // Taken before the forwarder starts, so a picture that arrives while Start is still returning
    // counts as new.
    const std::size_t before = record.count();
    std::string error;
    ASSERT_TRUE(forwarder.Start(profile, error)) << error;
    EXPECT_TRUE(record.wait_for_picture(before, kArrival)) << "the forwarded picture never came";
    // Ten samples beyond those present now, so the record also covers the stream after the change.
    // On a fatal failure *samples is left as it was.
    ASSERT_TRUE(record.wait_for(record.count() + 10, kArrival));
    *samples = record.samples();
}

void run_fed_scenario(AppCapture& capture, const FedCase& c, const std::function<void()>& start) {
    ForwarderRun forwarder;
    std::string error;
    if (c.forwarder) {
        ASSERT_TRUE(forwarder.Start(*c.forwarder, error)) << error;
    }
    // Read before the app starts, as the lower bound for the frame number of the newest sample.
    const std::int64_t first_k = c.forwarder ? forwarder.NewestFrame() : 0;

    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(capture.sink().record.wait_for(kScenarioSamples, kArrival));
    const std::vector<SeenSample> samples = capture.sink().record.samples();
    // Streaming goes on between the two copies, so these bytes may belong to a later sample than
    // samples.back().
    const std::vector<std::uint8_t> newest = capture.sink().record.newest_bytes();
    // Read after the bytes were copied, so it serves as the upper bound.
    const std::int64_t last_k = c.forwarder ? forwarder.NewestFrame() : 0;
    EXPECT_EQ(capture.StopStreaming(), S_OK) << capture.failed_step();

    expect_connected_format_kept(samples, capture.set_format());
    expect_stream_time_stamps(samples);
    EXPECT_EQ(samples_while_not_running(samples), 0u) << "samples came while the graph was paused";
    EXPECT_EQ(capture.sink().ForbiddenCalls(), 0) << "NewSegment or QueryId reached the app's pin";
    if (!c.forwarder) {
        // The assertion ends the scenario at the first sample that is no placeholder.
        for (const SeenSample& s : samples) ASSERT_TRUE(s.placeholder) << "an idle camera shows grey";
        return;
    }
    EXPECT_FALSE(samples.back().placeholder) << "a fed camera shows the forwarded picture";
    const PixelFormat format = capture.set_format().format;
    ASSERT_TRUE(format == PixelFormat::I420 || format == PixelFormat::YUY2) << pixel_format_name(format);
    // One frame past the last reading is accepted too: readings of 40 and 55 try frames 40 to 56.
    EXPECT_TRUE(is_forwarded_frame(*c.forwarder, capture.set_format(), newest, first_k, last_k + 1))
        << "the newest sample is no forwarded frame from " << first_k << " to " << last_k + 1;
}

void run_mid_stream_scenario(AppCapture& capture, const MidStreamCase& c, const std::function<void()>& start) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(capture.sink().record.wait_for(10, kArrival));
    // Declared here and not in the helper, so the forwarder still exists when streaming is
    // stopped.
    ForwarderRun forwarder;
    std::vector<SeenSample> samples;
    ASSERT_NO_FATAL_FAILURE(record_across_forwarder_start(capture.sink().record, forwarder, c.forwarder, &samples));
    EXPECT_EQ(capture.StopStreaming(), S_OK) << capture.failed_step();

    // The samples span the forwarder's start, so the size must hold and the stamps must keep
    // rising across the switch to the forwarded picture.
    expect_connected_format_kept(samples, capture.set_format());
    expect_stream_time_stamps(samples);
    EXPECT_EQ(capture.sink().ForbiddenCalls(), 0) << "NewSegment or QueryId reached the app's pin";
}

}  // namespace app_stacks
