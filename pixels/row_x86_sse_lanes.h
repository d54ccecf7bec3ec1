// The 16-bit lane operations of row_x86_nv12_to_rgb.h on 16-byte vectors,
// which SSE2 has all of. Included only by row_sse2.cpp and row_ssse3.cpp,
// each of which adds what its instruction set does its own way (green_terms,
// and for SSSE3 the pshufb RGB24 packing): the base sits in the including
// file's anonymous namespace and is built with that file's flags, as the
// kernels are.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace {

struct SseLanes {
    static constexpr int kBytes = 16;
    static __m128i zero() { return _mm_setzero_si128(); }
    static __m128i set1(short x) { return _mm_set1_epi16(x); }
    static __m128i load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static __m128i add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
    static __m128i sub(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
    static __m128i adds(__m128i a, __m128i b) { return _mm_adds_epi16(a, b); }
    static __m128i shift_right_signed(__m128i v, int bits) { return _mm_srai_epi16(v, bits); }
    static __m128i mulhi_unsigned(__m128i a, __m128i b) { return _mm_mulhi_epu16(a, b); }
    static __m128i mullo(__m128i a, __m128i b) { return _mm_mullo_epi16(a, b); }
    static __m128i low_byte_lanes(__m128i v) { return _mm_and_si128(v, _mm_set1_epi16(0x00ff)); }
    static __m128i high_byte_lanes(__m128i v) { return _mm_srli_epi16(v, 8); }
    static __m128i unpack_lo8(__m128i a, __m128i b) { return _mm_unpacklo_epi8(a, b); }
    static __m128i unpack_hi8(__m128i a, __m128i b) { return _mm_unpackhi_epi8(a, b); }
    static __m128i unpack_lo16(__m128i a, __m128i b) { return _mm_unpacklo_epi16(a, b); }
    static __m128i unpack_hi16(__m128i a, __m128i b) { return _mm_unpackhi_epi16(a, b); }
    static __m128i packus(__m128i a, __m128i b) { return _mm_packus_epi16(a, b); }
    static __m128i or_bits(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
    static void store(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static void store3(std::uint8_t* p, __m128i a, __m128i b, __m128i c) {
        store(p, a);
        store(p + 16, b);
        store(p + 32, c);
    }
    static void store4(std::uint8_t* p, __m128i a, __m128i b, __m128i c, __m128i d) {
        store3(p, a, b, c);
        store(p + 48, d);
    }
};

}  // namespace
