// NV12 -> NV12/I420/YUY2/RGB24/RGB32 with nearest-neighbour resizing, into
// packed frames or rows at a stride. Portable.
#pragma once

#include <cstdint>

#include "common/frame_fit.h"

enum class ScalerTargetFormat : std::int32_t {
    NV12 = 0,
    I420 = 1,
    YUY2 = 2,
    // Windows DIBs: bottom-up (the first row in memory is the picture's
    // bottom row) unless target_top_down, B, G, R per pixel for RGB24 and
    // B, G, R, 255 for RGB32, BT.601 studio range.
    RGB24 = 3,
    RGB32 = 4,
};

// "NV12", "I420", "YUY2", "RGB24" or "RGB32"; "?" for a value outside the
// enumeration.
const char* scaler_target_name(ScalerTargetFormat format);

// Plain record, no pointers; owned by its user.
struct FrameScaler {
    ScalerTargetFormat target_format = ScalerTargetFormat::NV12;
    std::int32_t source_width = 0;
    std::int32_t source_height = 0;
    std::int32_t target_width = 0;
    std::int32_t target_height = 0;
    // Bytes from one row of the target's first plane to the next, as a
    // renderer's wider surface has them; 0 for packed rows. With a stride S:
    //   NV12: target_height luma rows of S bytes, then target_height / 2
    //         chroma rows of S bytes;
    //   I420: target_height luma rows of S bytes, then the U and the V plane,
    //         each target_height / 2 rows of S / 2 bytes (S must be even);
    //   YUY2, RGB24, RGB32: target_height rows of S bytes (RGB bottom-up
    //         unless target_top_down).
    // S must hold a row's pixels (width, 2 width, 3 width or 4 width bytes);
    // the bytes between the end of a row's pixels and the next row are never
    // written. Packed RGB24 rows are padded to a multiple of 4 bytes, as in
    // a DIB.
    std::int32_t target_stride = 0;
    // RGB rows top-down, the first row in memory the picture's top row, as a
    // DIB with a negative biHeight has them (a renderer's surface may). The
    // YUV formats are always top-down.
    bool target_top_down = false;
    // Stretch, or Crop to the centre; any other value stretches.
    FrameFit fit = FrameFit::Stretch;
};

// The part of the source a frame is scaled from, in source pixels.
struct SourceRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The whole source, unless `fit` is Crop and the shapes differ: then the
// centred rectangle of the target's shape (as near as even sizes come) that
// spans the source's full width or full height, at even offsets so that
// chroma pairs stay whole. 1280 x 720 seen at 640 x 480 gives x 160, y 0,
// 960 x 720. Sizes must be positive and even (the whole source otherwise).
SourceRect frame_scaler_source_rect(const FrameScaler& scaler);

// Sets the format and both sizes. Note the argument order: target size
// before source size. It leaves target_stride, target_top_down and fit as
// they were (0, false and Stretch in a new scaler), so the layout of a
// renderer's surface survives a new source size; set them again when the
// target changes.
void frame_scaler_init(FrameScaler& scaler, ScalerTargetFormat target_format, std::int32_t target_width,
                       std::int32_t target_height, std::int32_t source_width, std::int32_t source_height);

// True when frame_scaler_scale writes a frame (given non-null pointers):
// both sizes positive and even, and the stride 0 or one the target rows fit
// (even for I420).
bool frame_scaler_can_scale(const FrameScaler& scaler);

// Reads one NV12 frame of the source size and writes one frame of the target
// size and format. The destination holds at least
// frame_scaler_target_size() bytes. Resizes frame_scaler_source_rect() of
// the source by nearest neighbour as if in NV12 first, then repacks or
// converts (each chroma pair used for its 2 x 2 block). Allocates nothing.
// Writes nothing when frame_scaler_can_scale() is false or a pointer is
// null.
void frame_scaler_scale(const FrameScaler& scaler, std::uint8_t* destination, const std::uint8_t* source);

// Bytes the destination of one frame of the scaler's target size, format and
// stride must hold: all rows of every plane at their stride (packed when the
// stride is 0, with the 4-byte row padding of RGB24). 0 when a size is not
// positive, the stride is one the scaler refuses or the frame is larger than
// this process can address (past 4 GiB in 32 bits); values outside the
// enumeration count as NV12.
std::uint64_t frame_scaler_target_size(const FrameScaler& scaler);

// Same-size repacks and the NV12 resize into packed frames; like
// frame_scaler_scale they write nothing for a size that is not positive and
// even.
void copy_nv12(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width, std::int32_t height);
void convert_nv12_to_i420(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width,
                          std::int32_t height);
void convert_nv12_to_yuy2(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width,
                          std::int32_t height);
void resize_nv12_nearest(std::uint8_t* destination, std::int32_t target_width, std::int32_t target_height,
                         const std::uint8_t* source, std::int32_t source_width, std::int32_t source_height);
