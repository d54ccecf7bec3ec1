// What the virtual camera produces and accepts: the three output formats,
// the sizes and intervals it can work with, and the scaler target of each
// output format. Portable (no Windows headers), so it is tested natively too.
#pragma once

#include <cstdint>

#include "common/pixel_format.h"
#include "frame_queue/frame_queue.h"
#include "pixels/frame_scaler.h"

// The format every filter starts with and offers first.
inline constexpr PixelFormat default_output_format = PixelFormat::NV12;
inline constexpr std::int32_t default_output_width = 1280;
inline constexpr std::int32_t default_output_height = 720;
inline constexpr std::int64_t default_frame_interval = 333'333;  // 30 frames per second

// Sizes apps commonly ask for, offered at the default rate in each produced
// format after the default and the forwarder's entries.
struct OutputSize {
    std::int32_t width;
    std::int32_t height;
};
inline constexpr OutputSize common_output_sizes[] = {
    {320, 240}, {640, 360}, {640, 480}, {960, 540}, {1280, 720}, {1920, 1080},
};

// Then one range entry per produced format, for apps that pick any size or
// rate inside a range: even sizes up to 2160p, 60 frames per second down to
// one a second. A range entry's own media type is the default format's size
// and rate, so an app that names only a rate (or only a size) gets the
// default for the rest.
inline constexpr std::int32_t range_min_width = 2;
inline constexpr std::int32_t range_min_height = 2;
inline constexpr std::int32_t range_max_width = 3840;
inline constexpr std::int32_t range_max_height = 2160;
inline constexpr std::int32_t range_size_step = 2;
inline constexpr std::int64_t range_min_interval = 166'666;     // 60 frames per second
inline constexpr std::int64_t range_max_interval = 10'000'000;  // 1 frame per second

// The produced formats in the order each size lists them. Apps pick by
// position: some take the first entry of a size (a capture dialog's
// default), others the last one that matches the size and rate exactly (a
// call engine that takes no NV12). So a YUV format, which costs an app
// least, stands both first and last, and RGB (bottom-up DIB rows), for apps
// and renderers that take nothing else, between them.
inline constexpr PixelFormat offered_format_order[] = {PixelFormat::NV12, PixelFormat::YUY2, PixelFormat::RGB24,
                                                       PixelFormat::XRGB, PixelFormat::I420};
static_assert(offered_format_order[0] == default_output_format, "the base offers the default format first");

// I420 -> I420, YUY2 -> YUY2, RGB24 -> RGB24, XRGB (RGB32) -> RGB32,
// everything else -> NV12.
ScalerTargetFormat scaler_target_for(PixelFormat format);

// NV12, I420, YUY2, RGB24 and XRGB (RGB32): the only formats the scalers write.
bool is_produced_format(PixelFormat format);

// Bytes of one packed frame of a produced format (width * height * 3 / 2,
// * 2 for YUY2, * 4 for RGB32, RGB24 rows padded to 4 bytes); 0 for any
// other format or a size below 1.
std::int64_t produced_frame_size(PixelFormat format, std::int32_t width, std::int32_t height);

// Positive, even, and small enough that a frame in any YUV format stays
// below 2 GiB (the sample and the queue sizes are 32-bit).
bool usable_frame_size(std::int32_t width, std::int32_t height);

// A format the filter can fill samples of: produced format, usable size, and
// a frame below 2 GiB in that format.
bool usable_output_format(PixelFormat format, std::int32_t width, std::int32_t height);

// The interval the frame thread paces by. One outside the range a live
// queue may hold, 1 ms to 10 s (0 from a client that left it open, a value
// so large the thread would never deliver again), falls back to 30 frames
// per second.
std::int64_t usable_interval(std::int64_t interval);
