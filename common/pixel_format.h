// The capture kit's video format enumeration, shared by both deliverables and
// by the portable conversion code (so this header needs no Windows headers),
// with the two facts about a format that every part sizes frames by.
#pragma once

#include <cstddef>
#include <cstdint>

enum class PixelFormat : std::int32_t {
    Any = 0,
    Unknown = 1,
    ARGB = 100,
    XRGB = 101,
    RGB24 = 102,
    I420 = 200,
    NV12 = 201,
    YV12 = 202,
    Y800 = 203,
    P010 = 204,
    YVYU = 300,
    YUY2 = 301,
    UYVY = 302,
    HDYC = 303,
    MJPEG = 400,
    H264 = 401,
    HEVC = 402,
};

// MJPEG, H264 and HEVC: formats whose frames vary in size, and that are
// neither listed nor forwarded.
bool is_compressed_format(PixelFormat format);

// Bits one pixel takes in a tightly packed raw frame: 32 for ARGB and XRGB,
// 24 for RGB24 and P010, 16 for YUY2, UYVY, HDYC and YVYU, 12 for NV12, I420
// and YV12, 8 for Y800; 0 for compressed formats, Any, Unknown and values
// outside the enumeration.
int pixel_format_bits_per_pixel(PixelFormat format);

// Bytes of one packed raw frame: rows of width * bits per pixel / 8 bytes,
// except RGB24, whose rows are padded to a multiple of 4 bytes as in a DIB
// (a frame 2 pixels wide takes 8 bytes a row). 0 for formats without bits per
// pixel and for a width or height below 1. Every size here is 0 too where it
// does not fit a std::size_t (past 4 GiB in a 32-bit process).
std::size_t pixel_format_frame_size(PixelFormat format, std::int32_t width, std::int32_t height);

// Bytes from one row of a raw frame's first plane to the next when rows are
// packed as a DIB of `width` pixels lays them out: width * bits per pixel / 8
// for the packed formats (RGB24 padded to a multiple of 4), width for the
// planar and semi-planar ones (NV12, I420, YV12, Y800: their luma rows; P010:
// 2 width). A renderer that asks for a wider surface gives its width here.
// 0 for formats without bits per pixel and for a width below 1.
std::size_t pixel_format_row_bytes(PixelFormat format, std::int32_t width);

// Bytes of a raw frame whose first plane has rows of `stride` bytes (a
// renderer's wider surface; pixel_format_row_bytes of its width): the 4:2:0
// formats have their chroma below at half the rows (NV12's and P010's one
// plane at the same stride, I420's and YV12's two at half of it); every
// other raw format is `height` rows of `stride`. 0 for a format without bits
// per pixel, or a stride or height below 1.
std::size_t pixel_format_strided_frame_size(PixelFormat format, std::int32_t stride, std::int32_t height);
