// What the virtual camera produces and accepts: the three output formats,
// the sizes and intervals it can work with, and the scaler target of each
// output format. Portable (no Windows headers), so it is tested natively too.
#pragma once

#include <cstdint>

#include "common/pixel_format.h"
#include "pixels/frame_scaler.h"

// The format every filter starts with and offers first.
inline constexpr PixelFormat default_output_format = PixelFormat::NV12;
inline constexpr std::int32_t default_output_width = 1280;
inline constexpr std::int32_t default_output_height = 720;
inline constexpr std::int64_t default_frame_interval = 333'333;  // 30 frames per second

// I420 -> I420, YUY2 -> YUY2, everything else -> NV12.
ScalerTargetFormat scaler_target_for(PixelFormat format);

// NV12, I420 and YUY2: the only formats the scalers write.
bool is_produced_format(PixelFormat format);

// Bytes of one frame of a produced format (width * height * 3 / 2, or * 2
// for YUY2); 0 for any other format or a size below 1.
std::int64_t produced_frame_size(PixelFormat format, std::int32_t width, std::int32_t height);

// Positive, even, and small enough that a frame in any produced format
// stays below 2 GiB (the sample and the queue sizes are 32-bit).
bool usable_frame_size(std::int32_t width, std::int32_t height);

// A format the filter can fill samples of: produced format and usable size.
bool usable_output_format(PixelFormat format, std::int32_t width, std::int32_t height);

// The interval the frame thread paces by: intervals of 0 or less (a client
// that left it open, or a broken queue header) fall back to 30 frames per
// second instead of letting the rounds run back to back.
std::int64_t usable_interval(std::int64_t interval);
