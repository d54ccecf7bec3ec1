// Text names of the capture formats and the compressed-format test that the
// format listing and the profile forwarder share, so that a listed profile is
// one the forwarder accepts. Portable.
#pragma once

#include "common/pixel_format.h"

// A constant text that lives as long as the program; "Unsupported" for YVYU
// and for any value outside the enumeration.
const char* pixel_format_name(PixelFormat format);

// MJPEG, H264 and HEVC: formats that are neither listed nor forwarded.
bool is_compressed_format(PixelFormat format);
