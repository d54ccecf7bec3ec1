// SSE2 row kernels: the byte interleaving and de-interleaving ones
// (row_x86_bytes.h) on 16-byte vectors, and NV12 to RGB32 and RGB24
// (row_x86_nv12_to_rgb.h; RGB24 without pshufb, by shifts and masks). This file includes nothing with
// inline functions but the intrinsics, so no code built for an instruction
// set can stand in for a baseline one at link time.
#include <emmintrin.h>

#include "pixels/row_x86_bytes.h"
#include "pixels/row_x86_nv12_to_rgb.h"
#include "pixels/row_x86_sse_lanes.h"

namespace {

struct Sse2 : SseLanes {
    // ---- the byte kernels (row_x86_bytes.h) ----

    static Vec pack(Vec a, Vec b) { return packus(a, b); }

    static void interleave(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* dst) {
        const Vec x = load(a);
        const Vec y = load(b);
        store(dst, unpack_lo8(x, y));
        store(dst + 16, unpack_hi8(x, y));
    }

    // ---- NV12 to RGB32 (row_x86_nv12_to_rgb.h) ----

    static Vec green_terms(Vec uv) {
        return add(mullo(low_byte_lanes(uv), set1(25)), mullo(high_byte_lanes(uv), set1(52)));
    }
};

// RGB24 from the four B, G, R, 255 vectors of 16 pixels: each loses its
// alpha bytes to 12 bytes at its start (the second pixel of each 8 bytes
// moved down one byte, then the upper 8 bytes' six down two), and the four
// 12-byte runs are joined into three vectors.
inline __m128i drop_alpha(__m128i bgra) {
    const __m128i first = _mm_set_epi32(0, 0x00ffffff, 0, 0x00ffffff);
    const __m128i second = _mm_set_epi32(0x00ffffff, 0, 0x00ffffff, 0);
    const __m128i six = _mm_or_si128(_mm_and_si128(bgra, first), _mm_srli_epi64(_mm_and_si128(bgra, second), 8));
    const __m128i low_lane = _mm_set_epi32(0, 0, -1, -1);
    return _mm_or_si128(_mm_and_si128(six, low_lane), _mm_srli_si128(_mm_andnot_si128(low_lane, six), 2));
}

struct Rgb24Sse2Format {
    static constexpr int kPixelBytes = 3;
    template <class V>
    struct Writer {
        void operator()(std::uint8_t* dst, const Channels<V>& c) const {
            typename V::Vec quads[4];
            bgra_quads<V>(c, quads);
            const __m128i a = drop_alpha(quads[0]);
            const __m128i b = drop_alpha(quads[1]);
            const __m128i d = drop_alpha(quads[2]);
            const __m128i e = drop_alpha(quads[3]);
            V::store(dst, _mm_or_si128(a, _mm_slli_si128(b, 12)));
            V::store(dst + 16, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(d, 8)));
            V::store(dst + 32, _mm_or_si128(_mm_srli_si128(d, 8), _mm_slli_si128(e, 4)));
        }
    };
    static void plain(const std::uint8_t* y, const std::uint8_t* uv, std::uint8_t* dst, int width) {
        nv12_to_rgb24_row(y, uv, dst, width);
    }
};

// ---- a decoded JPEG's full-range samples to studio range ----
//
// studio_luma and studio_chroma (row_kernels.h) on 16-bit lanes: t = v *
// scale + offset + 127 stays below 65536 (at most 255 * 224 + 4095 = 61215),
// and t / 255 is (t * 0x8081) >> 23 for every 16-bit t: a multiply-high and
// a shift by 7.
struct Studio {
    short scale;
    short offset;
};
constexpr Studio kStudioLuma{219, 16 * 255 + 127};
constexpr Studio kStudioChroma{224, 128 * 31 + 127};

inline __m128i studio(__m128i lanes, Studio s) {
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(lanes, _mm_set1_epi16(s.scale)), _mm_set1_epi16(s.offset));
    return _mm_srli_epi16(_mm_mulhi_epu16(t, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

// U in the low byte of each 16-bit lane, V in the high one: NV12 pairs.
inline __m128i pairs(__m128i u, __m128i v) {
    return _mm_or_si128(u, _mm_slli_epi16(v, 8));
}

inline __m128i load_sse2(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void store_sse2(std::uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Loads before it stores, so in place works.
void jpeg_y_to_studio_row_sse2(const std::uint8_t* src_y, std::uint8_t* dst_y, int width) {
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= width; i += 16) {
        const __m128i x = load_sse2(src_y + i);
        const __m128i low = studio(_mm_unpacklo_epi8(x, zero), kStudioLuma);
        const __m128i high = studio(_mm_unpackhi_epi8(x, zero), kStudioLuma);
        store_sse2(dst_y + i, _mm_packus_epi16(low, high));
    }
    jpeg_y_to_studio_row(src_y + i, dst_y + i, width - i);
}

void jpeg_u_v_to_studio_uv_row_sse2(const std::uint8_t* src_u, const std::uint8_t* src_v, std::uint8_t* dst_uv,
                                    int width) {
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= width; i += 16) {
        const __m128i u = load_sse2(src_u + i);
        const __m128i v = load_sse2(src_v + i);
        store_sse2(dst_uv + 2 * i, pairs(studio(_mm_unpacklo_epi8(u, zero), kStudioChroma),
                                         studio(_mm_unpacklo_epi8(v, zero), kStudioChroma)));
        store_sse2(dst_uv + 2 * i + 16, pairs(studio(_mm_unpackhi_epi8(u, zero), kStudioChroma),
                                              studio(_mm_unpackhi_epi8(v, zero), kStudioChroma)));
    }
    jpeg_u_v_to_studio_uv_row(src_u + i, src_v + i, dst_uv + 2 * i, width - i);
}

// The floor of the mean of two rows' bytes, in the low or high 8 lanes.
inline __m128i mean_low(__m128i a, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)), 1);
}
inline __m128i mean_high(__m128i a, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_srli_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)), 1);
}

void jpeg_i422_to_studio_uv_row_sse2(const std::uint8_t* src_u, std::ptrdiff_t stride_u, const std::uint8_t* src_v,
                                     std::ptrdiff_t stride_v, std::uint8_t* dst_uv, int width) {
    int i = 0;
    for (; i + 16 <= width; i += 16) {
        const __m128i u0 = load_sse2(src_u + i);
        const __m128i u1 = load_sse2(src_u + stride_u + i);
        const __m128i v0 = load_sse2(src_v + i);
        const __m128i v1 = load_sse2(src_v + stride_v + i);
        store_sse2(dst_uv + 2 * i,
                   pairs(studio(mean_low(u0, u1), kStudioChroma), studio(mean_low(v0, v1), kStudioChroma)));
        store_sse2(dst_uv + 2 * i + 16,
                   pairs(studio(mean_high(u0, u1), kStudioChroma), studio(mean_high(v0, v1), kStudioChroma)));
    }
    jpeg_i422_to_studio_uv_row(src_u + i, stride_u, src_v + i, stride_v, dst_uv + 2 * i, width - i);
}

// The floor of the mean of each 2 x 2 block of 16 bytes of two rows: 8 lanes.
inline __m128i block_mean(__m128i upper, __m128i lower) {
    const __m128i low_bytes = _mm_set1_epi16(0x00ff);
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(upper, low_bytes), _mm_srli_epi16(upper, 8)),
                                      _mm_add_epi16(_mm_and_si128(lower, low_bytes), _mm_srli_epi16(lower, 8)));
    return _mm_srli_epi16(sum, 2);
}

void jpeg_i444_to_studio_uv_row_sse2(const std::uint8_t* src_u, std::ptrdiff_t stride_u, const std::uint8_t* src_v,
                                     std::ptrdiff_t stride_v, std::uint8_t* dst_uv, int width) {
    int i = 0;
    for (; i + 8 <= width; i += 8) {
        const __m128i u = block_mean(load_sse2(src_u + 2 * i), load_sse2(src_u + stride_u + 2 * i));
        const __m128i v = block_mean(load_sse2(src_v + 2 * i), load_sse2(src_v + stride_v + 2 * i));
        store_sse2(dst_uv + 2 * i, pairs(studio(u, kStudioChroma), studio(v, kStudioChroma)));
    }
    jpeg_i444_to_studio_uv_row(src_u + 2 * i, stride_u, src_v + 2 * i, stride_v, dst_uv + 2 * i, width - i);
}

}  // namespace

void add_sse2_row_kernels(RowKernels& k) {
    add_byte_kernels<Sse2>(k);
    add_nv12_to_rgb32_kernels<Sse2>(k);
    k.nv12_to_rgb24_row = nv12_to_rgb_row_simd<Sse2, Rgb24Sse2Format>;
    k.nv12_to_rgb24_row_pair = nv12_to_rgb_row_pair_simd<Sse2, Rgb24Sse2Format>;
    k.jpeg_y_to_studio_row = jpeg_y_to_studio_row_sse2;
    k.jpeg_u_v_to_studio_uv_row = jpeg_u_v_to_studio_uv_row_sse2;
    k.jpeg_i422_to_studio_uv_row = jpeg_i422_to_studio_uv_row_sse2;
    k.jpeg_i444_to_studio_uv_row = jpeg_i444_to_studio_uv_row_sse2;
}
