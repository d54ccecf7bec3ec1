// NV12, I420 and YUY2 frames to 24-bit BGR for saving pictures, with the
// BT.601 limited-range integer formula. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/pixel_format.h"

// One pixel, BT.601 limited range: C = Y - 16, D = U - 128, E = V - 128,
// R = clamp((298 C + 409 E + 128) >> 8), G = clamp((298 C - 100 D - 208 E + 128) >> 8),
// B = clamp((298 C + 516 D + 128) >> 8). Writes B, G, R.
void yuv_to_bgr_pixel(std::uint8_t y, std::uint8_t u, std::uint8_t v, std::uint8_t* bgr);

// Bytes of one tightly packed frame of `format`; 0 for other formats, a side
// below 1, or a side that the format's chroma layout cannot take (odd width
// for all three, odd height for NV12 and I420).
std::size_t client_frame_size(PixelFormat format, std::int32_t width, std::int32_t height);

// Converts one tightly packed frame into `bgr` (rows of width * 3 bytes, top
// row first). False, leaving `bgr` empty, for another format, a bad size or
// `size` below the frame's bytes.
bool convert_frame_to_bgr24(PixelFormat format, const std::uint8_t* data, std::size_t size, std::int32_t width,
                            std::int32_t height, std::vector<std::uint8_t>& bgr);
