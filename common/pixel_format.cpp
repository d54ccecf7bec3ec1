#include "common/pixel_format.h"

#include <limits>

namespace {

// Sizes are worked out in 64 bits; a size that a std::size_t of this process
// cannot hold (past 4 GiB in a 32-bit process) is no size, not its low bits,
// which could look small enough to accept.
std::size_t addressable(std::uint64_t bytes) {
    return bytes > std::numeric_limits<std::size_t>::max() ? 0 : static_cast<std::size_t>(bytes);
}

}  // namespace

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

std::size_t pixel_format_frame_size(PixelFormat format, std::int32_t width, std::int32_t height) {
    const int bits = pixel_format_bits_per_pixel(format);
    if (bits == 0 || width < 1 || height < 1) return 0;
    const auto w = static_cast<std::uint64_t>(width);
    const auto h = static_cast<std::uint64_t>(height);
    // An uncompressed DIB row ends on a 4-byte boundary; of the formats here
    // only RGB24 rows can miss one (3 bytes a pixel). At most
    // (2^31 * 4 + 3) * 2^31: no overflow in 64 bits.
    if (format == PixelFormat::RGB24) {
        return addressable((3 * w + 3) / 4 * 4 * h);
    }
    return addressable(w * h * static_cast<std::uint64_t>(bits) / 8);
}

std::size_t pixel_format_row_bytes(PixelFormat format, std::int32_t width) {
    const int bits = pixel_format_bits_per_pixel(format);
    if (bits == 0 || width < 1) return 0;
    const auto w = static_cast<std::uint64_t>(width);
    switch (format) {
    case PixelFormat::RGB24: return addressable((3 * w + 3) / 4 * 4);
    case PixelFormat::NV12:
    case PixelFormat::I420:
    case PixelFormat::YV12:
    case PixelFormat::Y800: return addressable(w);
    case PixelFormat::P010: return addressable(2 * w);
    default: return addressable(w * static_cast<std::uint64_t>(bits) / 8);
    }
}

std::size_t pixel_format_strided_frame_size(PixelFormat format, std::int32_t stride, std::int32_t height) {
    if (pixel_format_bits_per_pixel(format) == 0 || stride < 1 || height < 1) return 0;
    const std::uint64_t rows = static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(height);
    switch (format) {
    case PixelFormat::NV12:
    case PixelFormat::I420:
    case PixelFormat::YV12:
    case PixelFormat::P010: return addressable(rows + rows / 2);
    default: return addressable(rows);
    }
}
