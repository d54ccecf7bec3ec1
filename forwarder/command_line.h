// zav-vcam's command line: strict parsing into a plain record. Portable.
#pragma once

#include <cstdint>
#include <string>

#include "common/frame_fit.h"

enum class CommandMode : std::int32_t {
    Help = 0,
    ListFormats = 1,
    Forward = 2,
    ListCameras = 3,  // --list-cameras
    Version = 4,      // --version
    ListApps = 5,     // --apps
};

// What forwarding takes beyond the camera, profile, instance and duration.
struct ForwardOptions {
    // Capture that delivers no frame for this long after it started ends
    // with kExitNothingForwarded; 0 waits as long as it takes.
    std::int32_t first_frame_ms = 10000;
    // A size inside a range profile; 0 x 0 is the profile's smallest.
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool decode_mjpeg = false;  // --decode-mjpeg: MJPEG profiles are listed and forwarded
    // --fit: how apps that ask for a size of another shape see the picture.
    FrameFit fit = FrameFit::Stretch;
};

struct CommandLine {
    bool ok = false;
    CommandMode mode = CommandMode::Help;
    std::string camera;  // bytes as typed
    std::int32_t profile = -1;
    std::int32_t instance = 0;
    std::int32_t duration_ms = 0;
    std::string error;
    std::string hint;  // the next step after `error`, for a console
    ForwardOptions options;
    bool full_help = false;  // "/?": the usage and every option
};

extern const char* const usage_text;
// The usage followed by every option and exit code.
extern const char* const full_help_text;

CommandLine parse_command_line(int argc, const char* const* argv);
bool take_option_value(int argc, const char* const* argv, int index, const std::string& option, std::string& value,
                       std::string& error);
bool parse_int_at_least(const std::string& text, std::int32_t minimum, std::int32_t& out);
// "WxH": two whole decimal numbers of at least 1 joined by one "x" or "X".
bool parse_size(const std::string& text, std::int32_t& width, std::int32_t& height);
