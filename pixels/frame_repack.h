// The scaler's same-size path. Portable.
#pragma once

#include <cstdint>

#include "pixels/target_layout.h"

// One NV12 frame of width x height (both positive and even, pointers valid:
// the caller checked) into the destination, laid out as `layout` says:
// repacked for NV12, I420 and YUY2, converted for RGB24 and RGB32.
void repack_frame(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width, std::int32_t height,
                  const TargetLayout& layout);
