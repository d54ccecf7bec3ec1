// The size forwarded from a profile: its smallest, or one the user picks
// inside a range entry on its grid. Portable.
#pragma once

#include <cstdint>
#include <string>

#include "dshow/format_caps.h"

// Empty when `caps` offers width x height, else the message that says what
// it offers. A step of 0 (drivers that leave it out) allows every size of
// the range.
std::string profile_size_error(const DShow::FormatCaps& caps, std::int32_t profile, std::int32_t width,
                               std::int32_t height);
