// The capture kit's video format enumeration, shared by both deliverables and
// by the portable conversion code (so this header needs no Windows headers).
#pragma once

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
