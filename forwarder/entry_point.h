// The program entry of zav-vcam, apart from main() so that tests can run it
// with the two commands replaced and the output streams captured. Portable.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "forwarder/forward_result.h"

// `decode_mjpeg` is --decode-mjpeg.
struct ZavCommands {
    ForwardResult (*list_formats)(const std::string& camera, bool decode_mjpeg);
    ForwardResult (*forward)(const std::string& camera, std::int32_t profile, std::int32_t instance,
                             std::int32_t duration_ms, bool decode_mjpeg);
};

// Parses, runs the chosen command, prints as the command line's rules say and
// returns the process exit code.
int run_entry_point(int argc, const char* const* argv, const ZavCommands& commands, std::FILE* out, std::FILE* err);
