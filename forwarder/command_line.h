// zav-vcam's command line: strict parsing into a plain record. Portable.
#pragma once

#include <cstdint>
#include <string>

enum class CommandMode : std::int32_t {
    Help = 0,
    ListFormats = 1,
    Forward = 2,
};

struct CommandLine {
    bool ok = false;
    CommandMode mode = CommandMode::Help;
    std::string camera;  // bytes as typed
    std::int32_t profile = -1;
    std::int32_t instance = 0;
    std::int32_t duration_ms = 0;
    bool decode_mjpeg = false;  // --decode-mjpeg: MJPEG profiles are listed and forwarded
    std::string error;
};

extern const char* const usage_text;

CommandLine parse_command_line(int argc, const char* const* argv);
bool take_option_value(int argc, const char* const* argv, int index, const std::string& option, std::string& value,
                       std::string& error);
bool parse_int_at_least(const std::string& text, std::int32_t minimum, std::int32_t& out);
