// Camera frame -> NV12 for the frame queue. Portable: no Windows headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/pixel_format.h"

enum class Nv12SourceKind : std::int32_t {
    Nv12 = 0,
    I420 = 1,
    Yuy2 = 2,
    Uyvy = 3,  // UYVY and HDYC
    Rgb24 = 4,
    NotSupported = 5,
};

Nv12SourceKind nv12_source_kind(PixelFormat format);

// Which stored row is the picture's top row. A DIB-style RGB media type with
// a positive height stores the bottom row first; a negative height, and
// every YUV type whatever its sign, the top row first.
enum class RowOrder : std::int32_t {
    TopFirst = 0,
    BottomFirst = 1,
};

// The row order of frames of `format` whose media type's height is negative
// (`negative_height`) or positive: BottomFirst for RGB24, XRGB and ARGB with
// a positive height, TopFirst otherwise.
RowOrder source_row_order(PixelFormat format, bool negative_height);

// Smallest acceptable raw frame size: width * |height| * bpp / 8, computed in
// 64 bits and cut to 32.
std::uint32_t expected_frame_size(PixelFormat format, std::int32_t width, std::int32_t height);

// Converts one tightly packed raw frame into `nv12` (w * h * 3 / 2 bytes),
// top row first. `rows` says how an RGB24 frame is stored; YUV frames are
// always top row first. The buffer is reused between calls and only grows.
bool convert_frame_to_nv12(Nv12SourceKind kind, const std::uint8_t* data, std::uint64_t size, std::int32_t width,
                           std::int32_t height, std::vector<std::uint8_t>& nv12, RowOrder rows = RowOrder::TopFirst);

// As convert_frame_to_nv12, straight into `nv12`, which holds width *
// height * 3 / 2 bytes (the forwarder's queue slot). False may leave part
// of a frame there, or nothing: the caller must not show it.
bool convert_frame_into_nv12(Nv12SourceKind kind, const std::uint8_t* data, std::uint64_t size, std::int32_t width,
                             std::int32_t height, std::uint8_t* nv12, RowOrder rows = RowOrder::TopFirst);
