// AVX2 row kernels: the SSE2 ones (row_x86_bytes.h) and the RGB24 ones of
// SSSE3 on 32-byte vectors; the scaler's shuffle gathers stay SSSE3, bound by
// loads rather than by width. Built with -mavx2 and called only when the CPU
// and the operating system have it; like row_sse2.cpp it includes nothing
// with inline functions but the intrinsics. Most AVX2 byte instructions work
// within each 128-bit half, so results packed from two vectors come out with
// their middle quarters swapped; permute4x64 with 0xd8 puts them back.
#include <immintrin.h>

#include "pixels/row_x86_bytes.h"

namespace {

inline __m128i load128(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// 16 bytes at `low` in the low half, 16 at `high` in the high half.
inline __m256i load2x128(const std::uint8_t* low, const std::uint8_t* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load128(low)), load128(high), 1);
}

inline void store128(std::uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

inline __m256i in_order(__m256i packed) {
    return _mm256_permute4x64_epi64(packed, 0xd8);
}

struct Avx2 {
    static constexpr int kBytes = 32;

    static __m256i load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

    static void store(std::uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

    static __m256i even(__m256i v) { return _mm256_and_si256(v, _mm256_set1_epi16(0x00ff)); }

    static __m256i odd(__m256i v) { return _mm256_srli_epi16(v, 8); }

    static __m256i pack(__m256i a, __m256i b) { return in_order(_mm256_packus_epi16(a, b)); }

    static __m256i even_mean(__m256i a, __m256i b) { return _mm256_srli_epi16(_mm256_add_epi16(even(a), even(b)), 1); }

    // As in row_sse2.cpp: the high bytes averaged in place by pavgw.
    static __m256i odd_mean(__m256i a, __m256i b) {
        const __m256i high = _mm256_set1_epi16(static_cast<short>(0xff00));
        return odd(_mm256_avg_epu16(_mm256_and_si256(a, high), _mm256_and_si256(b, high)));
    }

    // unpacklo gives the pairs of bytes 0..7 | 16..23, unpackhi 8..15 |
    // 24..31: stored by halves, they land in order without a shuffle across
    // the halves (which measured slower than the extra stores).
    static void interleave(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* dst) {
        const __m256i x = load(a);
        const __m256i y = load(b);
        const __m256i low = _mm256_unpacklo_epi8(x, y);
        const __m256i high = _mm256_unpackhi_epi8(x, y);
        store128(dst, _mm256_castsi256_si128(low));
        store128(dst + 16, _mm256_castsi256_si128(high));
        store128(dst + 32, _mm256_extracti128_si256(low, 1));
        store128(dst + 48, _mm256_extracti128_si256(high, 1));
    }
};

// ---- RGB24: the arithmetic of row_ssse3.cpp, whose comment shows it exact ----------

inline __m256i repeat4(char b, char g, char r) {
    return _mm256_setr_epi8(b, g, r, 0, b, g, r, 0, b, g, r, 0, b, g, r, 0, b, g, r, 0, b, g, r, 0, b, g, r, 0, b, g, r,
                            0);
}

// 16 pixels (48 bytes, read exactly) as B G R 0 per 32 bits: `first` holds
// pixels 0..3 | 8..11, `second` 4..7 | 12..15, so that a horizontal add of
// the two gives pixels 0..7 | 8..15.
struct Pixels16 {
    __m256i first, second;
};

inline Pixels16 load_pixels(const std::uint8_t* src) {
    const __m256i from_low = _mm256_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128, 0, 1, 2,
                                              -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
    const __m256i from_high = _mm256_setr_epi8(4, 5, 6, -128, 7, 8, 9, -128, 10, 11, 12, -128, 13, 14, 15, -128, 4, 5,
                                               6, -128, 7, 8, 9, -128, 10, 11, 12, -128, 13, 14, 15, -128);
    return {_mm256_shuffle_epi8(load2x128(src, src + 24), from_low),
            _mm256_shuffle_epi8(load2x128(src + 8, src + 32), from_high)};
}

inline __m256i dot16(const Pixels16& p, __m256i coefficients) {
    return _mm256_hadd_epi16(_mm256_maddubs_epi16(p.first, coefficients), _mm256_maddubs_epi16(p.second, coefficients));
}

inline __m256i chroma16(const Pixels16& p, __m256i coefficients) {
    return _mm256_srai_epi16(_mm256_add_epi16(dot16(p, coefficients), _mm256_set1_epi16(128)), 8);
}

inline __m256i luma16(const Pixels16& p) {
    const __m256i coefficients = repeat4(25, -127, 66);  // 129 as an unsigned byte
    const __m256i flip = _mm256_set1_epi8(-128);
    const __m256i sums = _mm256_hadd_epi16(_mm256_maddubs_epi16(coefficients, _mm256_xor_si256(p.first, flip)),
                                           _mm256_maddubs_epi16(coefficients, _mm256_xor_si256(p.second, flip)));
    return _mm256_srli_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(220 * 128 + 128 + 16 * 256)), 8);
}

void rgb24_to_y_row_avx2(const std::uint8_t* src_rgb24, std::uint8_t* dst_y, int width) {
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i low = luma16(load_pixels(src_rgb24 + 3 * x));
        const __m256i high = luma16(load_pixels(src_rgb24 + 3 * x + 48));
        Avx2::store(dst_y + x, in_order(_mm256_packus_epi16(low, high)));
    }
    rgb24_to_y_row(src_rgb24 + 3 * x, dst_y + x, width - x);
}

void rgb24_to_uv_row_avx2(const std::uint8_t* src_rgb24, std::ptrdiff_t stride, std::uint8_t* dst_uv, int width) {
    const __m256i cu = repeat4(112, -74, -38);
    const __m256i cv = repeat4(-18, -94, 112);
    const __m256i offset = _mm256_set1_epi16(4 * 128);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const std::uint8_t* upper = src_rgb24 + 3 * x;
        const Pixels16 a0 = load_pixels(upper);
        const Pixels16 a1 = load_pixels(upper + 48);
        const Pixels16 b0 = load_pixels(upper + stride);
        const Pixels16 b1 = load_pixels(upper + stride + 48);
        // Column sums of the two rows, pixels 0..15 and 16..31.
        const __m256i u0 = _mm256_add_epi16(chroma16(a0, cu), chroma16(b0, cu));
        const __m256i u1 = _mm256_add_epi16(chroma16(a1, cu), chroma16(b1, cu));
        const __m256i v0 = _mm256_add_epi16(chroma16(a0, cv), chroma16(b0, cv));
        const __m256i v1 = _mm256_add_epi16(chroma16(a1, cv), chroma16(b1, cv));
        // Block sums: blocks 0..3, 8..11 | 4..7, 12..15.
        const __m256i u = _mm256_srai_epi16(_mm256_add_epi16(_mm256_hadd_epi16(u0, u1), offset), 2);
        const __m256i v = _mm256_srai_epi16(_mm256_add_epi16(_mm256_hadd_epi16(v0, v1), offset), 2);
        Avx2::store(dst_uv + x,
                    in_order(_mm256_packus_epi16(_mm256_unpacklo_epi16(u, v), _mm256_unpackhi_epi16(u, v))));
    }
    rgb24_to_uv_row(src_rgb24 + 3 * x, stride, dst_uv + x, width - x);
}

}  // namespace

void add_avx2_row_kernels(RowKernels& k) {
    add_byte_kernels<Avx2>(k);
    k.rgb24_to_y_row = rgb24_to_y_row_avx2;
    k.rgb24_to_uv_row = rgb24_to_uv_row_avx2;
}
