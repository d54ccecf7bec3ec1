// The plain row kernels: the reference every faster kernel is compared with,
// byte for byte. Plain loops over bytes with no aliasing; GCC vectorises most
// of them at -O3.
#include "pixels/row_kernels.h"

#include <cstring>

namespace {

// ---- BT.601, studio range, in 8-bit fixed point ----------------------------------
//
// With Kr = 0.299, Kb = 0.114 and Kg = 1 - Kr - Kb = 0.587, and R, G, B in
// 0..255:
//   Y = 16  + 219/255 * (Kr R + Kg G + Kb B)                  (16..235)
//   U = 128 + 224/255 * 0.5 * (B - Y') / (1 - Kb)              (16..240)
//   V = 128 + 224/255 * 0.5 * (R - Y') / (1 - Kr)              (16..240)
// where Y' = Kr R + Kg G + Kb B. Each coefficient is scaled by 256 and
// rounded to the nearest integer:
//   Y: 219/255 * 256 * (0.299, 0.587, 0.114)  = (65.74, 129.06, 25.06)  -> (66, 129, 25)
//   U: 224/255 * 128 / 0.886 * (0.299, 0.587) = (37.95, 74.49)          -> (-38, -74),
//      B: 224/255 * 128                        = 112.44                  -> 112
//   V: 224/255 * 128 / 0.701 * (0.587, 0.114) = (94.15, 18.29)          -> (-94, -18),
//      R: 112.44                                                         -> 112
// The U and V rows sum to zero, so grey stays exactly 128. The sum plus 128
// is shifted right by 8, which rounds the division by 256 to nearest (ties
// up); ">>" of a negative int is an arithmetic shift (guaranteed since
// C++20), the floor the formula asks for. The offset is added after the
// shift. Every result already lies in 16..235 or 16..240, so the clamp never
// changes one; it stays as the statement of the byte range.
constexpr int kYR = 66, kYG = 129, kYB = 25;
constexpr int kUR = -38, kUG = -74, kUB = 112;
constexpr int kVR = 112, kVG = -94, kVB = -18;

inline int clamp_byte(int value) {
    return value < 0 ? 0 : (value > 255 ? 255 : value);
}

inline int rgb_to_y(int r, int g, int b) {
    return clamp_byte(((kYR * r + kYG * g + kYB * b + 128) >> 8) + 16);
}

inline int rgb_to_u(int r, int g, int b) {
    return clamp_byte(((kUR * r + kUG * g + kUB * b + 128) >> 8) + 128);
}

inline int rgb_to_v(int r, int g, int b) {
    return clamp_byte(((kVR * r + kVG * g + kVB * b + 128) >> 8) + 128);
}

// ---- and back: NV12 to RGB, the inverse of the above, in 6-bit fixed point ----
//
//   R = 255/219 (Y - 16)                              + 255/224 * 2 (1 - Kr) (V - 128)
//   B = 255/219 (Y - 16) + 255/224 * 2 (1 - Kb) (U - 128)
//   G = (Y' - Kr R - Kb B) / Kg, that is
//     = 255/219 (Y - 16) - 255/224 * 2 (1 - Kb) Kb / Kg (U - 128)
//                        - 255/224 * 2 (1 - Kr) Kr / Kg (V - 128)
// Scaled by 64 and rounded: luma 74.52 (kept finer, as (Y * 19077) >> 8,
// since white must reach 255 exactly: 219 * 74.52 = 255 * 64), B from U
// 129.10 -> 129, R from V 102.15 -> 102, G from U 25.07 -> 25, G from V
// 52.03 -> 52. The constant of each channel gathers the -16 and -128
// offsets (16 * 19077 / 256 = 1192) and the +32 that makes the final
// shift by 6 round to nearest. Every result lies within 1 of the exact
// formula rounded, black and white and every grey exactly; a value past
// 0..255 is clamped.
//
// The sums are chosen to fit the faster kernels' 16-bit lanes: the luma term
// is at most 19002 (a pmulhuw of Y in the high byte by 19077), each chroma
// term with its constant lies within -17672..15223, so a signed saturating
// add is exact up to 32767 and anything it saturates is above 255 anyway.
constexpr int kLumaScale = 19077;  // 255/219 * 64 * 256
constexpr int kBU = 129, kGU = 25, kGV = 52, kRV = 102;
constexpr int kBConstant = 1192 + 128 * kBU - 32;           // subtracted
constexpr int kGConstant = -1192 + 128 * (kGU + kGV) + 32;  // added
constexpr int kRConstant = 1192 + 128 * kRV - 32;           // subtracted

inline std::uint8_t channel(int sixty_fourths) {
    return static_cast<std::uint8_t>(clamp_byte(sixty_fourths >> 6));
}

// Writes B, G, R of one pixel.
inline void yuv_to_bgr(int y, int u, int v, std::uint8_t* bgr) {
    const int luma = (y * kLumaScale) >> 8;
    bgr[0] = channel(luma + kBU * u - kBConstant);
    bgr[1] = channel(luma + kGConstant - kGU * u - kGV * v);
    bgr[2] = channel(luma + kRV * v - kRConstant);
}

template <int BytesPerPixel>
inline void nv12_to_bgr_row(const std::uint8_t* ZAV_RESTRICT src_y, const std::uint8_t* ZAV_RESTRICT src_uv,
                            std::uint8_t* ZAV_RESTRICT dst, int width) {
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* pair = src_uv + 2 * (x / 2);
        std::uint8_t* out = dst + BytesPerPixel * static_cast<std::ptrdiff_t>(x);  // past 2^31 bytes in a wide row
        yuv_to_bgr(src_y[x], pair[0], pair[1], out);
        if (BytesPerPixel == 4) {
            out[3] = 255;
        }
    }
}

// Luma at byte 0 of each pixel's two bytes, chroma at byte 1 (YUY2), or the
// other way round (UYVY).
inline void packed422_to_y_row(const std::uint8_t* ZAV_RESTRICT src_luma, std::uint8_t* ZAV_RESTRICT dst_y, int width) {
    for (int x = 0; x < width; ++x) {
        dst_y[x] = src_luma[2 * x];
    }
}

inline void packed422_to_uv_row(const std::uint8_t* upper_chroma, std::ptrdiff_t stride,
                                std::uint8_t* ZAV_RESTRICT dst_uv, int width) {
    const std::uint8_t* lower_chroma = upper_chroma + stride;
    for (int i = 0; i < width; ++i) {
        dst_uv[i] = static_cast<std::uint8_t>((upper_chroma[2 * i] + lower_chroma[2 * i]) >> 1);
    }
}

// The floor of the mean of each block of `Across` columns by two rows, of U
// and of V (one column for 4:2:2 chroma rows, two for 4:4:4), in studio
// range as NV12 pairs.
template <int Across>
void jpeg_blocks_to_studio_uv_row(const std::uint8_t* src_u, std::ptrdiff_t stride_u, const std::uint8_t* src_v,
                                  std::ptrdiff_t stride_v, std::uint8_t* ZAV_RESTRICT dst_uv, int width) {
    const std::uint8_t* ZAV_RESTRICT u0 = src_u;
    const std::uint8_t* ZAV_RESTRICT u1 = src_u + stride_u;
    const std::uint8_t* ZAV_RESTRICT v0 = src_v;
    const std::uint8_t* ZAV_RESTRICT v1 = src_v + stride_v;
    for (int i = 0; i < width; ++i) {
        int u = 0;
        int v = 0;
        for (int k = 0; k < Across; ++k) {
            u += u0[Across * i + k] + u1[Across * i + k];
            v += v0[Across * i + k] + v1[Across * i + k];
        }
        dst_uv[2 * i] = studio_chroma(u / (2 * Across));
        dst_uv[2 * i + 1] = studio_chroma(v / (2 * Across));
    }
}

}  // namespace

void merge_uv_row(const std::uint8_t* ZAV_RESTRICT src_u, const std::uint8_t* ZAV_RESTRICT src_v,
                  std::uint8_t* ZAV_RESTRICT dst_uv, int width) {
    for (int i = 0; i < width; ++i) {
        dst_uv[2 * i] = src_u[i];
        dst_uv[2 * i + 1] = src_v[i];
    }
}

void split_uv_row(const std::uint8_t* ZAV_RESTRICT src_uv, std::uint8_t* ZAV_RESTRICT dst_u,
                  std::uint8_t* ZAV_RESTRICT dst_v, int width) {
    for (int i = 0; i < width; ++i) {
        dst_u[i] = src_uv[2 * i];
        dst_v[i] = src_uv[2 * i + 1];
    }
}

void yuy2_to_nv12_row_pair(const std::uint8_t* src_yuy2, std::ptrdiff_t src_stride_yuy2, std::uint8_t* dst_y,
                           std::ptrdiff_t dst_stride_y, std::uint8_t* dst_uv, int width) {
    yuy2_to_y_row(src_yuy2, dst_y, width);
    yuy2_to_y_row(src_yuy2 + src_stride_yuy2, dst_y + dst_stride_y, width);
    yuy2_to_uv_row(src_yuy2, src_stride_yuy2, dst_uv, width);
}

void uyvy_to_nv12_row_pair(const std::uint8_t* src_uyvy, std::ptrdiff_t src_stride_uyvy, std::uint8_t* dst_y,
                           std::ptrdiff_t dst_stride_y, std::uint8_t* dst_uv, int width) {
    uyvy_to_y_row(src_uyvy, dst_y, width);
    uyvy_to_y_row(src_uyvy + src_stride_uyvy, dst_y + dst_stride_y, width);
    uyvy_to_uv_row(src_uyvy, src_stride_uyvy, dst_uv, width);
}

void jpeg_y_to_studio_row(const std::uint8_t* src_y, std::uint8_t* dst_y, int width) {
    for (int x = 0; x < width; ++x) {
        dst_y[x] = studio_luma(src_y[x]);
    }
}

void jpeg_u_v_to_studio_uv_row(const std::uint8_t* ZAV_RESTRICT src_u, const std::uint8_t* ZAV_RESTRICT src_v,
                               std::uint8_t* ZAV_RESTRICT dst_uv, int width) {
    for (int i = 0; i < width; ++i) {
        dst_uv[2 * i] = studio_chroma(src_u[i]);
        dst_uv[2 * i + 1] = studio_chroma(src_v[i]);
    }
}

void jpeg_i422_to_studio_uv_row(const std::uint8_t* src_u, std::ptrdiff_t stride_u, const std::uint8_t* src_v,
                                std::ptrdiff_t stride_v, std::uint8_t* ZAV_RESTRICT dst_uv, int width) {
    jpeg_blocks_to_studio_uv_row<1>(src_u, stride_u, src_v, stride_v, dst_uv, width);
}

void jpeg_i444_to_studio_uv_row(const std::uint8_t* src_u, std::ptrdiff_t stride_u, const std::uint8_t* src_v,
                                std::ptrdiff_t stride_v, std::uint8_t* ZAV_RESTRICT dst_uv, int width) {
    jpeg_blocks_to_studio_uv_row<2>(src_u, stride_u, src_v, stride_v, dst_uv, width);
}

namespace {

// studio_luma and studio_chroma of every byte, for the pixel-interleaved
// rows of the upsampling path, which no vector kernel takes apart.
struct StudioTables {
    std::uint8_t luma[256];
    std::uint8_t chroma[1024];  // of the sum of a block's four values: the floor of their mean, mapped
};

constexpr StudioTables make_studio_tables() {
    StudioTables t{};
    for (int v = 0; v < 256; ++v) t.luma[v] = studio_luma(v);
    for (int sum = 0; sum < 1024; ++sum) t.chroma[sum] = studio_chroma(sum >> 2);
    return t;
}

constexpr StudioTables kStudioTables = make_studio_tables();

}  // namespace

void jpeg_ycc_to_studio_nv12_row_pair(const std::uint8_t* src_ycc, std::ptrdiff_t src_stride_ycc, std::uint8_t* dst_y,
                                      std::ptrdiff_t dst_stride_y, std::uint8_t* dst_uv, int width) {
    const std::uint8_t* ZAV_RESTRICT upper = src_ycc;
    const std::uint8_t* ZAV_RESTRICT lower = src_ycc + src_stride_ycc;
    std::uint8_t* ZAV_RESTRICT y0 = dst_y;
    std::uint8_t* ZAV_RESTRICT y1 = dst_y + dst_stride_y;
    std::uint8_t* ZAV_RESTRICT uv = dst_uv;
    for (int x = 0; x + 1 < width; x += 2) {
        const std::uint8_t* a = upper + 3 * x;
        const std::uint8_t* b = lower + 3 * x;
        y0[x] = kStudioTables.luma[a[0]];
        y0[x + 1] = kStudioTables.luma[a[3]];
        y1[x] = kStudioTables.luma[b[0]];
        y1[x + 1] = kStudioTables.luma[b[3]];
        uv[x] = kStudioTables.chroma[a[1] + a[4] + b[1] + b[4]];
        uv[x + 1] = kStudioTables.chroma[a[2] + a[5] + b[2] + b[5]];
    }
}

void yuy2_to_y_row(const std::uint8_t* ZAV_RESTRICT src_yuy2, std::uint8_t* ZAV_RESTRICT dst_y, int width) {
    packed422_to_y_row(src_yuy2, dst_y, width);
}

void uyvy_to_y_row(const std::uint8_t* ZAV_RESTRICT src_uyvy, std::uint8_t* ZAV_RESTRICT dst_y, int width) {
    packed422_to_y_row(src_uyvy + 1, dst_y, width);
}

void yuy2_to_uv_row(const std::uint8_t* src_yuy2, std::ptrdiff_t src_stride_yuy2, std::uint8_t* ZAV_RESTRICT dst_uv,
                    int width) {
    packed422_to_uv_row(src_yuy2 + 1, src_stride_yuy2, dst_uv, width);
}

void uyvy_to_uv_row(const std::uint8_t* src_uyvy, std::ptrdiff_t src_stride_uyvy, std::uint8_t* ZAV_RESTRICT dst_uv,
                    int width) {
    packed422_to_uv_row(src_uyvy, src_stride_uyvy, dst_uv, width);
}

void rgb24_to_y_row(const std::uint8_t* ZAV_RESTRICT src_rgb24, std::uint8_t* ZAV_RESTRICT dst_y, int width) {
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* bgr = src_rgb24 + 3 * x;
        dst_y[x] = static_cast<std::uint8_t>(rgb_to_y(bgr[2], bgr[1], bgr[0]));
    }
}

void rgb24_to_uv_row(const std::uint8_t* src_rgb24, std::ptrdiff_t src_stride_rgb24, std::uint8_t* ZAV_RESTRICT dst_uv,
                     int width) {
    for (int x = 0; x < width; x += 2) {
        const std::uint8_t* upper = src_rgb24 + 3 * x;
        const std::uint8_t* lower = upper + src_stride_rgb24;
        const std::uint8_t* block[4] = {upper, upper + 3, lower, lower + 3};
        int u = 0;
        int v = 0;
        for (const std::uint8_t* bgr : block) {
            u += rgb_to_u(bgr[2], bgr[1], bgr[0]);
            v += rgb_to_v(bgr[2], bgr[1], bgr[0]);
        }
        dst_uv[x] = static_cast<std::uint8_t>(u >> 2);
        dst_uv[x + 1] = static_cast<std::uint8_t>(v >> 2);
    }
}

void rgb24_to_nv12_row_pair(const std::uint8_t* src_rgb24, std::ptrdiff_t src_stride_rgb24, std::uint8_t* dst_y,
                            std::ptrdiff_t dst_stride_y, std::uint8_t* dst_uv, int width) {
    rgb24_to_y_row(src_rgb24, dst_y, width);
    rgb24_to_y_row(src_rgb24 + src_stride_rgb24, dst_y + dst_stride_y, width);
    rgb24_to_uv_row(src_rgb24, src_stride_rgb24, dst_uv, width);
}

void nv12_to_rgb24_row(const std::uint8_t* ZAV_RESTRICT src_y, const std::uint8_t* ZAV_RESTRICT src_uv,
                       std::uint8_t* ZAV_RESTRICT dst_rgb24, int width) {
    nv12_to_bgr_row<3>(src_y, src_uv, dst_rgb24, width);
}

void nv12_to_rgb32_row(const std::uint8_t* ZAV_RESTRICT src_y, const std::uint8_t* ZAV_RESTRICT src_uv,
                       std::uint8_t* ZAV_RESTRICT dst_rgb32, int width) {
    nv12_to_bgr_row<4>(src_y, src_uv, dst_rgb32, width);
}

void nv12_to_rgb24_row_pair(const std::uint8_t* src_y, std::ptrdiff_t src_stride_y, const std::uint8_t* src_uv,
                            std::uint8_t* dst_rgb24, std::ptrdiff_t dst_stride_rgb24, int width) {
    nv12_to_rgb24_row(src_y, src_uv, dst_rgb24, width);
    nv12_to_rgb24_row(src_y + src_stride_y, src_uv, dst_rgb24 + dst_stride_rgb24, width);
}

void nv12_to_rgb32_row_pair(const std::uint8_t* src_y, std::ptrdiff_t src_stride_y, const std::uint8_t* src_uv,
                            std::uint8_t* dst_rgb32, std::ptrdiff_t dst_stride_rgb32, int width) {
    nv12_to_rgb32_row(src_y, src_uv, dst_rgb32, width);
    nv12_to_rgb32_row(src_y + src_stride_y, src_uv, dst_rgb32 + dst_stride_rgb32, width);
}

void scale_cols_row(const std::uint8_t* ZAV_RESTRICT src, std::uint8_t* ZAV_RESTRICT dst,
                    const std::int32_t* ZAV_RESTRICT columns, int width) {
    for (int i = 0; i < width; ++i) {
        dst[i] = src[columns[i]];
    }
}

void scale_uv_cols_row(const std::uint8_t* ZAV_RESTRICT src_uv, std::uint8_t* ZAV_RESTRICT dst_uv,
                       const std::int32_t* ZAV_RESTRICT pair_offsets, int width) {
    for (int t = 0; t < width; ++t) {
        std::memcpy(dst_uv + 2 * t, src_uv + pair_offsets[t], 2);
    }
}

void scale_uv_cols_to_u_v_row(const std::uint8_t* ZAV_RESTRICT src_uv, std::uint8_t* ZAV_RESTRICT dst_u,
                              std::uint8_t* ZAV_RESTRICT dst_v, const std::int32_t* ZAV_RESTRICT pair_offsets,
                              int width) {
    for (int t = 0; t < width; ++t) {
        const std::uint8_t* pair = src_uv + pair_offsets[t];
        dst_u[t] = pair[0];
        dst_v[t] = pair[1];
    }
}
