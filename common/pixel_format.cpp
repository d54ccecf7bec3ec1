#include "common/pixel_format.h"

bool is_compressed_format(PixelFormat format) {
    return format == PixelFormat::MJPEG || format == PixelFormat::H264 || format == PixelFormat::HEVC;
}

int pixel_format_bits_per_pixel(PixelFormat format) {
    switch (format) {
    case PixelFormat::ARGB:
    case PixelFormat::XRGB: return 32;
    case PixelFormat::RGB24:
    case PixelFormat::P010:  // 10 bits in 16-bit words, chroma at a quarter
        return 24;
    case PixelFormat::YUY2:
    case PixelFormat::UYVY:
    case PixelFormat::HDYC:
    case PixelFormat::YVYU: return 16;
    case PixelFormat::NV12:
    case PixelFormat::I420:
    case PixelFormat::YV12: return 12;
    case PixelFormat::Y800: return 8;
    case PixelFormat::Any:
    case PixelFormat::Unknown:
    case PixelFormat::MJPEG:
    case PixelFormat::H264:
    case PixelFormat::HEVC: break;
    }
    return 0;
}
