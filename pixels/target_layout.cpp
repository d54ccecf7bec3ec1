#include "pixels/target_layout.h"

#include <limits>

namespace {

ScalerTargetFormat known_format(ScalerTargetFormat format) {
    switch (format) {
    case ScalerTargetFormat::I420:
    case ScalerTargetFormat::YUY2:
    case ScalerTargetFormat::RGB24:
    case ScalerTargetFormat::RGB32: return format;
    default: return ScalerTargetFormat::NV12;
    }
}

// The bytes of one row's pixels in the first plane.
std::uint64_t pixel_bytes(ScalerTargetFormat format, std::uint64_t width) {
    switch (format) {
    case ScalerTargetFormat::YUY2: return 2 * width;
    case ScalerTargetFormat::RGB24: return 3 * width;
    case ScalerTargetFormat::RGB32: return 4 * width;
    default: return width;
    }
}

// A packed DIB row ends on a 4-byte boundary; only RGB24 rows can miss one.
std::uint64_t packed_stride(ScalerTargetFormat format, std::uint64_t width) {
    const std::uint64_t bytes = pixel_bytes(format, width);
    return format == ScalerTargetFormat::RGB24 ? (bytes + 3) & ~std::uint64_t{3} : bytes;
}

}  // namespace

bool target_layout(ScalerTargetFormat format, std::int32_t width, std::int32_t height, std::int32_t stride,
                   bool top_down, TargetLayout& layout) {
    if (width <= 0 || height <= 0 || stride < 0) {
        return false;
    }
    const ScalerTargetFormat f = known_format(format);
    const auto w = static_cast<std::uint64_t>(width);
    const auto h = static_cast<std::uint64_t>(height);
    const std::uint64_t s = stride == 0 ? packed_stride(f, w) : static_cast<std::uint64_t>(stride);
    if (s < pixel_bytes(f, w) || (stride != 0 && f == ScalerTargetFormat::I420 && s % 2 != 0)) {
        return false;
    }
    const bool rgb = f == ScalerTargetFormat::RGB24 || f == ScalerTargetFormat::RGB32;
    TargetLayout l{f, static_cast<std::size_t>(s), 0, 0, 0, s * h, rgb && !top_down};
    if (f == ScalerTargetFormat::NV12 || f == ScalerTargetFormat::I420) {
        const std::uint64_t chroma_stride = f == ScalerTargetFormat::NV12 ? s : s / 2;
        const std::uint64_t chroma_plane = chroma_stride * (h / 2);
        l.chroma_stride = static_cast<std::size_t>(chroma_stride);
        l.plane1_offset = static_cast<std::size_t>(s * h);
        l.plane2_offset = static_cast<std::size_t>(s * h + chroma_plane);
        // Packed frames keep the size they always had, w h 3 / 2, odd sizes
        // (which the scaler refuses to write) included.
        l.size = stride == 0 ? w * h * 3 / 2 : s * h + (f == ScalerTargetFormat::NV12 ? 1 : 2) * chroma_plane;
    }
    // Every plane offset and stride is a std::size_t of this process: a frame
    // a 32-bit process cannot address has no layout, rather than one whose
    // offsets lost their high bits.
    if (l.size > std::numeric_limits<std::size_t>::max()) {
        return false;
    }
    layout = l;
    return true;
}
