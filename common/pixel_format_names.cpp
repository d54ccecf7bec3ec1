#include "common/pixel_format_names.h"

const char* pixel_format_name(PixelFormat format) {
    switch (format) {
    case PixelFormat::Any: return "Any";
    case PixelFormat::Unknown: return "Unknown";
    case PixelFormat::ARGB: return "ARGB";
    case PixelFormat::XRGB: return "XRGB";
    case PixelFormat::RGB24: return "RGB24";
    case PixelFormat::I420: return "I420";
    case PixelFormat::NV12: return "NV12";
    case PixelFormat::YV12: return "YV12";
    case PixelFormat::Y800: return "Y800";
    case PixelFormat::P010: return "P010";
    case PixelFormat::YUY2: return "YUY2";
    case PixelFormat::UYVY: return "UYVY";
    case PixelFormat::HDYC: return "HDYC";
    case PixelFormat::MJPEG: return "MJPEG";
    case PixelFormat::H264: return "H264";
    case PixelFormat::HEVC: return "HEVC";
    case PixelFormat::YVYU:  // the tool has never had a name of its own for it
        break;
    }
    return "Unsupported";
}

bool is_compressed_format(PixelFormat format) {
    return format == PixelFormat::MJPEG || format == PixelFormat::H264 || format == PixelFormat::HEVC;
}
