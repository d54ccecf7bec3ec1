// SSSE3 row kernels: RGB24 to NV12 (row_x86_rgb24.h), NV12 to RGB24 and
// RGB32 (row_x86_nv12_to_rgb.h) and the scaler's byte-shuffle gathers, all
// built on pshufb or pmaddubsw. Built with -mssse3 and called only when the CPU has
// it; like row_sse2.cpp it includes nothing with inline functions but the
// intrinsics.
#include <tmmintrin.h>

#include "pixels/row_x86_nv12_to_rgb.h"
#include "pixels/row_x86_rgb24.h"
#include "pixels/row_x86_sse_lanes.h"

namespace {

struct Ssse3 : SseLanes {
    static Vec maddubs(Vec pixels, Vec weights) { return _mm_maddubs_epi16(pixels, weights); }
    static Vec shuffle(Vec v, Vec pattern) { return _mm_shuffle_epi8(v, pattern); }

    static Vec set_bytes(char b0, char b1, char b2, char b3, char b4, char b5, char b6, char b7, char b8, char b9,
                         char b10, char b11, char b12, char b13, char b14, char b15) {
        return _mm_setr_epi8(b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15);
    }

    // ---- RGB24 (row_x86_rgb24.h) ----

    static constexpr int kPixels = 8;

    struct Pairs {
        Vec bg;
        Vec rg;
    };

    // Pixels 0..3 from bytes 0..11 and pixels 4..7 from bytes 12..23, each
    // shuffled into its (B, G) pairs then its (R, G) pairs.
    static Pairs pairs_of(const std::uint8_t* src) {
        const Vec first = shuffle(load(src), set_bytes(0, 1, 3, 4, 6, 7, 9, 10, 2, 1, 5, 4, 8, 7, 11, 10));
        const Vec second = shuffle(load(src + 8), set_bytes(4, 5, 7, 8, 10, 11, 13, 14, 6, 5, 9, 8, 12, 11, 15, 14));
        return {_mm_unpacklo_epi64(first, second), _mm_unpackhi_epi64(first, second)};
    }

    // Pixels 0..7, then 8..15.
    static void split(const std::uint8_t* src, Pairs& first, Pairs& second) {
        first = pairs_of(src);
        second = pairs_of(src + 24);
    }

    // ---- NV12 to RGB (row_x86_nv12_to_rgb.h) ----

    // pmaddubsw of the (U, V) bytes with (25, 52): at most 19635, no saturation.
    static Vec green_terms(Vec uv) { return maddubs(uv, set1(52 << 8 | 25)); }
};

// ---- the scaler's shuffle gathers ------------------------------------------------

inline __m128i load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void store(std::uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

inline void store_low(std::uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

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
    k.rgb24_to_nv12_row_pair = rgb24_to_nv12_row_pair_simd<Ssse3>;
    add_nv12_to_rgb24_kernels<Ssse3>(k);
    add_nv12_to_rgb32_kernels<Ssse3>(k);
    k.scale_shuffle_narrow_row = scale_shuffle_narrow_row_ssse3;
    k.scale_shuffle_row = scale_shuffle_row_ssse3;
    k.scale_shuffle_to_u_v_row = scale_shuffle_to_u_v_row_ssse3;
}
