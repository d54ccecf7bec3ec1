#include "pixels/nv12_conversion.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "pixels/plane_runs.h"
#include "pixels/row_kernels.h"

// The frame functions below run on the capture kit's streaming thread, inside
// the forwarder's frame callback. Each checks the raw size once, then walks
// the rows and leaves the bytes to the row kernels.

namespace {

constexpr std::uint8_t grey = 128;

struct FrameGeometry {
    std::size_t width;
    std::size_t height;
    std::uint64_t luma_size;  // width * height
};

bool convert_nv12(const std::uint8_t* data, std::uint64_t size, const FrameGeometry& g, std::uint8_t* out) {
    const std::uint64_t frame = g.luma_size + g.luma_size / 2;
    if (size < frame) {
        return false;
    }
    std::memcpy(out, data, static_cast<std::size_t>(frame));
    return true;
}

bool convert_i420(const std::uint8_t* data, std::uint64_t size, const FrameGeometry& g, std::uint8_t* out) {
    if (size < g.luma_size + g.luma_size / 2) {
        return false;
    }
    const std::size_t luma = static_cast<std::size_t>(g.luma_size);
    const std::uint8_t* u = data + luma;
    const std::uint8_t* v = u + luma / 4;
    std::memcpy(out, data, luma);
    std::uint8_t* uv = out + luma;
    const RowKernels& k = row_kernels();
    for_each_run(luma / 4,
                 [&](std::size_t start, int pairs) { k.merge_uv_row(u + start, v + start, uv + 2 * start, pairs); });
    return true;
}

// Packed 4:2:2 and RGB24 share one loop over row pairs: each pair of source
// rows gives two luma rows and one chroma row, from a kernel of the format
// called as row_pair(upper source row, source stride, upper luma row, chroma
// row, width); the lower luma row follows the upper one. A frame stored
// bottom row first is walked from its last stored row with a negative
// stride: the kernels read it in picture order, with no copy.
template <class RowPair>
bool convert_row_pairs(const std::uint8_t* data, std::uint64_t size, const FrameGeometry& g,
                       std::size_t bytes_per_pixel, RowOrder rows, RowPair row_pair, std::uint8_t* out) {
    if (size < bytes_per_pixel * g.luma_size) {
        return false;
    }
    const auto row_bytes = static_cast<std::ptrdiff_t>(bytes_per_pixel * g.width);
    const bool bottom_first = rows == RowOrder::BottomFirst;
    const std::uint8_t* top = bottom_first ? data + row_bytes * static_cast<std::ptrdiff_t>(g.height - 1) : data;
    const std::ptrdiff_t stride = bottom_first ? -row_bytes : row_bytes;
    const int width = static_cast<int>(g.width);
    std::uint8_t* uv = out + static_cast<std::size_t>(g.luma_size);
    for (std::size_t row = 0; row < g.height; row += 2) {
        row_pair(top + static_cast<std::ptrdiff_t>(row) * stride, stride, out + row * g.width, uv + (row / 2) * g.width,
                 width);
    }
    return true;
}

using RowPairKernel = void (*)(const std::uint8_t*, std::ptrdiff_t, std::uint8_t*, std::ptrdiff_t, std::uint8_t*, int);

// A row-pair kernel whose two luma rows are adjacent in the output.
auto adjacent_luma_rows(RowPairKernel kernel) {
    return [kernel](const std::uint8_t* upper, std::ptrdiff_t stride, std::uint8_t* y, std::uint8_t* uv, int width) {
        kernel(upper, stride, y, width, uv, width);
    };
}

// Grows the caller's buffer to the frame size; resize never gives back
// capacity, so a buffer reused for frames of one size allocates only once. A
// size the process cannot allocate is a refusal like any other, never an
// exception on the streaming thread; the buffer is then left as it was.
bool size_output(std::vector<std::uint8_t>& nv12, std::uint64_t frame) {
    if (frame > nv12.max_size()) {
        return false;
    }
    try {
        nv12.resize(static_cast<std::size_t>(frame));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

}  // namespace

Nv12SourceKind nv12_source_kind(PixelFormat format) {
    switch (format) {
    case PixelFormat::NV12: return Nv12SourceKind::Nv12;
    case PixelFormat::I420: return Nv12SourceKind::I420;
    case PixelFormat::YUY2: return Nv12SourceKind::Yuy2;
    case PixelFormat::UYVY:
    case PixelFormat::HDYC: return Nv12SourceKind::Uyvy;
    case PixelFormat::RGB24: return Nv12SourceKind::Rgb24;
    default: return Nv12SourceKind::NotSupported;
    }
}

RowOrder source_row_order(PixelFormat format, bool negative_height) {
    const bool rgb = format == PixelFormat::RGB24 || format == PixelFormat::XRGB || format == PixelFormat::ARGB;
    return rgb && !negative_height ? RowOrder::BottomFirst : RowOrder::TopFirst;
}

std::uint32_t expected_frame_size(PixelFormat format, std::int32_t width, std::int32_t height) {
    // No NV12 path, no size the forwarder could use.
    if (nv12_source_kind(format) == Nv12SourceKind::NotSupported) return 0;
    const auto bits_per_pixel = static_cast<std::uint64_t>(pixel_format_bits_per_pixel(format));
    // Widened before the product so that neither INT32_MIN nor a large
    // product overflows; the result keeps the low 32 bits.
    const std::int64_t magnitude = height < 0 ? -static_cast<std::int64_t>(height) : height;
    const std::uint64_t bytes = static_cast<std::uint64_t>(static_cast<std::int64_t>(width)) *
                                static_cast<std::uint64_t>(magnitude) * bits_per_pixel / 8;
    return static_cast<std::uint32_t>(bytes);
}

namespace {

bool frame_shape_ok(const std::uint8_t* data, std::int32_t width, std::int32_t height) {
    // The row kernels index a pair of rows (up to 4 bytes a pixel of two
    // packed 4:2:2 rows) with an int.
    return data != nullptr && width >= 1 && height >= 1 && width % 2 == 0 && height % 2 == 0 &&
           width <= std::numeric_limits<int>::max() / 4;
}

// Every path either refuses before writing a byte or writes the whole frame.
bool convert_checked(Nv12SourceKind kind, const std::uint8_t* data, std::uint64_t size, std::int32_t width,
                     std::int32_t height, RowOrder rows, std::uint8_t* out) {
    const FrameGeometry g{static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                          static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height)};
    const RowKernels& k = row_kernels();
    switch (kind) {
    case Nv12SourceKind::Nv12: return convert_nv12(data, size, g, out);
    case Nv12SourceKind::I420: return convert_i420(data, size, g, out);
    case Nv12SourceKind::Yuy2:
        return convert_row_pairs(data, size, g, 2, RowOrder::TopFirst, adjacent_luma_rows(k.yuy2_to_nv12_row_pair),
                                 out);
    case Nv12SourceKind::Uyvy:
        return convert_row_pairs(data, size, g, 2, RowOrder::TopFirst, adjacent_luma_rows(k.uyvy_to_nv12_row_pair),
                                 out);
    case Nv12SourceKind::Rgb24:
        return convert_row_pairs(data, size, g, 3, rows, adjacent_luma_rows(k.rgb24_to_nv12_row_pair), out);
    default: return false;
    }
}

}  // namespace

bool convert_frame_into_nv12(Nv12SourceKind kind, const std::uint8_t* data, std::uint64_t size, std::int32_t width,
                             std::int32_t height, std::uint8_t* nv12, RowOrder rows) {
    return nv12 != nullptr && frame_shape_ok(data, width, height) &&
           convert_checked(kind, data, size, width, height, rows, nv12);
}

bool convert_frame_to_nv12(Nv12SourceKind kind, const std::uint8_t* data, std::uint64_t size, std::int32_t width,
                           std::int32_t height, std::vector<std::uint8_t>& nv12, RowOrder rows) {
    if (!frame_shape_ok(data, width, height)) {
        return false;
    }
    const std::uint64_t luma = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (!size_output(nv12, luma + luma / 2)) {
        return false;
    }
    // The grey fill is only needed after a refusal.
    const bool converted = convert_checked(kind, data, size, width, height, rows, nv12.data());
    if (!converted) {
        std::fill(nv12.begin(), nv12.end(), grey);
    }
    return converted;
}
