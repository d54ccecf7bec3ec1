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

struct Sse2 {
    static constexpr int kBytes = 16;

    static __m128i load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

    static void store(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

    static __m128i even(__m128i v) { return _mm_and_si128(v, _mm_set1_epi16(0x00ff)); }

    static __m128i odd(__m128i v) { return _mm_srli_epi16(v, 8); }

    static __m128i pack(__m128i a, __m128i b) { return _mm_packus_epi16(a, b); }

    static __m128i even_mean(__m128i a, __m128i b) { return _mm_srli_epi16(_mm_add_epi16(even(a), even(b)), 1); }

    // The odd bytes stay where they are: pavgw's 17-bit sum of C 256 and
    // C' 256, plus 1, halved, is (C + C') 128, whose high byte is the floor
    // of the mean. One shift instead of three.
    static __m128i odd_mean(__m128i a, __m128i b) {
        const __m128i high = _mm_set1_epi16(static_cast<short>(0xff00));
        return odd(_mm_avg_epu16(_mm_and_si128(a, high), _mm_and_si128(b, high)));
    }

    static void interleave(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* dst) {
        const __m128i x = load(a);
        const __m128i y = load(b);
        store(dst, _mm_unpacklo_epi8(x, y));
        store(dst + 16, _mm_unpackhi_epi8(x, y));
    }
};

// ---- NV12 to RGB32 (row_x86_nv12_to_rgb.h) ----

struct Sse2Rgb : SseLanes {
    static __m128i green_terms(__m128i uv) {
        return _mm_add_epi16(_mm_mullo_epi16(low_byte_lanes(uv), set1(25)),
                             _mm_mullo_epi16(high_byte_lanes(uv), set1(52)));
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
            __m128i quads[4];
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

}  // namespace

void add_sse2_row_kernels(RowKernels& k) {
    add_byte_kernels<Sse2>(k);
    add_nv12_to_rgb32_kernels<Sse2Rgb>(k);
    k.nv12_to_rgb24_row = nv12_to_rgb_row_simd<Sse2Rgb, Rgb24Sse2Format>;
    k.nv12_to_rgb24_row_pair = nv12_to_rgb_row_pair_simd<Sse2Rgb, Rgb24Sse2Format>;
}
