// What every app-stack scenario holds the camera to, once its client has
// streamed: the connected format kept in every sample, stamps in the graph
// clock's stream time, the placeholder while idle and the forwarded picture
// while fed. GoogleTest checks, for the tests of this folder. Windows only.
#pragma once

#include <dshow.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "dshow/media_type.h"
#include "tests/app_stacks/app_capture.h"
#include "tests/app_stacks/app_sink.h"
#include "tests/end_to_end/e2e_support.h"
#include "tools/test_camera/test_camera_devices.h"

namespace DShow {
// How GoogleTest shows a format: "I420 640x480 @333333".
void PrintTo(const VideoFormat& format, std::ostream* out);
}  // namespace DShow

namespace app_stacks {

// Long enough for a busy two-core machine; every wait ends on its condition.
inline constexpr std::chrono::milliseconds kArrival{20'000};

// Samples a scenario takes before it judges them (one second at 30 fps).
inline constexpr std::size_t kScenarioSamples = 30;

// Every sample is a whole frame of the connected format: its length is the
// connected frame size, and no type it brings changes the size.
void expect_connected_format_kept(const std::vector<SeenSample>& samples, const DShow::VideoFormat& connected);

// Every sample has times; starts strictly increase; each start lies within
// a second of the graph clock's stream time at its arrival (a stamp in the
// clock's absolute time is hours away from it).
void expect_stream_time_stamps(const std::vector<SeenSample>& samples);

// Samples that came to the sink while it was not running (the camera's
// Pause comes after the sink's, its Run after the sink's: a sample at a
// paused sink came from a paused camera).
std::size_t samples_while_not_running(const std::vector<SeenSample>& samples);

// `frame` is frame k of the forwarded test camera `profile`, scaled to
// `format`, for some k in [first_k, last_k].
bool is_forwarded_frame(std::size_t profile, const DShow::VideoFormat& format, const std::vector<std::uint8_t>& frame,
                        std::int64_t first_k, std::int64_t last_k);

// Starts `forwarder` on `profile` while the app whose sink keeps `record`
// streams, waits for the forwarded picture and ten samples more, and gives
// the samples so far. The forwarder runs on.
void record_across_forwarder_start(SampleRecord& record, ForwarderRun& forwarder, std::size_t profile,
                                   std::vector<SeenSample>* samples);

// A size the tests name.
struct Size {
    int width;
    int height;
};

// The size of a test camera profile.
Size profile_size(std::size_t profile);

// Both apps' scenarios: idle and fed, at the forwarder's size and at another.
struct FedCase {
    const char* name;
    std::optional<std::size_t> forwarder;  // a YUY2 profile of the test camera; none: idle
    Size asked;
};

inline const FedCase kFedCases[] = {
    {"Idle640x480", std::nullopt, {640, 480}},
    {"Idle1280x720", std::nullopt, {1280, 720}},
    {"FedAtTheForwardersSize1280x720", test_camera::kYuy2Hd, {1280, 720}},
    {"Fed1280x720Asked640x480", test_camera::kYuy2Hd, {640, 480}},
    {"FedAtTheForwardersSize320x240", test_camera::kYuy2Small, {320, 240}},
    {"Fed320x240Asked640x480", test_camera::kYuy2Small, {640, 480}},
};

// A forwarder of another size than the app's starting while it streams.
struct MidStreamCase {
    const char* name;
    Size asked;
    std::size_t forwarder;  // a YUY2 profile of the test camera
};

inline const MidStreamCase kMidStreamCases[] = {
    {"Asked640x480Forwarding1280x720", {640, 480}, test_camera::kYuy2Hd},
    {"Asked1280x720Forwarding320x240", {1280, 720}, test_camera::kYuy2Small},
};

// Both apps' scenarios, run with `capture`, which `start` starts at the
// case's size the app's way (checking what the app chose):
// whole frames of the set format, stamped in stream time, none while the
// graph does not run, no call the app's pin forbids; grey while idle, the
// forwarded picture while fed.
void run_fed_scenario(AppCapture& capture, const FedCase& c, const std::function<void()>& start);
// A forwarder of another size starting while the app streams changes the
// picture only.
void run_mid_stream_scenario(AppCapture& capture, const MidStreamCase& c, const std::function<void()>& start);

// How GoogleTest names and shows a case.
template <class Case>
std::string case_name(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}
inline void PrintTo(const FedCase& c, std::ostream* out) {
    *out << c.name;
}
inline void PrintTo(const MidStreamCase& c, std::ostream* out) {
    *out << c.name;
}

}  // namespace app_stacks
