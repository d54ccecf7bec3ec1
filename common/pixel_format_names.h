// Text names of the capture formats: one table, read by zav-vcam's listing
// and messages (so that a listed profile is one the forwarder accepts) and
// by the client's options and report. Portable.
#pragma once

#include <string_view>

#include "common/pixel_format.h"

// The name of every format the kit knows by one ("NV12", "YVYU", "MJPEG"...),
// as Windows and our README call it: XRGB is "RGB32". Null for Any, Unknown
// and any value outside the enumeration.
const char* pixel_format_table_name(PixelFormat format);

// The format of such a name in any letter case (also "XRGB"); Unknown for
// any other text.
PixelFormat pixel_format_from_name(std::string_view name);

// zav-vcam's name, a constant text that lives as long as the program: the
// table's name, "Any" and "Unknown" for those two, and "Unsupported" for
// YVYU (the listing has always called it that) and any value outside the
// enumeration.
const char* pixel_format_name(PixelFormat format);
