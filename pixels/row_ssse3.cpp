// SSSE3 row kernels: RGB24 to NV12 and the scaler's byte-shuffle gathers,
// both built on pshufb. Built with -mssse3 and called only when the CPU has
// it; like row_sse2.cpp it includes nothing with inline functions but the
// intrinsics.
#include <tmmintrin.h>

#include "pixels/row_kernels.h"

namespace {

inline __m128i load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void store(std::uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

inline void store_low(std::uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// ---- RGB24 ---------------------------------------------------------------------
//
// The exact arithmetic of the plain kernels (row_common.cpp), in 16-bit
// lanes. Four pixels' B, G, R are spread to B G R 0 per 32 bits; pmaddubsw
// then gives per pixel the two sums (cB B + cG G) and (cR R), and phaddw
// adds them. No lane can overflow:
// - U and V: pixels unsigned, coefficients signed (they fit a signed byte);
//   every partial and full sum lies within +-112 * 255 = +-28560, and the
//   per-pixel value floor((S + 128) / 256) is an arithmetic shift.
// - Y: 129 does not fit a signed byte, so the roles swap: coefficients
//   unsigned, pixels signed as p - 128 (xor 0x80). The partial sums lie
//   within +-154 * 128, and S' = 66 (R-128) + 129 (G-128) + 25 (B-128) is
//   the true sum less 220 * 128. Y = (S' + 220 * 128 + 128 + 16 * 256) >> 8,
//   whose dividend 4224..60324 fits an unsigned 16-bit lane: a logical shift.
// - The 2 x 2 chroma mean: four per-pixel values a = floor((S + 128) / 256)
//   sum to -448..448; (sum + 4 * 128) >> 2 is the floor of the mean of the
//   four bytes a + 128.

// Bytes 0..11 (or 4..15) of a load as four B G R 0 pixels.
inline __m128i pixels_from_low(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128));
}

inline __m128i pixels_from_high(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_setr_epi8(4, 5, 6, -128, 7, 8, 9, -128, 10, 11, 12, -128, 13, 14, 15, -128));
}

// Pixels 0..7 and 8..15 of 16 RGB24 pixels (48 bytes, read exactly).
struct Pixels16 {
    __m128i p0_3, p4_7, p8_11, p12_15;
};

inline Pixels16 load_pixels(const std::uint8_t* src) {
    return {pixels_from_low(load(src)), pixels_from_high(load(src + 8)), pixels_from_low(load(src + 24)),
            pixels_from_high(load(src + 32))};
}

// The dot product of 8 pixels with unsigned pixels and signed coefficients.
inline __m128i dot8(__m128i a, __m128i b, __m128i coefficients) {
    return _mm_hadd_epi16(_mm_maddubs_epi16(a, coefficients), _mm_maddubs_epi16(b, coefficients));
}

// floor((S + 128) / 256) per pixel: the value less its offset of 128.
inline __m128i chroma8(__m128i a, __m128i b, __m128i coefficients) {
    return _mm_srai_epi16(_mm_add_epi16(dot8(a, b, coefficients), _mm_set1_epi16(128)), 8);
}

inline __m128i luma8(__m128i a, __m128i b) {
    const __m128i coefficients = _mm_setr_epi8(25, -127, 66, 0, 25, -127, 66, 0, 25, -127, 66, 0, 25, -127, 66, 0);
    const __m128i flip = _mm_set1_epi8(-128);
    // maddubs takes its first operand unsigned: 129 is byte 0x81 (written
    // -127 above); the pixels, less 128, are the signed operand.
    const __m128i sums = _mm_hadd_epi16(_mm_maddubs_epi16(coefficients, _mm_xor_si128(a, flip)),
                                        _mm_maddubs_epi16(coefficients, _mm_xor_si128(b, flip)));
    return _mm_srli_epi16(_mm_add_epi16(sums, _mm_set1_epi16(220 * 128 + 128 + 16 * 256)), 8);
}

void rgb24_to_y_row_ssse3(const std::uint8_t* src_rgb24, std::uint8_t* dst_y, int width) {
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const Pixels16 p = load_pixels(src_rgb24 + 3 * x);
        store(dst_y + x, _mm_packus_epi16(luma8(p.p0_3, p.p4_7), luma8(p.p8_11, p.p12_15)));
    }
    rgb24_to_y_row(src_rgb24 + 3 * x, dst_y + x, width - x);
}

void rgb24_to_uv_row_ssse3(const std::uint8_t* src_rgb24, std::ptrdiff_t stride, std::uint8_t* dst_uv, int width) {
    const __m128i cu = _mm_setr_epi8(112, -74, -38, 0, 112, -74, -38, 0, 112, -74, -38, 0, 112, -74, -38, 0);
    const __m128i cv = _mm_setr_epi8(-18, -94, 112, 0, -18, -94, 112, 0, -18, -94, 112, 0, -18, -94, 112, 0);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const Pixels16 a = load_pixels(src_rgb24 + 3 * x);
        const Pixels16 b = load_pixels(src_rgb24 + stride + 3 * x);
        // Column sums of the two rows, pixels 0..7 and 8..15.
        const __m128i u0 = _mm_add_epi16(chroma8(a.p0_3, a.p4_7, cu), chroma8(b.p0_3, b.p4_7, cu));
        const __m128i u1 = _mm_add_epi16(chroma8(a.p8_11, a.p12_15, cu), chroma8(b.p8_11, b.p12_15, cu));
        const __m128i v0 = _mm_add_epi16(chroma8(a.p0_3, a.p4_7, cv), chroma8(b.p0_3, b.p4_7, cv));
        const __m128i v1 = _mm_add_epi16(chroma8(a.p8_11, a.p12_15, cv), chroma8(b.p8_11, b.p12_15, cv));
        const __m128i offset = _mm_set1_epi16(4 * 128);
        const __m128i u = _mm_srai_epi16(_mm_add_epi16(_mm_hadd_epi16(u0, u1), offset), 2);
        const __m128i v = _mm_srai_epi16(_mm_add_epi16(_mm_hadd_epi16(v0, v1), offset), 2);
        store(dst_uv + x, _mm_packus_epi16(_mm_unpacklo_epi16(u, v), _mm_unpackhi_epi16(u, v)));
    }
    rgb24_to_uv_row(src_rgb24 + 3 * x, stride, dst_uv + x, width - x);
}

// ---- the scaler's shuffle gathers ------------------------------------------------

inline __m128i window0(const std::uint8_t* src, ShuffleBlocks t, int b) {
    return _mm_shuffle_epi8(load(src + t.offset0[b]), load(t.shuffle0 + 16 * b));
}

inline __m128i both_windows(const std::uint8_t* src0, const std::uint8_t* src1, ShuffleBlocks t, int b) {
    return _mm_or_si128(window0(src0, t, b), _mm_shuffle_epi8(load(src1 + t.offset1[b]), load(t.shuffle1 + 16 * b)));
}

// Blocks of `unit` output units (16 bytes, or 8 pairs) until the last, which
// ends at the end of the row.
inline int last_start(int width, int unit) {
    return width - unit;
}

void scale_shuffle_narrow_row_ssse3(const std::uint8_t* src, const ShuffleBlocks& blocks, std::uint8_t* dst,
                                    int width) {
    const ShuffleBlocks t = blocks;  // in registers: the stores cannot change it
    const int last = (width - 1) / 16;
    for (int b = 0; b < last; ++b) {
        store(dst + 16 * b, window0(src, t, b));
    }
    store(dst + last_start(width, 16), window0(src, t, last));
}

void scale_shuffle_row_ssse3(const std::uint8_t* src0, const std::uint8_t* src1, const ShuffleBlocks& blocks,
                             std::uint8_t* dst, int width) {
    const ShuffleBlocks t = blocks;
    const int last = (width - 1) / 16;
    for (int b = 0; b < last; ++b) {
        store(dst + 16 * b, both_windows(src0, src1, t, b));
    }
    store(dst + last_start(width, 16), both_windows(src0, src1, t, last));
}

void scale_shuffle_to_u_v_row_ssse3(const std::uint8_t* src, const ShuffleBlocks& blocks, std::uint8_t* dst_u,
                                    std::uint8_t* dst_v, int width) {
    const ShuffleBlocks t = blocks;
    const int last = (width - 1) / 8;
    for (int b = 0; b <= last; ++b) {
        const int at = b < last ? 8 * b : last_start(width, 8);
        const __m128i uv = both_windows(src, src, t, b);
        store_low(dst_u + at, uv);
        store_low(dst_v + at, _mm_unpackhi_epi64(uv, uv));
    }
}

}  // namespace

void add_ssse3_row_kernels(RowKernels& k) {
    k.rgb24_to_y_row = rgb24_to_y_row_ssse3;
    k.rgb24_to_uv_row = rgb24_to_uv_row_ssse3;
    k.scale_shuffle_narrow_row = scale_shuffle_narrow_row_ssse3;
    k.scale_shuffle_row = scale_shuffle_row_ssse3;
    k.scale_shuffle_to_u_v_row = scale_shuffle_to_u_v_row_ssse3;
}
