// Every pixel row kernel of the conversion to NV12 and of the NV12 scaler
// (which also converts to RGB).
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
// The same interleave packs a YUY2 row (Y0 U Y1 V per pixel pair) from a
// luma row and the NV12 chroma row it shares with its neighbour.
void merge_uv_row(const std::uint8_t* ZAV_RESTRICT src_u, const std::uint8_t* ZAV_RESTRICT src_v,
                  std::uint8_t* ZAV_RESTRICT dst_uv, int width);

// The inverse of merge_uv_row; `width` counts pairs.
void split_uv_row(const std::uint8_t* ZAV_RESTRICT src_uv, std::uint8_t* ZAV_RESTRICT dst_u,
                  std::uint8_t* ZAV_RESTRICT dst_v, int width);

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

// Rows 2r and 2r + 1 in one call: the luma of each into dst_y and dst_y +
// dst_stride_y, and the chroma row of the pair. The faster versions load
// each source byte once for all three output rows. `width` even.
void yuy2_to_nv12_row_pair(const std::uint8_t* src_yuy2, std::ptrdiff_t src_stride_yuy2, std::uint8_t* dst_y,
                           std::ptrdiff_t dst_stride_y, std::uint8_t* dst_uv, int width);
void uyvy_to_nv12_row_pair(const std::uint8_t* src_uyvy, std::ptrdiff_t src_stride_uyvy, std::uint8_t* dst_y,
                           std::ptrdiff_t dst_stride_y, std::uint8_t* dst_uv, int width);

// ---- a decoded JPEG's full-range planes to studio-range NV12 ----------------------
//
// JPEG (JFIF) samples use the whole byte; NV12 between DirectShow filters is
// studio range, and apps show it with that contrast. Every sample of a
// decoded JPEG goes through one of these, rounded to nearest (255 is odd, so
// no value falls on a tie):
//   Y' = 16 + Y * 219 / 255            0..255 -> 16..235
//   C' = 128 + (C - 128) * 224 / 255   0..255 -> 16..240, 128 stays 128
// written as (Y * 219 + 16 * 255 + 127) / 255 and (C * 224 + 128 * 31 + 127)
// / 255. Chroma of a block is averaged first (the floor of the mean, as for
// every other source), then mapped.
constexpr std::uint8_t studio_luma(int y) {
    return static_cast<std::uint8_t>((y * 219 + 16 * 255 + 127) / 255);
}
constexpr std::uint8_t studio_chroma(int c) {
    return static_cast<std::uint8_t>((c * 224 + 128 * 31 + 127) / 255);
}

// studio_luma of every byte; `src_y` may be `dst_y` (the decoder maps luma
// rows in place in the frame).
void jpeg_y_to_studio_row(const std::uint8_t* src_y, std::uint8_t* dst_y, int width);

// 4:2:0: one U and one V row, mapped and interleaved. `width` counts pairs.
void jpeg_u_v_to_studio_uv_row(const std::uint8_t* ZAV_RESTRICT src_u, const std::uint8_t* ZAV_RESTRICT src_v,
                               std::uint8_t* ZAV_RESTRICT dst_uv, int width);

// 4:2:2: two chroma rows (U at src_u and src_u + stride_u, V likewise), each
// U and V the floor of the two rows' mean, mapped. `width` counts pairs.
void jpeg_i422_to_studio_uv_row(const std::uint8_t* src_u, std::ptrdiff_t stride_u, const std::uint8_t* src_v,
                                std::ptrdiff_t stride_v, std::uint8_t* ZAV_RESTRICT dst_uv, int width);

// 4:4:4: two full-size chroma rows, each U and V the floor of the mean of
// its 2 x 2 block, mapped. `width` counts pairs.
void jpeg_i444_to_studio_uv_row(const std::uint8_t* src_u, std::ptrdiff_t stride_u, const std::uint8_t* src_v,
                                std::ptrdiff_t stride_v, std::uint8_t* ZAV_RESTRICT dst_uv, int width);

// Any other sampling, upsampled by libjpeg-turbo to Y, Cb, Cr per pixel:
// rows 2r (at src) and 2r + 1 (at src + stride) to two studio luma rows and
// the chroma row of their 2 x 2 blocks (floor of the four values' mean,
// mapped). `width` even.
void jpeg_ycc_to_studio_nv12_row_pair(const std::uint8_t* src_ycc, std::ptrdiff_t src_stride_ycc, std::uint8_t* dst_y,
                                      std::ptrdiff_t dst_stride_y, std::uint8_t* dst_uv, int width);

// ---- RGB24 (B, G, R per pixel, top row first) to NV12, BT.601 studio range -----

void rgb24_to_y_row(const std::uint8_t* ZAV_RESTRICT src_rgb24, std::uint8_t* ZAV_RESTRICT dst_y, int width);

// The NV12 chroma row of rows 2r and 2r + 1: each U and V the floor of the
// mean of the four per-pixel values of its 2 x 2 block (the bytes full-size
// chroma planes averaged afterwards would give). Writes `width` bytes.
void rgb24_to_uv_row(const std::uint8_t* src_rgb24, std::ptrdiff_t src_stride_rgb24, std::uint8_t* ZAV_RESTRICT dst_uv,
                     int width);

// Rows 2r and 2r + 1 in one call: rgb24_to_y_row of each into dst_y and
// dst_y + dst_stride_y, and rgb24_to_uv_row of the pair. The faster versions
// read each source byte once for all three output rows. `width` even.
void rgb24_to_nv12_row_pair(const std::uint8_t* src_rgb24, std::ptrdiff_t src_stride_rgb24, std::uint8_t* dst_y,
                            std::ptrdiff_t dst_stride_y, std::uint8_t* dst_uv, int width);

// ---- NV12 to RGB (Windows DIB byte order), BT.601 studio range -------------------

// One row from a luma row and the NV12 chroma row it shares with its
// neighbour: pixel x takes src_y[x] and the pair at src_uv + 2 (x / 2), each
// pair used for its two pixels as it is (no interpolation). RGB24 writes B,
// G, R per pixel; RGB32 writes B, G, R, 255. Reads 2 ((width + 1) / 2)
// chroma bytes.
void nv12_to_rgb24_row(const std::uint8_t* ZAV_RESTRICT src_y, const std::uint8_t* ZAV_RESTRICT src_uv,
                       std::uint8_t* ZAV_RESTRICT dst_rgb24, int width);
void nv12_to_rgb32_row(const std::uint8_t* ZAV_RESTRICT src_y, const std::uint8_t* ZAV_RESTRICT src_uv,
                       std::uint8_t* ZAV_RESTRICT dst_rgb32, int width);

// Rows 2r and 2r + 1 in one call: the luma rows at src_y and src_y +
// src_stride_y, which share the chroma row at src_uv, to the rows at dst and
// dst + dst_stride (negative for bottom-up frames). The faster versions work
// out each pair's chroma terms once for both rows.
void nv12_to_rgb24_row_pair(const std::uint8_t* src_y, std::ptrdiff_t src_stride_y, const std::uint8_t* src_uv,
                            std::uint8_t* dst_rgb24, std::ptrdiff_t dst_stride_rgb24, int width);
void nv12_to_rgb32_row_pair(const std::uint8_t* src_y, std::ptrdiff_t src_stride_y, const std::uint8_t* src_uv,
                            std::uint8_t* dst_rgb32, std::ptrdiff_t dst_stride_rgb32, int width);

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

// ---- byte-shuffle gathers of the scaler (SSSE3 and up) ---------------------------
//
// A row of nearest-neighbour samples as blocks of 16 output bytes. Each block
// is put together from at most two 16-byte windows of source: output byte k
// of block b is byte shuffle0[16 b + k] of the window at src0 + offset0[b],
// or, where that index is 0x80 or more, byte shuffle1[16 b + k] of the window
// at src1 + offset1[b] (an index of 0x80 or more there too gives 0). Every
// block but the last covers output bytes [16 b, 16 b + 16); the last one ends
// at the end of the row, overlapping the one before when the width is not a
// multiple of 16, so a row needs at least 16 output bytes.
struct ShuffleBlocks {
    const std::int32_t* offset0;
    const std::int32_t* offset1;
    const std::uint8_t* shuffle0;
    const std::uint8_t* shuffle1;
};

// ---- the kernels the frame functions call ------------------------------------------

// Instruction-set levels, each including the ones before it. Plain is the
// reference C++ above (which GCC vectorises with SSE2 where it can).
enum class CpuLevel : std::int32_t { Plain = 0, Sse2 = 1, Ssse3 = 2, Avx2 = 3 };

// One kernel of each kind, all of one level. The shuffle gathers are null
// below SSSE3, where the scaler uses the column gathers instead.
struct RowKernels {
    void (*merge_uv_row)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, int) = ::merge_uv_row;
    void (*split_uv_row)(const std::uint8_t*, std::uint8_t*, std::uint8_t*, int) = ::split_uv_row;
    void (*yuy2_to_y_row)(const std::uint8_t*, std::uint8_t*, int) = ::yuy2_to_y_row;
    void (*uyvy_to_y_row)(const std::uint8_t*, std::uint8_t*, int) = ::uyvy_to_y_row;
    void (*yuy2_to_uv_row)(const std::uint8_t*, std::ptrdiff_t, std::uint8_t*, int) = ::yuy2_to_uv_row;
    void (*uyvy_to_uv_row)(const std::uint8_t*, std::ptrdiff_t, std::uint8_t*, int) = ::uyvy_to_uv_row;
    void (*yuy2_to_nv12_row_pair)(const std::uint8_t*, std::ptrdiff_t, std::uint8_t*, std::ptrdiff_t, std::uint8_t*,
                                  int) = ::yuy2_to_nv12_row_pair;
    void (*uyvy_to_nv12_row_pair)(const std::uint8_t*, std::ptrdiff_t, std::uint8_t*, std::ptrdiff_t, std::uint8_t*,
                                  int) = ::uyvy_to_nv12_row_pair;
    void (*rgb24_to_nv12_row_pair)(const std::uint8_t*, std::ptrdiff_t, std::uint8_t*, std::ptrdiff_t, std::uint8_t*,
                                   int) = ::rgb24_to_nv12_row_pair;
    void (*jpeg_y_to_studio_row)(const std::uint8_t*, std::uint8_t*, int) = ::jpeg_y_to_studio_row;
    void (*jpeg_u_v_to_studio_uv_row)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*,
                                      int) = ::jpeg_u_v_to_studio_uv_row;
    void (*jpeg_i422_to_studio_uv_row)(const std::uint8_t*, std::ptrdiff_t, const std::uint8_t*, std::ptrdiff_t,
                                       std::uint8_t*, int) = ::jpeg_i422_to_studio_uv_row;
    void (*jpeg_i444_to_studio_uv_row)(const std::uint8_t*, std::ptrdiff_t, const std::uint8_t*, std::ptrdiff_t,
                                       std::uint8_t*, int) = ::jpeg_i444_to_studio_uv_row;
    void (*nv12_to_rgb24_row)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, int) = ::nv12_to_rgb24_row;
    void (*nv12_to_rgb32_row)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, int) = ::nv12_to_rgb32_row;
    void (*nv12_to_rgb24_row_pair)(const std::uint8_t*, std::ptrdiff_t, const std::uint8_t*, std::uint8_t*,
                                   std::ptrdiff_t, int) = ::nv12_to_rgb24_row_pair;
    void (*nv12_to_rgb32_row_pair)(const std::uint8_t*, std::ptrdiff_t, const std::uint8_t*, std::uint8_t*,
                                   std::ptrdiff_t, int) = ::nv12_to_rgb32_row_pair;
    // Output bytes from the window at src + offset0[b] only (every block's
    // bytes within 16 source bytes); `width` counts output bytes.
    void (*scale_shuffle_narrow_row)(const std::uint8_t* src, const ShuffleBlocks& blocks, std::uint8_t* dst,
                                     int width) = nullptr;
    // Both windows; `width` counts output bytes.
    void (*scale_shuffle_row)(const std::uint8_t* src0, const std::uint8_t* src1, const ShuffleBlocks& blocks,
                              std::uint8_t* dst, int width) = nullptr;
    // Both windows of one source; the first 8 bytes of each block go to
    // dst_u, the last 8 to dst_v. `width` counts pairs, blocks 8 pairs each.
    void (*scale_shuffle_to_u_v_row)(const std::uint8_t* src, const ShuffleBlocks& blocks, std::uint8_t* dst_u,
                                     std::uint8_t* dst_v, int width) = nullptr;
};

// The highest level this CPU and its operating system run, found once with
// cpuid (and xgetbv for the AVX register state).
CpuLevel cpu_level();

const char* cpu_level_name(CpuLevel level);

// The kernels of one level, for comparing levels; a level above cpu_level()
// gives cpu_level()'s.
const RowKernels& row_kernels_at(CpuLevel level);

// The kernels the frame functions use: cpu_level()'s unless a test chose
// another. Safe from any thread.
const RowKernels& row_kernels();

// For tests: makes the frame functions use `level`'s kernels. Refuses (and
// changes nothing) a level above cpu_level().
bool use_row_kernels(CpuLevel level);

// Each overwrites the kernels it has faster versions of (x86-64 only).
void add_sse2_row_kernels(RowKernels& kernels);
void add_ssse3_row_kernels(RowKernels& kernels);
void add_avx2_row_kernels(RowKernels& kernels);
