// The program entry of zav-vcam, apart from main() so that tests can run it
// with the two commands replaced and the output streams captured. Portable.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "forwarder/command_line.h"
#include "forwarder/forward_result.h"

// `decode_mjpeg` is --decode-mjpeg; the options of a forward hold it too.
struct ZavCommands {
    ForwardResult (*list_formats)(const std::string& camera, bool decode_mjpeg);
    ForwardResult (*forward)(const std::string& camera, std::int32_t profile, std::int32_t instance,
                             std::int32_t duration_ms, const ForwardOptions& options);
    ForwardResult (*list_cameras)() = nullptr;
    ForwardResult (*list_apps)(std::int32_t instance) = nullptr;
    const char* version = "";  // the --version line
    // Whether a stream is a console, where a person reads the hint after a
    // message; null: never.
    bool (*is_console)(std::FILE* stream) = nullptr;
};

// Parses, runs the chosen command, prints as the command line's rules say and
// returns the process exit code.
int run_entry_point(int argc, const char* const* argv, const ZavCommands& commands, std::FILE* out, std::FILE* err);
