// SSE2 row kernels: the byte interleaving and de-interleaving ones
// (row_x86_bytes.h) on 16-byte vectors. This file includes nothing with
// inline functions but the intrinsics, so no code built for an instruction
// set can stand in for a baseline one at link time.
#include <emmintrin.h>

#include "pixels/row_x86_bytes.h"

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

}  // namespace

void add_sse2_row_kernels(RowKernels& k) {
    add_byte_kernels<Sse2>(k);
}
