// Every pixel row kernel of the conversion to NV12 and of the NV12 scaler.
// One naming scheme: <source>_to_<destination>_row for conversions,
// merge/split for interleaving, scale_*_row for the scaler's column gathers;
// sources come before destinations, then the width. A kernel that reads two
// rows takes the first and the stride to the second.
//
// Each kernel does one row (or the chroma row of one pair of rows) and
// trusts its arguments: the frame functions check pointers and sizes once
// per frame. These plain C++ kernels are the reference the tests trust, and
// they run on every x86-64. Portable: no Windows headers.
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

// ---- interleaving -----------------------------------------------------------

// dst_uv[2i] = src_u[i], dst_uv[2i + 1] = src_v[i]; `width` counts pairs.
void merge_uv_row(const std::uint8_t* ZAV_RESTRICT src_u, const std::uint8_t* ZAV_RESTRICT src_v,
                  std::uint8_t* ZAV_RESTRICT dst_uv, int width);

// The inverse of merge_uv_row; `width` counts pairs.
void split_uv_row(const std::uint8_t* ZAV_RESTRICT src_uv, std::uint8_t* ZAV_RESTRICT dst_u,
                  std::uint8_t* ZAV_RESTRICT dst_v, int width);

// One YUY2 row (Y0 U Y1 V per pixel pair) from a luma row and the NV12 chroma
// row it shares with its neighbour: the two rows' bytes taken in turn.
void nv12_to_yuy2_row(const std::uint8_t* ZAV_RESTRICT src_y, const std::uint8_t* ZAV_RESTRICT src_uv,
                      std::uint8_t* ZAV_RESTRICT dst_yuy2, int width);

// ---- packed 4:2:2 (YUY2 is Y0 U Y1 V, UYVY is U Y0 V Y1) to NV12 ---------------

// The luma bytes of one row.
void yuy2_to_y_row(const std::uint8_t* ZAV_RESTRICT src_yuy2, std::uint8_t* ZAV_RESTRICT dst_y, int width);
void uyvy_to_y_row(const std::uint8_t* ZAV_RESTRICT src_uyvy, std::uint8_t* ZAV_RESTRICT dst_y, int width);

// The NV12 chroma row of rows 2r (at src) and 2r + 1 (at src + stride): each
// U and V the floor of the mean of the two rows' values. Writes `width` bytes.
void yuy2_to_uv_row(const std::uint8_t* src_yuy2, std::ptrdiff_t src_stride_yuy2, std::uint8_t* ZAV_RESTRICT dst_uv,
                    int width);
void uyvy_to_uv_row(const std::uint8_t* src_uyvy, std::ptrdiff_t src_stride_uyvy, std::uint8_t* ZAV_RESTRICT dst_uv,
                    int width);

// ---- RGB24 (B, G, R per pixel, top row first) to NV12, BT.601 studio range -----

void rgb24_to_y_row(const std::uint8_t* ZAV_RESTRICT src_rgb24, std::uint8_t* ZAV_RESTRICT dst_y, int width);

// The NV12 chroma row of rows 2r and 2r + 1: each U and V the floor of the
// mean of the four per-pixel values of its 2 x 2 block (the bytes full-size
// chroma planes averaged afterwards would give). Writes `width` bytes.
void rgb24_to_uv_row(const std::uint8_t* src_rgb24, std::ptrdiff_t src_stride_rgb24,
                     std::uint8_t* ZAV_RESTRICT dst_uv, int width);

// ---- nearest-neighbour column gathers of the scaler ---------------------------

// dst[i] = src[columns[i]].
void scale_cols_row(const std::uint8_t* ZAV_RESTRICT src, std::uint8_t* ZAV_RESTRICT dst,
                    const std::int32_t* ZAV_RESTRICT columns, int width);

// Pair t of dst_uv takes the two bytes at src_uv + pair_offsets[t]: U and V
// stay together because every offset is even. `width` counts pairs.
void scale_uv_cols_row(const std::uint8_t* ZAV_RESTRICT src_uv, std::uint8_t* ZAV_RESTRICT dst_uv,
                       const std::int32_t* ZAV_RESTRICT pair_offsets, int width);

// As scale_uv_cols_row, with U and V going to their own planes.
void scale_uv_cols_to_u_v_row(const std::uint8_t* ZAV_RESTRICT src_uv, std::uint8_t* ZAV_RESTRICT dst_u,
                              std::uint8_t* ZAV_RESTRICT dst_v, const std::int32_t* ZAV_RESTRICT pair_offsets,
                              int width);
