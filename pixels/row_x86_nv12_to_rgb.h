// NV12 to RGB24 and RGB32, written once for any vector width. Included only
// by row_sse2.cpp (RGB32), row_ssse3.cpp and row_avx2.cpp, each of which
// supplies a vector type V (in its own anonymous namespace, so every
// instantiation stays inside the file built for its instruction set) with:
//   kBytes, the bytes of one vector, and the 16-bit lane operations zero,
//   set1, load, add, sub, adds (signed saturating), shift_right_signed,
//   mulhi_unsigned (pmulhuw), mullo, low_byte_lanes and high_byte_lanes
//   (each 16-bit lane's low or high byte), unpack_lo8/hi8 and unpack_lo16/
//   hi16 (interleaving within each 16 bytes), packus (within each 16 bytes),
//   or_bits, green_terms(uv) (25 U + 52 V of each pair, in its lane);
//   store4(dst, p0, p1, p2, p3) and store3(dst, o0, o1, o2), which put
//   vectors made within each 16 bytes back into pixel order; for RGB24 also
//   set_bytes (a 16-byte pattern in each 16 bytes) and shuffle (pshufb).
// Each kernel does whole blocks of kBytes pixels (a vector of luma and one
// of chroma) and leaves the tail to the plain kernel, so it reads and writes
// exactly the bytes the plain one does.
//
// The arithmetic is the plain kernel's (row_common.cpp), in 16-bit lanes:
// the luma term is pmulhuw of Y in the high byte by 19077, which is
// (Y 19077) >> 8; each pair's three chroma terms with their constants lie
// within -17672..15223; a signed saturating add of the two is exact up to
// 32767 and saturates only sums that clamp to 255 anyway; an arithmetic
// shift by 6 and packuswb give the clamped byte.
#pragma once

#include "pixels/row_kernels.h"

namespace {

// Blocks of V::kBytes pixels: B, G and R as vectors of bytes in pixel order.
template <class V>
struct Channels {
    decltype(V::zero()) b, g, r;
};

template <class V>
Channels<V> nv12_block_to_channels(const std::uint8_t* src_y, const std::uint8_t* src_uv) {
    using Vec = decltype(V::zero());
    const Vec y = V::load(src_y);
    const Vec uv = V::load(src_uv);
    const Vec zero = V::zero();
    const Vec scale = V::set1(19077);
    // Pixels in the order unpacking gives them: `lo` and `hi` halves of each
    // 16 bytes; a pair's terms unpacked to its two pixels land in the same.
    const Vec luma_lo = V::mulhi_unsigned(V::unpack_lo8(zero, y), scale);
    const Vec luma_hi = V::mulhi_unsigned(V::unpack_hi8(zero, y), scale);
    const Vec u = V::low_byte_lanes(uv);
    const Vec v = V::high_byte_lanes(uv);
    const Vec blue = V::sub(V::mullo(u, V::set1(129)), V::set1(1192 + 128 * 129 - 32));
    const Vec green = V::sub(V::set1(-1192 + 128 * (25 + 52) + 32), V::green_terms(uv));
    const Vec red = V::sub(V::mullo(v, V::set1(102)), V::set1(1192 + 128 * 102 - 32));
    auto channel = [&](Vec chroma) {
        const Vec lo = V::shift_right_signed(V::adds(luma_lo, V::unpack_lo16(chroma, chroma)), 6);
        const Vec hi = V::shift_right_signed(V::adds(luma_hi, V::unpack_hi16(chroma, chroma)), 6);
        return V::packus(lo, hi);
    };
    return {channel(blue), channel(green), channel(red)};
}

template <class V>
void nv12_to_rgb32_row_simd(const std::uint8_t* src_y, const std::uint8_t* src_uv, std::uint8_t* dst, int width) {
    using Vec = decltype(V::zero());
    const Vec alpha = V::set1(-1);
    int x = 0;
    for (; x + V::kBytes <= width; x += V::kBytes) {
        const Channels<V> c = nv12_block_to_channels<V>(src_y + x, src_uv + x);
        const Vec bg_lo = V::unpack_lo8(c.b, c.g);
        const Vec bg_hi = V::unpack_hi8(c.b, c.g);
        const Vec ra_lo = V::unpack_lo8(c.r, alpha);
        const Vec ra_hi = V::unpack_hi8(c.r, alpha);
        V::store4(dst + 4 * x, V::unpack_lo16(bg_lo, ra_lo), V::unpack_hi16(bg_lo, ra_lo), V::unpack_lo16(bg_hi, ra_hi),
                  V::unpack_hi16(bg_hi, ra_hi));
    }
    nv12_to_rgb32_row(src_y + x, src_uv + x, dst + 4 * x, width - x);
}

// Byte j of output vector k of 16 pixels' 48 bytes is channel (16 k + j) % 3
// of pixel (16 k + j) / 3: one shuffle of each channel per vector.
template <class V>
decltype(V::zero()) rgb24_pattern(int k, int channel) {
    char b[16];
    for (int j = 0; j < 16; ++j) {
        const int n = 16 * k + j;
        b[j] = static_cast<char>(n % 3 == channel ? n / 3 : 0x80);
    }
    return V::set_bytes(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                        b[15]);
}

template <class V>
void nv12_to_rgb24_row_simd(const std::uint8_t* src_y, const std::uint8_t* src_uv, std::uint8_t* dst, int width) {
    using Vec = decltype(V::zero());
    Vec pattern[3][3];
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c) {
            pattern[k][c] = rgb24_pattern<V>(k, c);
        }
    }
    int x = 0;
    for (; x + V::kBytes <= width; x += V::kBytes) {
        const Channels<V> c = nv12_block_to_channels<V>(src_y + x, src_uv + x);
        Vec out[3];
        for (int k = 0; k < 3; ++k) {
            out[k] = V::or_bits(V::or_bits(V::shuffle(c.b, pattern[k][0]), V::shuffle(c.g, pattern[k][1])),
                                V::shuffle(c.r, pattern[k][2]));
        }
        V::store3(dst + 3 * x, out[0], out[1], out[2]);
    }
    nv12_to_rgb24_row(src_y + x, src_uv + x, dst + 3 * x, width - x);
}

}  // namespace
