// What zav-vcam tells a person to do next after a message: shown only on a
// console (ForwardResult::hint), so scripts see the messages alone. The
// texts that depend on what was typed or counted; the fixed ones stand
// where their messages are made. Portable.
#pragma once

#include <cstdint>
#include <string>

#include "common/pixel_format.h"

// After "camera not found: <camera>": a position outside the list, or a
// name that matched none exactly.
std::string camera_not_found_hint(const std::string& camera);

// After "compressed format <format> is not supported ...".
std::string compressed_profile_hint(PixelFormat format);

// After the summary of a run that forwarded nothing: the camera sent no
// frame at all (so it has no format to name), or sent only unusable ones.
std::string nothing_forwarded_hint(std::uint64_t received);

// After any command-line error but a bad size.
extern const char* const command_line_hint;
// After "invalid value for --size".
extern const char* const size_value_hint;
