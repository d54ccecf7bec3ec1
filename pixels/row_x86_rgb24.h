// RGB24 to NV12, two rows at a time, written once for any vector width.
// Included only by row_ssse3.cpp and row_avx2.cpp, each of which supplies a
// vector type V (in its own anonymous namespace, so every instantiation stays
// inside the file built for its instruction set) with:
//   kPixels, the pixels of one vector of 16-bit lanes; Pairs, a record of
//   two vectors bg and rg; split(src), the kPixels pixels at src (3 kPixels
//   bytes, read exactly) as Pairs of bytes, (B, G) and (R, G) per pixel, in
//   pixel order; set1(x), add,
//   shift_right (arithmetic) and shift_right_logical on 16-bit lanes;
//   maddubs (pmaddubsw); pair_sums(u, v), the 16-bit lanes of u and of v
//   added in pairs, u's sum of lanes 2k and 2k + 1 in lane 2k and v's in
//   lane 2k + 1; pack(a, b), the lanes of a then b as bytes, in order; and
//   store, of one vector of bytes (2 kPixels).
// Each kernel does whole blocks of 2 kPixels columns and leaves the tail to
// the plain kernel, so it reads and writes exactly the bytes the plain one
// does.
//
// The arithmetic is the plain kernels' (row_common.cpp), exact, in 16-bit
// lanes. With a pixel's bytes spread as (B, G) and (R, G), one pmaddubsw of
// each with two coefficients apiece and one add give the pixel's weighted
// sum S in its own lane, with no horizontal add. pmaddubsw takes the pixels
// unsigned and the coefficients as signed bytes, and saturates each pair's
// sum at +-32767, so no pair may reach that:
// - Y: 129 does not fit a signed byte, so G's weight is split between the
//   pairs: 25 B + 100 G <= 31875 and 66 R + 29 G <= 24225. S <= 56100 wraps
//   the signed lane but is exact read unsigned, and so is S + 128 + 16 * 256
//   <= 60324: a logical shift by 8 gives Y.
// - U: 112 B - 74 G in -18870..28560 and -38 R (G weighs 0) in -9690..0.
// - V: -18 B - 94 G in -28560..0 and 112 R in 0..28560.
//   Each chroma S lies within +-28560, and the per-pixel value less its
//   offset, floor((S + 128) / 256) in -112..112, is an arithmetic shift.
// - The 2 x 2 mean: the two rows' values added lane by lane, then in pairs;
//   the block sum lies in -448..448, and (sum + 4 * 128) >> 2 is the floor
//   of the mean of the four bytes value + 128.
#pragma once

#include "pixels/row_kernels.h"

namespace {

template <class V>
using Lanes = decltype(V::set1(0));

template <class V>
Lanes<V> byte_pair(int first, int second) {
    return V::set1(static_cast<short>((second & 0xff) << 8 | (first & 0xff)));
}

// Per-pixel weights as (B, G) and (R, G) pairs of signed bytes.
template <class V>
typename V::Pairs weights(int b, int g_with_b, int r, int g_with_r) {
    return {byte_pair<V>(b, g_with_b), byte_pair<V>(r, g_with_r)};
}

template <class V>
Lanes<V> weighted_sum(const typename V::Pairs& pixels, const typename V::Pairs& w) {
    return V::add(V::maddubs(pixels.bg, w.bg), V::maddubs(pixels.rg, w.rg));
}

template <class V>
void rgb24_to_nv12_row_pair_simd(const std::uint8_t* src, std::ptrdiff_t stride, std::uint8_t* dst_y,
                                 std::ptrdiff_t dst_stride_y, std::uint8_t* dst_uv, int width) {
    constexpr int kPixels = V::kPixels;
    using Pairs = typename V::Pairs;
    const Pairs wy = weights<V>(25, 100, 66, 29);
    const Pairs wu = weights<V>(112, -74, -38, 0);
    const Pairs wv = weights<V>(-18, -94, 112, 0);
    const Lanes<V> luma_offset = V::set1(128 + 16 * 256);
    const Lanes<V> half = V::set1(128);
    const Lanes<V> block_offset = V::set1(4 * 128);
    auto luma = [&](const Pairs& pixels) {
        return V::shift_right_logical(V::add(weighted_sum<V>(pixels, wy), luma_offset), 8);
    };
    auto chroma = [&](const Pairs& pixels, const Pairs& w) {
        return V::shift_right(V::add(weighted_sum<V>(pixels, w), half), 8);
    };
    // U V of the kPixels / 2 blocks of `upper` and `lower`, in 16-bit lanes.
    auto blocks = [&](const Pairs& upper, const Pairs& lower) {
        const Lanes<V> u = V::add(chroma(upper, wu), chroma(lower, wu));
        const Lanes<V> v = V::add(chroma(upper, wv), chroma(lower, wv));
        return V::shift_right(V::add(V::pair_sums(u, v), block_offset), 2);
    };
    int x = 0;
    for (; x + 2 * kPixels <= width; x += 2 * kPixels) {
        const std::uint8_t* upper = src + 3 * x;
        const std::uint8_t* lower = upper + stride;
        const Pairs a0 = V::split(upper);
        const Pairs a1 = V::split(upper + 3 * kPixels);
        const Pairs b0 = V::split(lower);
        const Pairs b1 = V::split(lower + 3 * kPixels);
        V::store(dst_y + x, V::pack(luma(a0), luma(a1)));
        V::store(dst_y + dst_stride_y + x, V::pack(luma(b0), luma(b1)));
        V::store(dst_uv + x, V::pack(blocks(a0, b0), blocks(a1, b1)));
    }
    rgb24_to_nv12_row_pair(src + 3 * x, stride, dst_y + x, dst_stride_y, dst_uv + x, width - x);
}

}  // namespace
