#include "tests/app_stacks/app_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tools/test_camera/test_camera_devices.h"

#include "common/pixel_format_names.h"

namespace DShow {
void PrintTo(const VideoFormat& format, std::ostream* out) {
    *out << pixel_format_name(format.format) << " " << format.width << "x" << format.height << " @" << format.interval;
}
}  // namespace DShow

namespace app_stacks {
namespace {

constexpr REFERENCE_TIME kStampSlack = 10'000'000;  // one second

}  // namespace

void expect_connected_format_kept(const std::vector<SeenSample>& samples, const DShow::VideoFormat& connected) {
    const std::size_t frame = pixel_format_frame_size(connected.format, connected.width, connected.height);
    int reported = 0;
    for (std::size_t i = 0; i < samples.size() && reported < 3; ++i) {
        const SeenSample& s = samples[i];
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
    int reported = 0;
    for (std::size_t i = 0; i < samples.size() && reported < 3; ++i) {
        const SeenSample& s = samples[i];
        if (!s.has_times) {
            ++reported;
            ADD_FAILURE() << "sample " << i << " has no time stamps";
            continue;
        }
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
    for (std::int64_t k = std::max<std::int64_t>(first_k, 0); k <= last_k; ++k) {
        const std::vector<std::uint8_t> want = expected_frame(profile, format.format, format.width, format.height, k);
        if (!want.empty() && want == frame) return true;
    }
    return false;
}

Size profile_size(std::size_t profile) {
    const test_camera::Format& format = test_camera::kMainFormats[profile];
    return {format.width, format.height};
}

void record_across_forwarder_start(SampleRecord& record, ForwarderRun& forwarder, std::size_t profile,
                                   std::vector<SeenSample>* samples) {
    const std::size_t before = record.count();
    std::string error;
    ASSERT_TRUE(forwarder.Start(profile, error)) << error;
    EXPECT_TRUE(record.wait_for_picture(before, kArrival)) << "the forwarded picture never came";
    ASSERT_TRUE(record.wait_for(record.count() + 10, kArrival));
    *samples = record.samples();
}

}  // namespace app_stacks
