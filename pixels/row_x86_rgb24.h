// RGB24 to NV12, two rows at a time, written once for any vector width.
// Included only by row_ssse3.cpp and row_avx2.cpp, each of which supplies a
// vector type V (in its own anonymous namespace, so every instantiation stays
// inside the file built for its instruction set) with:
//   kPixels, the pixels of one vector of 16-bit lanes; Pairs, a record of
//   two vectors bg and rg; split(src, first, second), the 2 kPixels pixels
//   at src (6 kPixels bytes, read exactly) as two Pairs of bytes, (B, G) and
//   (R, G) per pixel, in an order that packus of lanes computed from `first`
//   and from `second` puts back into pixel order; the operations of
//   VectorLanes (row_x86_lanes.h), among them set1(x), add and shift_right
//   (logical) on 16-bit lanes and store, of one vector of bytes (2 kPixels);
//   maddubs (pmaddubsw), packus (packuswb), set_bytes, a 16-byte pattern in
//   each 16 bytes, and shuffle (pshufb).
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
//   Each chroma S lies within +-28560, so S + 128 + 128 * 256 lies within
//   4336..61456, exact read unsigned, and a logical shift by 8 gives the
//   pixel's byte (16..240) the plain kernel adds up.
// - The 2 x 2 mean: the bytes of a row packed, pmaddubsw with weights 1
//   adds each block's two (at most 480), the two rows' sums are added (at
//   most 960), and a shift right by 2 gives the floor of the mean.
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
    // Rounding and offset of each byte, as unsigned 16-bit lanes.
    const Lanes<V> luma_offset = V::set1(128 + 16 * 256);
    const Lanes<V> chroma_offset = V::set1(static_cast<short>(128 + 128 * 256));
    auto luma = [&](const Pairs& pixels) {
        return V::shift_right(V::add(weighted_sum<V>(pixels, wy), luma_offset), 8);
    };
    auto chroma = [&](const Pairs& pixels, const Pairs& w) {
        return V::shift_right(V::add(weighted_sum<V>(pixels, w), chroma_offset), 8);
    };
    const Lanes<V> ones = byte_pair<V>(1, 1);
    // The sums of each block's two bytes in `first` and `second` of a row.
    auto pair_sums = [&](const Pairs& first, const Pairs& second, const Pairs& w) {
        return V::maddubs(V::packus(chroma(first, w), chroma(second, w)), ones);
    };
    // Bytes 0..7 and 8..15 of each 16 taken in turn: U and V interleaved.
    const Lanes<V> interleave = V::set_bytes(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    int x = 0;
    for (; x + 2 * kPixels <= width; x += 2 * kPixels) {
        const std::uint8_t* upper = src + 3 * x;
        const std::uint8_t* lower = upper + stride;
        Pairs a0, a1, b0, b1;
        V::split(upper, a0, a1);
        V::split(lower, b0, b1);
        V::store(dst_y + x, V::packus(luma(a0), luma(a1)));
        V::store(dst_y + dst_stride_y + x, V::packus(luma(b0), luma(b1)));
        const Lanes<V> u = V::add(pair_sums(a0, a1, wu), pair_sums(b0, b1, wu));
        const Lanes<V> v = V::add(pair_sums(a0, a1, wv), pair_sums(b0, b1, wv));
        V::store(dst_uv + x, V::shuffle(V::packus(V::shift_right(u, 2), V::shift_right(v, 2)), interleave));
    }
    rgb24_to_nv12_row_pair(src + 3 * x, stride, dst_y + x, dst_stride_y, dst_uv + x, width - x);
}

}  // namespace
