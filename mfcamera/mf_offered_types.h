// The video types a Media Foundation source of ours offers, in the order it
// lists them: the DirectShow camera's sizes (the default first), each at 30,
// 60 and 15 frames per second, each in NV12, YUY2 and RGB32. Portable, so
// the list is tested natively too.
#pragma once

#include <cstdint>
#include <vector>

#include "common/pixel_format.h"

struct MfVideoType {
    PixelFormat format = PixelFormat::NV12;  // NV12, YUY2 or XRGB (RGB32)
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t rate_numerator = 30;  // frames per second as a ratio
    std::uint32_t rate_denominator = 1;
};

std::vector<MfVideoType> mf_offered_types();

// Whether `type` is one of the offered ones (format, size and rate).
bool mf_is_offered_type(const MfVideoType& type);

// The frame interval in 100 ns units (truncated), 0 for a rate of 0.
std::int64_t mf_type_interval(const MfVideoType& type);
