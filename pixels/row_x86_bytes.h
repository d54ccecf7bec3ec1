// The byte interleaving and de-interleaving kernels, written once for any
// vector width. Included only by row_sse2.cpp and row_avx2.cpp, each of
// which supplies a vector type V (in its own anonymous namespace, so every
// instantiation stays inside the file built for its instruction set) with
// the operations of VectorLanes (row_x86_lanes.h) and:
//   average(a, b) (pavgw), pack(a, b) (the 16-bit lanes of a then b as
//   bytes, in order), and interleave(a, b, dst) (kBytes bytes at a and at
//   b, taken in turn into 2 kBytes at dst).
// Each kernel does whole vectors and leaves the tail to the plain kernel, so
// it reads and writes exactly the bytes the plain one does.
#pragma once

#include "pixels/row_kernels.h"

namespace {

template <class V>
void merge_uv_row_simd(const std::uint8_t* src_u, const std::uint8_t* src_v, std::uint8_t* dst_uv, int width) {
    int i = 0;
    for (; i + V::kBytes <= width; i += V::kBytes) {
        V::interleave(src_u + i, src_v + i, dst_uv + 2 * i);
    }
    merge_uv_row(src_u + i, src_v + i, dst_uv + 2 * i, width - i);
}

template <class V>
void split_uv_row_simd(const std::uint8_t* src_uv, std::uint8_t* dst_u, std::uint8_t* dst_v, int width) {
    int i = 0;
    for (; i + V::kBytes <= width; i += V::kBytes) {
        const auto a = V::load(src_uv + 2 * i);
        const auto b = V::load(src_uv + 2 * i + V::kBytes);
        V::store(dst_u + i, V::pack(V::low_byte_lanes(a), V::low_byte_lanes(b)));
        V::store(dst_v + i, V::pack(V::high_byte_lanes(a), V::high_byte_lanes(b)));
    }
    split_uv_row(src_uv + 2 * i, dst_u + i, dst_v + i, width - i);
}

// Luma is the even bytes of YUY2 and the odd bytes of UYVY; chroma the other.
template <class V, bool Even>
auto bytes_of(decltype(V::zero()) v) {
    return Even ? V::low_byte_lanes(v) : V::high_byte_lanes(v);
}

// The floor of the mean of a's and b's even or odd bytes, in 16-bit lanes.
// The odd bytes stay where they are: pavgw's 17-bit sum of C 256 and
// C' 256, plus 1, halved, is (C + C') 128, whose high byte is the floor of
// the mean. One shift instead of three.
template <class V, bool Even>
auto mean_of(decltype(V::zero()) a, decltype(V::zero()) b) {
    if constexpr (Even) {
        return V::shift_right(V::add(V::low_byte_lanes(a), V::low_byte_lanes(b)), 1);
    } else {
        const auto high = V::set1(static_cast<short>(0xff00));
        return V::high_byte_lanes(V::average(V::and_bits(a, high), V::and_bits(b, high)));
    }
}

template <class V, bool LumaFirst>
void packed422_to_y_row_simd(const std::uint8_t* src, std::uint8_t* dst_y, int width) {
    int x = 0;
    for (; x + V::kBytes <= width; x += V::kBytes) {
        const auto a = bytes_of<V, LumaFirst>(V::load(src + 2 * x));
        const auto b = bytes_of<V, LumaFirst>(V::load(src + 2 * x + V::kBytes));
        V::store(dst_y + x, V::pack(a, b));
    }
    (LumaFirst ? yuy2_to_y_row : uyvy_to_y_row)(src + 2 * x, dst_y + x, width - x);
}

template <class V, bool LumaFirst>
void packed422_to_uv_row_simd(const std::uint8_t* src, std::ptrdiff_t stride, std::uint8_t* dst_uv, int width) {
    int i = 0;
    const std::uint8_t* lower = src + stride;
    for (; i + V::kBytes <= width; i += V::kBytes) {
        const auto a = mean_of<V, !LumaFirst>(V::load(src + 2 * i), V::load(lower + 2 * i));
        const auto b = mean_of<V, !LumaFirst>(V::load(src + 2 * i + V::kBytes), V::load(lower + 2 * i + V::kBytes));
        V::store(dst_uv + i, V::pack(a, b));
    }
    (LumaFirst ? yuy2_to_uv_row : uyvy_to_uv_row)(src + 2 * i, stride, dst_uv + i, width - i);
}

// Each source vector loaded once for its luma row and the pair's chroma.
template <class V, bool LumaFirst>
void packed422_to_nv12_row_pair_simd(const std::uint8_t* src, std::ptrdiff_t stride, std::uint8_t* dst_y,
                                     std::ptrdiff_t dst_stride_y, std::uint8_t* dst_uv, int width) {
    const std::uint8_t* lower = src + stride;
    std::uint8_t* lower_y = dst_y + dst_stride_y;
    int x = 0;
    for (; x + V::kBytes <= width; x += V::kBytes) {
        const auto a0 = V::load(src + 2 * x);
        const auto a1 = V::load(src + 2 * x + V::kBytes);
        const auto b0 = V::load(lower + 2 * x);
        const auto b1 = V::load(lower + 2 * x + V::kBytes);
        V::store(dst_y + x, V::pack(bytes_of<V, LumaFirst>(a0), bytes_of<V, LumaFirst>(a1)));
        V::store(lower_y + x, V::pack(bytes_of<V, LumaFirst>(b0), bytes_of<V, LumaFirst>(b1)));
        V::store(dst_uv + x, V::pack(mean_of<V, !LumaFirst>(a0, b0), mean_of<V, !LumaFirst>(a1, b1)));
    }
    (LumaFirst ? yuy2_to_nv12_row_pair : uyvy_to_nv12_row_pair)(src + 2 * x, stride, dst_y + x, dst_stride_y,
                                                                dst_uv + x, width - x);
}

template <class V>
void add_byte_kernels(RowKernels& k) {
    k.merge_uv_row = merge_uv_row_simd<V>;
    k.split_uv_row = split_uv_row_simd<V>;
    k.yuy2_to_y_row = packed422_to_y_row_simd<V, true>;
    k.uyvy_to_y_row = packed422_to_y_row_simd<V, false>;
    k.yuy2_to_uv_row = packed422_to_uv_row_simd<V, true>;
    k.uyvy_to_uv_row = packed422_to_uv_row_simd<V, false>;
    k.yuy2_to_nv12_row_pair = packed422_to_nv12_row_pair_simd<V, true>;
    k.uyvy_to_nv12_row_pair = packed422_to_nv12_row_pair_simd<V, false>;
}

}  // namespace
