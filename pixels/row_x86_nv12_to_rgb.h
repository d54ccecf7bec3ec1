// NV12 to RGB24 and RGB32, written once for any vector width. Included only
// by row_sse2.cpp, row_ssse3.cpp and row_avx2.cpp, each of which
// supplies a vector type V (in its own anonymous namespace, so every
// instantiation stays inside the file built for its instruction set) with
// the operations of VectorLanes (row_x86_lanes.h) and:
//   adds (signed saturating on 16-bit lanes), mulhi_unsigned (pmulhuw),
//   unpack_lo8/hi8 and unpack_lo16/hi16 (interleaving within each 16
//   bytes), packus (within each 16 bytes), green_terms(uv) (25 U + 52 V of
//   each pair, in its lane);
//   store4(dst, p0, p1, p2, p3) and store3(dst, o0, o1, o2), which put
//   vectors made within each 16 bytes back into pixel order; for RGB24 also
//   set_bytes (a 16-byte pattern in each 16 bytes) and shuffle (pshufb), or
//   a Format of its own (row_sse2.cpp, which has no pshufb).
// Each kernel does whole blocks of kBytes pixels (a vector of luma and one
// of chroma) and leaves the tail to the plain kernel, so it reads and writes
// exactly the bytes the plain one does. Output offsets are formed in
// ptrdiff_t and the loop bound as width - kBytes: 4 bytes a pixel of an int
// width, or a block past its end, can pass 2^31.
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

// The three chroma terms of a block's pairs, each unpacked to its two
// pixels, in the order unpacking a vector of luma gives them: `lo` and `hi`
// halves of each 16 bytes. Two rows that share a chroma row share these.
template <class V>
struct ChromaTerms {
    decltype(V::zero()) b_lo, b_hi, g_lo, g_hi, r_lo, r_hi;
};

template <class V>
ChromaTerms<V> chroma_terms(const std::uint8_t* src_uv) {
    using Vec = decltype(V::zero());
    const Vec uv = V::load(src_uv);
    const Vec u = V::low_byte_lanes(uv);
    const Vec v = V::high_byte_lanes(uv);
    const Vec blue = V::sub(V::mullo(u, V::set1(129)), V::set1(1192 + 128 * 129 - 32));
    const Vec green = V::sub(V::set1(-1192 + 128 * (25 + 52) + 32), V::green_terms(uv));
    const Vec red = V::sub(V::mullo(v, V::set1(102)), V::set1(1192 + 128 * 102 - 32));
    return {V::unpack_lo16(blue, blue),   V::unpack_hi16(blue, blue), V::unpack_lo16(green, green),
            V::unpack_hi16(green, green), V::unpack_lo16(red, red),   V::unpack_hi16(red, red)};
}

template <class V>
Channels<V> block_channels(const std::uint8_t* src_y, const ChromaTerms<V>& c) {
    using Vec = decltype(V::zero());
    const Vec y = V::load(src_y);
    const Vec scale = V::set1(19077);
    const Vec luma_lo = V::mulhi_unsigned(V::unpack_lo8(V::zero(), y), scale);
    const Vec luma_hi = V::mulhi_unsigned(V::unpack_hi8(V::zero(), y), scale);
    auto channel = [&](Vec lo, Vec hi) {
        return V::packus(V::shift_right_signed(V::adds(luma_lo, lo), 6),
                         V::shift_right_signed(V::adds(luma_hi, hi), 6));
    };
    return {channel(c.b_lo, c.b_hi), channel(c.g_lo, c.g_hi), channel(c.r_lo, c.r_hi)};
}

// B, G, R, 255 of the block's pixels, in the order unpacking gives them
// (in pixel order for 16-byte vectors; see V::store4 for wider ones).
template <class V>
void bgra_quads(const Channels<V>& c, decltype(V::zero()) (&quads)[4]) {
    using Vec = decltype(V::zero());
    const Vec alpha = V::set1(-1);
    const Vec bg_lo = V::unpack_lo8(c.b, c.g);
    const Vec bg_hi = V::unpack_hi8(c.b, c.g);
    const Vec ra_lo = V::unpack_lo8(c.r, alpha);
    const Vec ra_hi = V::unpack_hi8(c.r, alpha);
    quads[0] = V::unpack_lo16(bg_lo, ra_lo);
    quads[1] = V::unpack_hi16(bg_lo, ra_lo);
    quads[2] = V::unpack_lo16(bg_hi, ra_hi);
    quads[3] = V::unpack_hi16(bg_hi, ra_hi);
}

template <class V>
void store_rgb32(std::uint8_t* dst, const Channels<V>& c) {
    decltype(V::zero()) quads[4];
    bgra_quads<V>(c, quads);
    V::store4(dst, quads[0], quads[1], quads[2], quads[3]);
}

// Byte j of output vector k of 16 pixels' 48 bytes is channel (16 k + j) % 3
// of pixel (16 k + j) / 3: one shuffle of each channel per vector.
template <class V>
struct Rgb24Patterns {
    decltype(V::zero()) at[3][3];  // [output vector][channel]

    Rgb24Patterns() {
        for (int k = 0; k < 3; ++k) {
            for (int channel = 0; channel < 3; ++channel) {
                char b[16];
                for (int j = 0; j < 16; ++j) {
                    const int n = 16 * k + j;
                    b[j] = static_cast<char>(n % 3 == channel ? n / 3 : 0x80);
                }
                at[k][channel] = V::set_bytes(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11],
                                              b[12], b[13], b[14], b[15]);
            }
        }
    }
};

template <class V>
void store_rgb24(std::uint8_t* dst, const Channels<V>& c, const Rgb24Patterns<V>& p) {
    decltype(V::zero()) out[3];
    for (int k = 0; k < 3; ++k) {
        out[k] = V::or_bits(V::or_bits(V::shuffle(c.b, p.at[k][0]), V::shuffle(c.g, p.at[k][1])),
                            V::shuffle(c.r, p.at[k][2]));
    }
    V::store3(dst, out[0], out[1], out[2]);
}

struct Rgb32Format {
    static constexpr int kPixelBytes = 4;
    template <class V>
    struct Writer {
        void operator()(std::uint8_t* dst, const Channels<V>& c) const { store_rgb32<V>(dst, c); }
    };
    static void plain(const std::uint8_t* y, const std::uint8_t* uv, std::uint8_t* dst, int width) {
        nv12_to_rgb32_row(y, uv, dst, width);
    }
};

struct Rgb24Format {
    static constexpr int kPixelBytes = 3;
    template <class V>
    struct Writer {
        Rgb24Patterns<V> patterns;
        void operator()(std::uint8_t* dst, const Channels<V>& c) const { store_rgb24<V>(dst, c, patterns); }
    };
    static void plain(const std::uint8_t* y, const std::uint8_t* uv, std::uint8_t* dst, int width) {
        nv12_to_rgb24_row(y, uv, dst, width);
    }
};

template <class V, class Format>
void nv12_to_rgb_row_simd(const std::uint8_t* src_y, const std::uint8_t* src_uv, std::uint8_t* dst, int width) {
    const typename Format::template Writer<V> write;
    int x = 0;
    for (; x <= width - V::kBytes; x += V::kBytes) {
        write(dst + Format::kPixelBytes * static_cast<std::ptrdiff_t>(x),
              block_channels<V>(src_y + x, chroma_terms<V>(src_uv + x)));
    }
    Format::plain(src_y + x, src_uv + x, dst + Format::kPixelBytes * static_cast<std::ptrdiff_t>(x), width - x);
}

template <class V, class Format>
void nv12_to_rgb_row_pair_simd(const std::uint8_t* src_y, std::ptrdiff_t src_stride_y, const std::uint8_t* src_uv,
                               std::uint8_t* dst, std::ptrdiff_t dst_stride, int width) {
    const typename Format::template Writer<V> write;
    const std::uint8_t* src_y1 = src_y + src_stride_y;
    std::uint8_t* dst1 = dst + dst_stride;
    int x = 0;
    for (; x <= width - V::kBytes; x += V::kBytes) {
        const ChromaTerms<V> terms = chroma_terms<V>(src_uv + x);
        write(dst + Format::kPixelBytes * static_cast<std::ptrdiff_t>(x), block_channels<V>(src_y + x, terms));
        write(dst1 + Format::kPixelBytes * static_cast<std::ptrdiff_t>(x), block_channels<V>(src_y1 + x, terms));
    }
    Format::plain(src_y + x, src_uv + x, dst + Format::kPixelBytes * static_cast<std::ptrdiff_t>(x), width - x);
    Format::plain(src_y1 + x, src_uv + x, dst1 + Format::kPixelBytes * static_cast<std::ptrdiff_t>(x), width - x);
}

template <class V>
void add_nv12_to_rgb32_kernels(RowKernels& k) {
    k.nv12_to_rgb32_row = nv12_to_rgb_row_simd<V, Rgb32Format>;
    k.nv12_to_rgb32_row_pair = nv12_to_rgb_row_pair_simd<V, Rgb32Format>;
}

template <class V>
void add_nv12_to_rgb24_kernels(RowKernels& k) {
    k.nv12_to_rgb24_row = nv12_to_rgb_row_simd<V, Rgb24Format>;
    k.nv12_to_rgb24_row_pair = nv12_to_rgb_row_pair_simd<V, Rgb24Format>;
}

}  // namespace
