// What every app-stack scenario holds the camera to, once its client has
// streamed: the connected format kept in every sample, stamps in the graph
// clock's stream time, the placeholder while idle and the forwarded picture
// while fed. GoogleTest checks, for the tests of this folder. Windows only.
#pragma once

#include <dshow.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "dshow/media_type.h"
#include "tests/app_stacks/app_sink.h"
#include "tests/end_to_end/e2e_support.h"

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

// A size the tests name.
struct Size {
    int width;
    int height;
};

// The size of a test camera profile.
Size profile_size(std::size_t profile);

}  // namespace app_stacks
