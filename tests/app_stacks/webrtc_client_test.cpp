// A video-call engine's capture of "ZAV Virtual Camera 0": idle and fed by
// zav-vcam at the forwarder's size and at another, a forwarder starting
// while it streams, a capability position kept from before the forwarder
// started, stop (Pause) and start again (Run), and the rate it asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "common/pixel_format_names.h"
#include "common/win/com_scope.h"
#include "tests/app_stacks/app_checks.h"
#include "tests/app_stacks/webrtc_client.h"
#include "tools/test_camera/test_camera_devices.h"

namespace app_stacks {
namespace {

using test_camera::kYuy2Hd;

// The engine initialises its capture thread for the multithreaded apartment.
class WebRtcClient : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(com_.initialised());
        for (const WebRtcDevice& device : webrtc_devices()) {
            if (device.name == kCamera0) camera0_ = device.id;
            if (device.name == kCamera1) camera1_ = device.id;
        }
        ASSERT_FALSE(camera0_.empty()) << "the engine does not list camera 0";
        ASSERT_FALSE(camera1_.empty()) << "the engine does not list camera 1";
    }

    // The capability map and Init for `request` (a size at 30 fps), then
    // StartCapture.
    void start(WebRtcCapture& capture, Size size) { start(capture, WebRtcRequest{size.width, size.height, 30}); }
    void start(WebRtcCapture& capture, const WebRtcRequest& request) {
        std::vector<WebRtcCapability> map;
        ASSERT_EQ(webrtc_capability_map(camera0_, &map), S_OK);
        ASSERT_FALSE(map.empty());
        ASSERT_NO_FATAL_FAILURE(start(capture, map, request));
    }
    void start(WebRtcCapture& capture, const std::vector<WebRtcCapability>& map, const WebRtcRequest& request,
               const std::wstring& id = {}) {
        HRESULT hr = capture.Init(id.empty() ? camera0_ : id, map, request);
        ASSERT_EQ(hr, S_OK) << capture.failed_step() << " failed: 0x" << std::hex << hr;
        EXPECT_EQ(capture.set_format().width, request.width);
        EXPECT_EQ(capture.set_format().height, request.height);
        DShow::VideoFormat connected;
        ASSERT_TRUE(capture.sink().ConnectedFormat(&connected));
        EXPECT_EQ(connected, capture.set_format()) << "ConnectDirect had no type: the pin keeps the one set";
        hr = capture.StartCapture();
        ASSERT_EQ(hr, S_OK) << "Run failed: 0x" << std::hex << hr;
    }

    static constexpr const wchar_t* kCamera1 = L"ZAV Virtual Camera 1";
    ComScope com_{ComScope::Apartment::MultiThreaded};
    std::wstring camera0_;  // the ids the engine opens them by
    std::wstring camera1_;
};

class WebRtcScenario : public WebRtcClient, public testing::WithParamInterface<FedCase> {};

TEST_P(WebRtcScenario, StreamsWholeFramesOfTheSetFormat) {
    WebRtcCapture capture;
    run_fed_scenario(capture, GetParam(), [&] { start(capture, GetParam().asked); });
}

INSTANTIATE_TEST_SUITE_P(AppStack, WebRtcScenario, testing::ValuesIn(kFedCases), case_name<FedCase>);

// The engine follows a type a sample brings; the camera must still bring
// none that changes the size it connected with.
class WebRtcClientMidStream : public WebRtcClient, public testing::WithParamInterface<MidStreamCase> {};

TEST_P(WebRtcClientMidStream, KeepsItsSizeWhenAForwarderOfAnotherSizeStarts) {
    WebRtcCapture capture;
    run_mid_stream_scenario(capture, GetParam(), [&] { start(capture, GetParam().asked); });
}

INSTANTIATE_TEST_SUITE_P(AppStack, WebRtcClientMidStream, testing::ValuesIn(kMidStreamCases), case_name<MidStreamCase>);

// The engine asks for a size and rate with any type and keeps the last entry
// that matches both exactly: at every size the camera lists, that must be a
// YUV type it takes, not RGB24.
TEST_F(WebRtcClient, TakesI420OrYuy2AtEverySizeItAsksWithAnyType) {
    std::vector<WebRtcCapability> map;
    ASSERT_EQ(webrtc_capability_map(camera0_, &map), S_OK);
    for (const auto& [width, height] :
         {std::pair{320, 240}, {640, 360}, {640, 480}, {960, 540}, {1280, 720}, {1920, 1080}}) {
        const int best = webrtc_best_capability(map, {width, height, 30});
        ASSERT_GE(best, 0);
        const WebRtcCapability& chosen = map[static_cast<std::size_t>(best)];
        EXPECT_EQ(chosen.width, width);
        EXPECT_EQ(chosen.height, height);
        EXPECT_TRUE(chosen.type == PixelFormat::I420 || chosen.type == PixelFormat::YUY2)
            << width << "x" << height << " lands on " << pixel_format_name(chosen.type);
    }
}

// Positions listed while nothing forwarded are opened on a new object once a
// forwarder runs: each must still be the entry it was.
TEST_F(WebRtcClient, OpensAKeptCapabilityPositionAfterAForwarderStarted) {
    std::vector<WebRtcCapability> kept;
    ASSERT_EQ(webrtc_capability_map(camera0_, &kept), S_OK);

    ForwarderRun forwarder;
    std::string error;
    ASSERT_TRUE(forwarder.Start(kYuy2Hd, error)) << error;

    WebRtcCapture capture;
    ASSERT_NO_FATAL_FAILURE(start(capture, kept, {640, 480, 30}));
    EXPECT_EQ(capture.chosen().type, capture.set_format().format) << "the kept position holds another format now";
    ASSERT_TRUE(capture.sink().record.wait_for(10, kArrival));
    const std::vector<SeenSample> samples = capture.sink().record.samples();
    EXPECT_EQ(capture.StopCapture(), S_OK);
    expect_connected_format_kept(samples, {capture.chosen().type, 640, 480, capture.set_format().interval});
}

// StopCapture is Pause: nothing comes while paused, and StartCapture (Run)
// brings samples again, their stamps still rising.
TEST_F(WebRtcClient, GetsNoSamplesWhileStoppedAndSamplesAgainOnStart) {
    WebRtcCapture capture;
    ASSERT_NO_FATAL_FAILURE(start(capture, {640, 480, 30}));
    SampleRecord& record = capture.sink().record;
    ASSERT_TRUE(record.wait_for(5, kArrival));

    ASSERT_EQ(capture.StopCapture(), S_OK);
    OAFilterState state = State_Stopped;
    EXPECT_EQ(capture.control()->GetState(5000, &state), VFW_S_CANT_CUE) << "a paused live source cannot cue";
    EXPECT_EQ(state, State_Paused);
    // Absence takes time to see: fifteen frame intervals of the connection.
    const std::size_t paused_at = record.count();
    Sleep(static_cast<DWORD>(15 * capture.set_format().interval / 10'000));
    // One delivery may have been under way when Pause returned.
    EXPECT_LE(record.count(), paused_at + 1) << "samples kept coming while paused";
    const std::size_t before_run = record.count();

    ASSERT_EQ(capture.StartCapture(), S_OK);
    EXPECT_TRUE(record.wait_for(before_run + 5, kArrival)) << "no samples after Run";
    const std::vector<SeenSample> samples = record.samples();
    EXPECT_EQ(capture.StopCapture(), S_OK);
    const std::vector<SeenSample> while_running(samples.begin() + static_cast<std::ptrdiff_t>(before_run),
                                                samples.end());
    expect_stream_time_stamps(while_running);
    expect_connected_format_kept(samples, capture.set_format());
}

// The engine opens the first device whose id starts with the one it was
// given: camera 1 must be a device of its own, grey while camera 0 is fed.
TEST_F(WebRtcClient, OpensCameraOneByItsIdWhileCameraZeroIsFed) {
    const std::vector<WebRtcDevice> devices = webrtc_devices();
    for (const std::wstring& ours : {camera0_, camera1_}) {
        EXPECT_EQ(std::count_if(devices.begin(), devices.end(),
                                [&](const WebRtcDevice& d) { return d.id.compare(0, ours.size(), ours) == 0; }),
                  1)
            << "another device's id starts with the id of one of ours";
    }
    ForwarderRun forwarder;
    std::string error;
    ASSERT_TRUE(forwarder.Start(kYuy2Hd, error)) << error;

    std::vector<WebRtcCapability> map;
    ASSERT_EQ(webrtc_capability_map(camera1_, &map), S_OK);
    WebRtcCapture capture;
    ASSERT_NO_FATAL_FAILURE(start(capture, map, {640, 480, 30}, camera1_));
    ASSERT_TRUE(capture.sink().record.wait_for(10, kArrival));
    const std::vector<SeenSample> samples = capture.sink().record.samples();
    EXPECT_EQ(capture.StopCapture(), S_OK);
    expect_connected_format_kept(samples, capture.set_format());
    for (const SeenSample& s : samples) ASSERT_TRUE(s.placeholder) << "camera 1 shows camera 0's picture";
}

// The engine writes its rate only into the type of a camera that answers
// IAMVideoControl::GetFrameRateList; then 15 fps is what it gets.
TEST_F(WebRtcClient, GetsFifteenFramesASecondWhereTheCameraLetsItAsk) {
    WebRtcCapture capture;
    ASSERT_NO_FATAL_FAILURE(start(capture, {640, 480, 15}));
    SampleRecord& record = capture.sink().record;
    ASSERT_TRUE(record.wait_for(12, kArrival));
    const std::vector<SeenSample> samples = record.samples();
    EXPECT_EQ(capture.StopCapture(), S_OK);

    const std::int64_t set = capture.set_format().interval;
    DShow::VideoFormat connected;
    ASSERT_TRUE(capture.sink().ConnectedFormat(&connected));
    EXPECT_EQ(connected.interval, set);
    // The stamps step by the connected interval (their median, so that one
    // late frame on a busy machine does not decide).
    std::vector<REFERENCE_TIME> steps;
    for (std::size_t i = 1; i < samples.size(); ++i) steps.push_back(samples[i].start - samples[i - 1].start);
    ASSERT_FALSE(steps.empty());
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    EXPECT_NEAR(static_cast<double>(steps[steps.size() / 2]), static_cast<double>(set), set * 0.1);
    if (!capture.chosen().rate_control) {
        GTEST_SKIP() << "the camera answers no IAMVideoControl::GetFrameRateList: the engine kept the entry's " << set
                     << " and cannot ask for 15 fps";
    }
    EXPECT_EQ(set, 666'666);
}

}  // namespace
}  // namespace app_stacks
