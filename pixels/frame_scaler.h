// NV12 -> NV12/I420/YUY2 with nearest-neighbour resizing. Portable.
#pragma once

#include <cstdint>

enum class ScalerTargetFormat : std::int32_t {
    NV12 = 0,
    I420 = 1,
    YUY2 = 2,
};

// "NV12", "I420" or "YUY2"; "?" for a value outside the enumeration.
const char* scaler_target_name(ScalerTargetFormat format);

// Plain record, no pointers; owned by its user.
struct FrameScaler {
    ScalerTargetFormat target_format = ScalerTargetFormat::NV12;
    std::int32_t source_width = 0;
    std::int32_t source_height = 0;
    std::int32_t target_width = 0;
    std::int32_t target_height = 0;
};

// Note the argument order: target size before source size.
void frame_scaler_init(FrameScaler& scaler, ScalerTargetFormat target_format, std::int32_t target_width,
                       std::int32_t target_height, std::int32_t source_width, std::int32_t source_height);

// Reads one NV12 frame of the source size and writes one frame of the target
// size and format. The destination holds at least the target frame's bytes.
// Resizes by nearest neighbour as if in NV12 first, then repacks. Allocates
// nothing. Writes nothing when either size is not positive and even, or a
// pointer is null.
void frame_scaler_scale(const FrameScaler& scaler, std::uint8_t* destination, const std::uint8_t* source);

// Bytes of one frame of the scaler's target size and format.
std::uint64_t frame_scaler_target_size(const FrameScaler& scaler);

// Same-size repacks and the NV12 resize; like frame_scaler_scale they write
// nothing for a size that is not positive and even.
void copy_nv12(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width, std::int32_t height);
void convert_nv12_to_i420(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width,
                          std::int32_t height);
void convert_nv12_to_yuy2(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width,
                          std::int32_t height);
void resize_nv12_nearest(std::uint8_t* destination, std::int32_t target_width, std::int32_t target_height,
                         const std::uint8_t* source, std::int32_t source_width, std::int32_t source_height);
