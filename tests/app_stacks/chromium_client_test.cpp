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
    ChromiumCapture capture;
    run_fed_scenario(capture, GetParam(), [&] { start(capture, GetParam().asked); });
}

INSTANTIATE_TEST_SUITE_P(AppStack, ChromiumScenario, testing::ValuesIn(kFedCases), case_name<FedCase>);

// The browser keeps reading every frame at the size it connected with; a
// forwarder of another size that starts meanwhile changes the picture only.
class ChromiumClientMidStream : public ChromiumClient, public testing::WithParamInterface<MidStreamCase> {};

TEST_P(ChromiumClientMidStream, KeepsItsSizeWhenAForwarderOfAnotherSizeStarts) {
    ChromiumCapture capture;
    run_mid_stream_scenario(capture, GetParam(), [&] { start(capture, GetParam().asked); });
}

INSTANTIATE_TEST_SUITE_P(AppStack, ChromiumClientMidStream, testing::ValuesIn(kMidStreamCases),
                         case_name<MidStreamCase>);

}  // namespace
}  // namespace app_stacks
