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
};

// False (and `layout` unchanged) for a size that is not positive, a negative
// stride, or one shorter than a row's pixels or odd for I420. Sizes need not
// be even here: the scaler checks that on its own.
bool target_layout(ScalerTargetFormat format, std::int32_t width, std::int32_t height, std::int32_t stride,
                   TargetLayout& layout);
