// Row kernels of the conversion to NV12: each does one output row (or the
// chroma row of one pair of rows). The frame functions in nv12_conversion.cpp
// check pointers and sizes once per frame; the kernels trust their arguments.
// Portable: no Windows headers.
#pragma once

#include <cstddef>
#include <cstdint>

// Source and destination rows never overlap; telling the compiler so lets it
// vectorise the plain loops.
#if defined(__GNUC__) || defined(__clang__) || defined(_MSC_VER)
#define ZAV_RESTRICT __restrict
#else
#define ZAV_RESTRICT
#endif

// Interleaves one row of an I420 U plane and V plane into NV12 chroma pairs.
// `pairs` is half the frame width.
void i420_row_to_uv(const std::uint8_t* ZAV_RESTRICT u, const std::uint8_t* ZAV_RESTRICT v,
                    std::uint8_t* ZAV_RESTRICT uv, std::size_t pairs);

// Packed 4:2:2 (YUY2, UYVY): `luma` points at the first luma byte of the row
// (byte 0 for YUY2, byte 1 for UYVY); luma samples are every second byte.
void packed422_row_to_y(const std::uint8_t* ZAV_RESTRICT luma, std::uint8_t* ZAV_RESTRICT y,
                        std::size_t width);

// Packed 4:2:2: `upper` and `lower` point at the first U byte of rows 2r and
// 2r + 1 (byte 1 for YUY2, byte 0 for UYVY); U and V alternate on every second
// byte, so one pass yields the U, V pairs. Each output is the floor of the mean
// of the two rows. Writes `width` bytes.
void packed422_rows_to_uv(const std::uint8_t* ZAV_RESTRICT upper,
                          const std::uint8_t* ZAV_RESTRICT lower, std::uint8_t* ZAV_RESTRICT uv,
                          std::size_t width);

// RGB24 (B, G, R per pixel): the luma rows of rows 2r (`upper`) and 2r + 1
// (`lower`) and their chroma row, each chroma value the floor of the mean of
// the four per-pixel values of its 2 x 2 block.
void rgb24_rows_to_nv12(const std::uint8_t* ZAV_RESTRICT upper,
                        const std::uint8_t* ZAV_RESTRICT lower, std::uint8_t* ZAV_RESTRICT y_upper,
                        std::uint8_t* ZAV_RESTRICT y_lower, std::uint8_t* ZAV_RESTRICT uv,
                        std::size_t width);
