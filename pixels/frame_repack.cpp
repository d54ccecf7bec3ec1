// The scaler's same-size path: an NV12 frame repacked as NV12, I420 or YUY2,
// or converted to RGB, without resizing. Packed planes are one long row each
// (plane_runs.h); rows at a stride go one at a time.
#include "pixels/frame_repack.h"

#include <cstring>

#include "pixels/plane_runs.h"
#include "pixels/row_kernels.h"

namespace {

std::size_t area(std::int32_t width, std::int32_t height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

void repack_nv12(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width, std::int32_t height,
                 const TargetLayout& l) {
    const auto w = static_cast<std::size_t>(width);
    if (l.stride == w) {
        std::memcpy(destination, source, area(width, height) * 3 / 2);
        return;
    }
    for (std::int32_t y = 0; y < height + height / 2; ++y) {
        std::memcpy(destination + l.stride * static_cast<std::size_t>(y), source + area(y, width), w);
    }
}

void repack_i420(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width, std::int32_t height,
                 const TargetLayout& l) {
    const std::size_t luma = area(width, height);
    const std::uint8_t* uv = source + luma;
    std::uint8_t* u = destination + l.plane1_offset;
    std::uint8_t* v = destination + l.plane2_offset;
    const RowKernels& k = row_kernels();
    if (l.stride == static_cast<std::size_t>(width)) {
        std::memcpy(destination, source, luma);
        for_each_run(luma / 4, [&](std::size_t start, int pairs) {
            k.split_uv_row(uv + 2 * start, u + start, v + start, pairs);
        });
        return;
    }
    for (std::int32_t y = 0; y < height; ++y) {
        std::memcpy(destination + l.stride * static_cast<std::size_t>(y), source + area(y, width),
                    static_cast<std::size_t>(width));
    }
    for (std::int32_t j = 0; j < height / 2; ++j) {
        const std::size_t row = l.chroma_stride * static_cast<std::size_t>(j);
        k.split_uv_row(uv + area(j, width), u + row, v + row, width / 2);
    }
}

// A YUY2 row is its luma and chroma rows' bytes taken in turn.
void repack_yuy2(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width, std::int32_t height,
                 const TargetLayout& l) {
    const std::uint8_t* uv = source + area(width, height);
    const RowKernels& k = row_kernels();
    for (std::int32_t y = 0; y < height; ++y) {
        k.merge_uv_row(source + area(y, width), uv + area(y / 2, width),
                       destination + l.stride * static_cast<std::size_t>(y), width);
    }
}

// Bottom-up (unless asked otherwise): source row y lands in memory row
// height - 1 - y, so the rows of a pair that shares a chroma row go down in
// memory.
void convert_to_rgb(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width, std::int32_t height,
                    const TargetLayout& l) {
    const std::uint8_t* uv = source + area(width, height);
    const RowKernels& k = row_kernels();
    const auto convert = l.format == ScalerTargetFormat::RGB24 ? k.nv12_to_rgb24_row_pair : k.nv12_to_rgb32_row_pair;
    for (std::int32_t y = 0; y < height; y += 2) {
        convert(source + area(y, width), width, uv + area(y / 2, width), picture_row(l, destination, height, y),
                row_below(l), width);
    }
}

}  // namespace

void repack_frame(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width, std::int32_t height,
                  const TargetLayout& l) {
    switch (l.format) {
    case ScalerTargetFormat::I420: repack_i420(destination, source, width, height, l); break;
    case ScalerTargetFormat::YUY2: repack_yuy2(destination, source, width, height, l); break;
    case ScalerTargetFormat::RGB24:
    case ScalerTargetFormat::RGB32: convert_to_rgb(destination, source, width, height, l); break;
    default: repack_nv12(destination, source, width, height, l); break;
    }
}
