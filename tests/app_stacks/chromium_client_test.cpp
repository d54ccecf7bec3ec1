// A browser's capture of "ZAV Virtual Camera 0", idle and fed by zav-vcam,
// at the forwarder's size and at another, and with the forwarder starting
// while the browser streams.
#include <gtest/gtest.h>

#include <optional>

#include "common/win/com_scope.h"
#include "tests/app_stacks/app_checks.h"
#include "tests/app_stacks/chromium_client.h"
#include "tools/test_camera/test_camera_devices.h"

namespace app_stacks {
namespace {

// The browser's capture thread is a single-threaded apartment.
class ChromiumClient : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(com_.initialised()); }

    // The camera as the browser's device list names it.
    std::optional<ChromiumDevice> camera0() {
        for (ChromiumDevice& device : chromium_list_devices()) {
            if (device.name == kCamera0) return device;
        }
        return std::nullopt;
    }

    // Init and AllocateAndStart for `size` at 30 fps, then checks what the
    // browser chose and connected.
    void start(ChromiumCapture& capture, Size size) {
        const std::optional<ChromiumDevice> device = camera0();
        ASSERT_TRUE(device) << "the device list has no "
                            << "ZAV Virtual Camera 0";
        ASSERT_EQ(capture.Init(*device), S_OK) << capture.failed_step();
        const HRESULT hr = capture.AllocateAndStart({size.width, size.height, 30});
        ASSERT_EQ(hr, S_OK) << capture.failed_step() << " failed: 0x" << std::hex << hr;
        // I420 comes first among the formats the browser knows at that size.
        EXPECT_EQ(capture.chosen().format, PixelFormat::I420);
        EXPECT_EQ(capture.chosen().width, size.width);
        EXPECT_EQ(capture.chosen().height, size.height);
        DShow::VideoFormat connected;
        ASSERT_TRUE(capture.sink().ConnectedFormat(&connected));
        // ConnectDirect had no type: the pin connected with the one it was set to.
        EXPECT_EQ(connected, capture.set_format());
    }

    ComScope com_{ComScope::Apartment::SingleThreaded};
};

class ChromiumScenario : public ChromiumClient, public testing::WithParamInterface<FedCase> {};

TEST_P(ChromiumScenario, StreamsWholeFramesOfTheSetFormat) {
    const FedCase& c = GetParam();
    ForwarderRun forwarder;
    std::string error;
    if (c.forwarder) {
        ASSERT_TRUE(forwarder.Start(*c.forwarder, error)) << error;
    }
    const std::int64_t first_k = c.forwarder ? forwarder.NewestFrame() : 0;

    ChromiumCapture capture;
    ASSERT_NO_FATAL_FAILURE(start(capture, c.asked));
    ASSERT_TRUE(capture.sink().record.wait_for(kScenarioSamples, kArrival));
    const std::vector<SeenSample> samples = capture.sink().record.samples();
    const std::vector<std::uint8_t> newest = capture.sink().record.newest_bytes();
    const std::int64_t last_k = c.forwarder ? forwarder.NewestFrame() : 0;
    EXPECT_EQ(capture.StopAndDeAllocate(), S_OK);

    expect_connected_format_kept(samples, capture.set_format());
    expect_stream_time_stamps(samples);
    EXPECT_EQ(samples_while_not_running(samples), 0u) << "samples came while the graph was paused";
    EXPECT_EQ(capture.sink().ForbiddenCalls(), 0) << "NewSegment or QueryId reached the browser's pin";
    if (!c.forwarder) {
        for (const SeenSample& s : samples) ASSERT_TRUE(s.placeholder) << "an idle camera shows grey";
        return;
    }
    EXPECT_FALSE(samples.back().placeholder) << "a fed camera shows the forwarded picture";
    EXPECT_TRUE(is_forwarded_frame(*c.forwarder, capture.set_format(), newest, first_k, last_k + 1))
        << "the newest sample is no forwarded frame from " << first_k << " to " << last_k + 1;
}

INSTANTIATE_TEST_SUITE_P(AppStack, ChromiumScenario, testing::ValuesIn(kFedCases), case_name<FedCase>);

// The browser keeps reading every frame at the size it connected with; a
// forwarder of another size that starts meanwhile changes the picture only.
class ChromiumClientMidStream : public ChromiumClient, public testing::WithParamInterface<MidStreamCase> {};

TEST_P(ChromiumClientMidStream, KeepsItsSizeWhenAForwarderOfAnotherSizeStarts) {
    const Size size = GetParam().asked;
    ChromiumCapture capture;
    ASSERT_NO_FATAL_FAILURE(start(capture, size));
    ASSERT_TRUE(capture.sink().record.wait_for(10, kArrival));
    ForwarderRun forwarder;
    std::vector<SeenSample> samples;
    ASSERT_NO_FATAL_FAILURE(
        record_across_forwarder_start(capture.sink().record, forwarder, GetParam().forwarder, &samples));
    EXPECT_EQ(capture.StopAndDeAllocate(), S_OK);

    expect_connected_format_kept(samples, capture.set_format());
    expect_stream_time_stamps(samples);
    EXPECT_EQ(capture.sink().ForbiddenCalls(), 0);
}

INSTANTIATE_TEST_SUITE_P(AppStack, ChromiumClientMidStream, testing::ValuesIn(kMidStreamCases),
                         case_name<MidStreamCase>);

}  // namespace
}  // namespace app_stacks
