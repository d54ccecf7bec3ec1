/*
 * Stateless lookups and checks that decide which formats, sizes and intervals the filter works
 * with. The size checks measure a frame through produced_frame_size, and usable_output_format
 * joins them with the format check.
 */
#include "virtualcam/produced_formats.h"

#include <limits>

ScalerTargetFormat scaler_target_for(PixelFormat format) {
    switch (format) {
    case PixelFormat::I420: return ScalerTargetFormat::I420;
    case PixelFormat::YUY2: return ScalerTargetFormat::YUY2;
    case PixelFormat::RGB24: return ScalerTargetFormat::RGB24;
    case PixelFormat::XRGB: return ScalerTargetFormat::RGB32;
    // Unproduced formats land here too, so an NV12 result does not prove that the format is one
    // is_produced_format accepts.
    default: return ScalerTargetFormat::NV12;
    }
}

bool is_produced_format(PixelFormat format) {
    return format == PixelFormat::NV12 || format == PixelFormat::I420 || format == PixelFormat::YUY2 ||
           format == PixelFormat::RGB24 || format == PixelFormat::XRGB;
}

std::int64_t produced_frame_size(PixelFormat format, std::int32_t width, std::int32_t height) {
    return is_produced_format(format) ? static_cast<std::int64_t>(pixel_format_frame_size(format, width, height)) : 0;
}

bool usable_frame_size(std::int32_t width, std::int32_t height) {
    if (width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0) {
        return false;
    }
    // YUY2 is the largest of the YUV formats at two bytes per pixel.
    return produced_frame_size(PixelFormat::YUY2, width, height) <= std::numeric_limits<std::int32_t>::max();
}

// The frame is measured again because RGB can outgrow YUY2: 30000 x 30000 passes usable_frame_size
// at 1.8 billion bytes, but as XRGB needs 3.6 billion and is refused.
bool usable_output_format(PixelFormat format, std::int32_t width, std::int32_t height) {
    return is_produced_format(format) && usable_frame_size(width, height) &&
           produced_frame_size(format, width, height) <= std::numeric_limits<std::int32_t>::max();
}

std::int64_t usable_interval(std::int64_t interval) {
    // Both bounds are accepted as they are; 0 becomes 333'333.
    return interval >= frame_queue_min_interval && interval <= frame_queue_max_interval ? interval
                                                                                        : default_frame_interval;
}
