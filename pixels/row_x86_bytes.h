// The byte interleaving and de-interleaving kernels, written once for any
// vector width. Included only by row_sse2.cpp and row_avx2.cpp, each of
// which supplies a vector type V (in its own anonymous namespace, so every
// instantiation stays inside the file built for its instruction set) with:
//   kBytes, load, store, even_bytes(a, b), odd_bytes(a, b) (the even or odd
//   bytes of a then b, in order), interleave_low/high(a, b) (the bytes of
//   the first or second half of a and b, taken in turn), floor_average.
// Each kernel does whole vectors and leaves the tail to the plain kernel, so
// it reads and writes exactly the bytes the plain one does.
#pragma once

#include "pixels/row_kernels.h"

namespace {

template <class V>
void merge_uv_row_simd(const std::uint8_t* src_u, const std::uint8_t* src_v, std::uint8_t* dst_uv, int width) {
    int i = 0;
    for (; i + V::kBytes <= width; i += V::kBytes) {
        const auto u = V::load(src_u + i);
        const auto v = V::load(src_v + i);
        V::store(dst_uv + 2 * i, V::interleave_low(u, v));
        V::store(dst_uv + 2 * i + V::kBytes, V::interleave_high(u, v));
    }
    merge_uv_row(src_u + i, src_v + i, dst_uv + 2 * i, width - i);
}

template <class V>
void split_uv_row_simd(const std::uint8_t* src_uv, std::uint8_t* dst_u, std::uint8_t* dst_v, int width) {
    int i = 0;
    for (; i + V::kBytes <= width; i += V::kBytes) {
        const auto a = V::load(src_uv + 2 * i);
        const auto b = V::load(src_uv + 2 * i + V::kBytes);
        V::store(dst_u + i, V::even_bytes(a, b));
        V::store(dst_v + i, V::odd_bytes(a, b));
    }
    split_uv_row(src_uv + 2 * i, dst_u + i, dst_v + i, width - i);
}

// Luma is the even bytes of YUY2 and the odd bytes of UYVY; chroma the other.
template <class V, bool LumaFirst>
void packed422_to_y_row_simd(const std::uint8_t* src, std::uint8_t* dst_y, int width) {
    int x = 0;
    for (; x + V::kBytes <= width; x += V::kBytes) {
        const auto a = V::load(src + 2 * x);
        const auto b = V::load(src + 2 * x + V::kBytes);
        V::store(dst_y + x, LumaFirst ? V::even_bytes(a, b) : V::odd_bytes(a, b));
    }
    (LumaFirst ? yuy2_to_y_row : uyvy_to_y_row)(src + 2 * x, dst_y + x, width - x);
}

template <class V, bool LumaFirst>
void packed422_to_uv_row_simd(const std::uint8_t* src, std::ptrdiff_t stride, std::uint8_t* dst_uv, int width) {
    int i = 0;
    for (; i + V::kBytes <= width; i += V::kBytes) {
        const auto a = V::floor_average(V::load(src + 2 * i), V::load(src + stride + 2 * i));
        const auto b = V::floor_average(V::load(src + 2 * i + V::kBytes), V::load(src + stride + 2 * i + V::kBytes));
        V::store(dst_uv + i, LumaFirst ? V::odd_bytes(a, b) : V::even_bytes(a, b));
    }
    (LumaFirst ? yuy2_to_uv_row : uyvy_to_uv_row)(src + 2 * i, stride, dst_uv + i, width - i);
}

template <class V>
void add_byte_kernels(RowKernels& k) {
    k.merge_uv_row = merge_uv_row_simd<V>;
    k.split_uv_row = split_uv_row_simd<V>;
    k.yuy2_to_y_row = packed422_to_y_row_simd<V, true>;
    k.uyvy_to_y_row = packed422_to_y_row_simd<V, false>;
    k.yuy2_to_uv_row = packed422_to_uv_row_simd<V, true>;
    k.uyvy_to_uv_row = packed422_to_uv_row_simd<V, false>;
}

}  // namespace
