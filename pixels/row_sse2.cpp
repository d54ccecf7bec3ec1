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

    static __m128i even_bytes(__m128i a, __m128i b) {
        const __m128i low = _mm_set1_epi16(0x00ff);
        return _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
    }

    static __m128i odd_bytes(__m128i a, __m128i b) {
        return _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    }

    static __m128i interleave_low(__m128i a, __m128i b) { return _mm_unpacklo_epi8(a, b); }

    static __m128i interleave_high(__m128i a, __m128i b) { return _mm_unpackhi_epi8(a, b); }

    // floor((a + b) / 2) per byte: pavgb rounds up, so take back the odd bit.
    static __m128i floor_average(__m128i a, __m128i b) {
        return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
    }
};

}  // namespace

void add_sse2_row_kernels(RowKernels& k) { add_byte_kernels<Sse2>(k); }
