// The test camera's picture: colour bars over a colour ramp with a box that
// moves and changes colour from frame to frame. The bytes of frame k are a
// pure function of (format, width, height, k), so a test can compute exactly
// what a device delivered. Portable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/pixel_format.h"

// Bytes of one tightly packed frame (rows of width * bpp / 8 bytes):
// width * height * bpp / 8 with 16 bpp for YUY2, UYVY, HDYC and YVYU, 12 for
// NV12, I420 and YV12, 8 for Y800, 24 for RGB24 and 32 for XRGB and ARGB.
// 0 for every other format (compressed ones have no pattern) and for a width
// or height below 1.
std::size_t test_pattern_size(PixelFormat format, int width, int height);

// Writes test_pattern_size(format, width, height) bytes of frame k into
// `out`. Rows are stored top row first, or, for the RGB formats with
// `rgb_bottom_up`, bottom row first as a DIB with a positive height stores
// them (YUV rows are top row first either way). Does nothing when the size
// is 0.
void test_pattern_fill(PixelFormat format, int width, int height, std::int64_t k, std::uint8_t* out,
                       bool rgb_bottom_up = false);
