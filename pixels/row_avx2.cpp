// AVX2 row kernels: the SSE2 ones (row_x86_bytes.h), the RGB24 one of
// SSSE3 (row_x86_rgb24.h) and NV12 to RGB (row_x86_nv12_to_rgb.h) on
// 32-byte vectors; the scaler's shuffle gathers
// stay SSSE3, bound by loads rather than by width. Built with -mavx2 and
// called only when the CPU and the operating system have it; like
// row_sse2.cpp it includes nothing with inline functions but the intrinsics.
// Most AVX2 byte instructions work within each 128-bit half, so results
// packed from two vectors come out with their middle quarters swapped;
// permute4x64 with 0xd8 puts them back, or the RGB24 kernel loads its
// halves in the order the packing puts right.
#include <immintrin.h>

#include "pixels/row_x86_bytes.h"
#include "pixels/row_x86_lanes.h"
#include "pixels/row_x86_nv12_to_rgb.h"
#include "pixels/row_x86_rgb24.h"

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

struct Avx2 : VectorLanes<32> {
    static Vec adds(Vec a, Vec b) { return _mm256_adds_epi16(a, b); }
    static Vec mulhi_unsigned(Vec a, Vec b) { return _mm256_mulhi_epu16(a, b); }
    static Vec average(Vec a, Vec b) { return _mm256_avg_epu16(a, b); }
    static Vec packus(Vec a, Vec b) { return _mm256_packus_epi16(a, b); }

    static Vec unpack_lo8(Vec a, Vec b) { return _mm256_unpacklo_epi8(a, b); }
    static Vec unpack_hi8(Vec a, Vec b) { return _mm256_unpackhi_epi8(a, b); }
    static Vec unpack_lo16(Vec a, Vec b) { return _mm256_unpacklo_epi16(a, b); }
    static Vec unpack_hi16(Vec a, Vec b) { return _mm256_unpackhi_epi16(a, b); }

    static Vec maddubs(Vec pixels, Vec weights) { return _mm256_maddubs_epi16(pixels, weights); }
    static Vec shuffle(Vec v, Vec pattern) { return _mm256_shuffle_epi8(v, pattern); }

    static Vec set_bytes(char b0, char b1, char b2, char b3, char b4, char b5, char b6, char b7, char b8, char b9,
                         char b10, char b11, char b12, char b13, char b14, char b15) {
        return _mm256_broadcastsi128_si256(
            _mm_setr_epi8(b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15));
    }

    // ---- the byte kernels (row_x86_bytes.h) ----

    static Vec pack(Vec a, Vec b) { return in_order(packus(a, b)); }

    // unpacklo gives the pairs of bytes 0..7 | 16..23, unpackhi 8..15 |
    // 24..31: stored by halves, they land in order without a shuffle across
    // the halves (which measured slower than the extra stores).
    static void interleave(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* dst) {
        const Vec x = load(a);
        const Vec y = load(b);
        const Vec low = unpack_lo8(x, y);
        const Vec high = unpack_hi8(x, y);
        store128(dst, _mm256_castsi256_si128(low));
        store128(dst + 16, _mm256_castsi256_si128(high));
        store128(dst + 32, _mm256_extracti128_si256(low, 1));
        store128(dst + 48, _mm256_extracti128_si256(high, 1));
    }

    // ---- RGB24 (row_x86_rgb24.h): as row_ssse3.cpp on each 128-bit half ----

    static constexpr int kPixels = 16;

    struct Pairs {
        Vec bg;
        Vec rg;
    };

    // Pixels 0..7 at `low` in the low half, 0..7 at `high` in the high half.
    static Pairs pairs_of(const std::uint8_t* low, const std::uint8_t* high) {
        const Vec first = shuffle(load2x128(low, high), set_bytes(0, 1, 3, 4, 6, 7, 9, 10, 2, 1, 5, 4, 8, 7, 11, 10));
        const Vec second =
            shuffle(load2x128(low + 8, high + 8), set_bytes(4, 5, 7, 8, 10, 11, 13, 14, 6, 5, 9, 8, 12, 11, 15, 14));
        return {_mm256_unpacklo_epi64(first, second), _mm256_unpackhi_epi64(first, second)};
    }

    // Pixels 0..7 and 16..23, then 8..15 and 24..31: packuswb, which packs
    // each half on its own, then gives them in order.
    static void split(const std::uint8_t* src, Pairs& first, Pairs& second) {
        first = pairs_of(src, src + 48);
        second = pairs_of(src + 24, src + 72);
    }

    // ---- NV12 to RGB (row_x86_nv12_to_rgb.h) ----
    //
    // A block is 32 pixels: unpacking keeps pixels 0..15 in the low half and
    // 16..31 in the high half, so the vectors to store hold quarters of the
    // output from both halves, and permute2x128 pairs them in order.

    // pmaddubsw of the (U, V) bytes with (25, 52), as in row_ssse3.cpp.
    static Vec green_terms(Vec uv) { return maddubs(uv, set1(52 << 8 | 25)); }

    // Pixels 0..3 | 16..19, 4..7 | 20..23, 8..11 | 24..27, 12..15 | 28..31.
    static void store4(std::uint8_t* p, Vec a, Vec b, Vec c, Vec d) {
        store(p, _mm256_permute2x128_si256(a, b, 0x20));
        store(p + 32, _mm256_permute2x128_si256(c, d, 0x20));
        store(p + 64, _mm256_permute2x128_si256(a, b, 0x31));
        store(p + 96, _mm256_permute2x128_si256(c, d, 0x31));
    }

    // Output bytes 0..15 | 48..63, 16..31 | 64..79, 32..47 | 80..95.
    static void store3(std::uint8_t* p, Vec a, Vec b, Vec c) {
        store(p, _mm256_permute2x128_si256(a, b, 0x20));
        store(p + 32, _mm256_permute2x128_si256(c, a, 0x30));
        store(p + 64, _mm256_permute2x128_si256(b, c, 0x31));
    }
};

}  // namespace

void add_avx2_row_kernels(RowKernels& k) {
    add_byte_kernels<Avx2>(k);
    k.rgb24_to_nv12_row_pair = rgb24_to_nv12_row_pair_simd<Avx2>;
    add_nv12_to_rgb24_kernels<Avx2>(k);
    add_nv12_to_rgb32_kernels<Avx2>(k);
}
