// What every 16-byte kernel needs beyond VectorLanes (row_x86_lanes.h): the
// SSE2 instructions no operator stands for (saturating add, multiply-high,
// average, packing and unpacking) and the stores of vectors already in pixel
// order. Included only by row_sse2.cpp and row_ssse3.cpp, each of which adds
// what its instruction set does its own way (green_terms, and for SSSE3
// pshufb and pmaddubsw): the base sits in the including file's anonymous
// namespace and is built with that file's flags, as the kernels are.
#pragma once

#include <emmintrin.h>

#include "pixels/row_x86_lanes.h"

namespace {

struct SseLanes : VectorLanes<16> {
    static Vec adds(Vec a, Vec b) { return _mm_adds_epi16(a, b); }
    static Vec mulhi_unsigned(Vec a, Vec b) { return _mm_mulhi_epu16(a, b); }
    static Vec average(Vec a, Vec b) { return _mm_avg_epu16(a, b); }
    static Vec packus(Vec a, Vec b) { return _mm_packus_epi16(a, b); }

    static Vec unpack_lo8(Vec a, Vec b) { return _mm_unpacklo_epi8(a, b); }
    static Vec unpack_hi8(Vec a, Vec b) { return _mm_unpackhi_epi8(a, b); }
    static Vec unpack_lo16(Vec a, Vec b) { return _mm_unpacklo_epi16(a, b); }
    static Vec unpack_hi16(Vec a, Vec b) { return _mm_unpackhi_epi16(a, b); }

    // Vectors in pixel order already: one after another.
    static void store3(std::uint8_t* p, Vec a, Vec b, Vec c) {
        store(p, a);
        store(p + 16, b);
        store(p + 32, c);
    }
    static void store4(std::uint8_t* p, Vec a, Vec b, Vec c, Vec d) {
        store3(p, a, b, c);
        store(p + 48, d);
    }
};

}  // namespace
