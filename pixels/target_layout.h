// Where the scaler's target frame puts its planes and rows, for every target
// format, packed or at a caller's stride. Portable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixels/frame_scaler.h"

// Offsets and strides in bytes from the start of the destination. Plane 1 is
// NV12's chroma plane or I420's U plane, plane 2 I420's V plane; the packed
// formats have one plane.
struct TargetLayout {
    ScalerTargetFormat format;  // within the enumeration: others become NV12
    std::size_t stride;         // rows of plane 0
    std::size_t plane1_offset;
    std::size_t plane2_offset;
    std::size_t chroma_stride;  // rows of planes 1 and 2
    std::uint64_t size;         // every row of every plane
    bool bottom_up;             // RGB unless asked for top-down
};

// False (and `layout` unchanged) for a size that is not positive, a negative
// stride, one shorter than a row's pixels or odd for I420, and a frame
// larger than a std::size_t holds (a 32-bit process). Sizes need not be even
// here: the scaler checks that on its own.
bool target_layout(ScalerTargetFormat format, std::int32_t width, std::int32_t height, std::int32_t stride,
                   bool top_down, TargetLayout& layout);

// Row `row` of the picture's first plane (0 at the top) and the step in
// memory to the row below it: rows go up in memory in a bottom-up frame.
inline std::uint8_t* picture_row(const TargetLayout& l, std::uint8_t* destination, std::int32_t height,
                                 std::int32_t row) {
    const std::int32_t memory_row = l.bottom_up ? height - 1 - row : row;
    return destination + l.stride * static_cast<std::size_t>(memory_row);
}

inline std::ptrdiff_t row_below(const TargetLayout& l) {
    const auto stride = static_cast<std::ptrdiff_t>(l.stride);
    return l.bottom_up ? -stride : stride;
}
