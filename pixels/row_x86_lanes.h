// The vector operations whose instructions are the same at every width
// (paddw, psubw, pmullw, psrlw, psraw, pand, por and unaligned moves),
// written once with GCC's vector extensions, which is how the compiler's
// own intrinsics for them are written, so they compile to the same code.
// Each instruction-set file derives its vector type from VectorLanes<16> or
// VectorLanes<32> and adds what its instructions do their own way:
// saturating adds, multiply-high, averages, unpacking and packing within
// each 16 bytes, and the SSSE3 shuffles. Included only by the x86 kernel
// files, in their anonymous namespaces, so that every instantiation is
// built with its file's flags; it includes nothing with inline functions.
#pragma once

#include <cstdint>

namespace {

template <int Bytes>
struct LaneTypes;

// Vec is the intrinsics' __m128i or __m256i without their may_alias, which
// nothing needs: loads and stores go through memcpy, which compiles to the
// same unaligned moves. A vector_size that depends on a template parameter
// is ignored, hence one record per width.
template <>
struct LaneTypes<16> {
    typedef long long Vec __attribute__((vector_size(16)));
    typedef short Signed __attribute__((vector_size(16)));
    typedef unsigned short Unsigned __attribute__((vector_size(16)));
};

template <>
struct LaneTypes<32> {
    typedef long long Vec __attribute__((vector_size(32)));
    typedef short Signed __attribute__((vector_size(32)));
    typedef unsigned short Unsigned __attribute__((vector_size(32)));
};

// Arithmetic on 16-bit lanes, wrapping as the instructions do (in unsigned
// lanes, as the intrinsics compute it: a signed lane's overflow would be
// undefined); the bit operations on whole vectors.
template <int Bytes>
struct VectorLanes {
    using Vec = typename LaneTypes<Bytes>::Vec;
    using Signed = typename LaneTypes<Bytes>::Signed;
    using Unsigned = typename LaneTypes<Bytes>::Unsigned;

    static constexpr int kBytes = Bytes;

    static Vec load(const std::uint8_t* p) {
        Vec v;
        __builtin_memcpy(&v, p, sizeof v);
        return v;
    }

    static void store(std::uint8_t* p, Vec v) { __builtin_memcpy(p, &v, sizeof v); }

    static Vec zero() { return Vec{}; }
    static Vec set1(short x) { return Vec(Signed{} + x); }
    static Vec add(Vec a, Vec b) { return Vec(Unsigned(a) + Unsigned(b)); }
    static Vec sub(Vec a, Vec b) { return Vec(Unsigned(a) - Unsigned(b)); }
    static Vec mullo(Vec a, Vec b) { return Vec(Unsigned(a) * Unsigned(b)); }
    static Vec shift_right(Vec v, int bits) { return Vec(Unsigned(v) >> bits); }
    static Vec shift_right_signed(Vec v, int bits) { return Vec(Signed(v) >> bits); }
    static Vec and_bits(Vec a, Vec b) { return a & b; }
    static Vec or_bits(Vec a, Vec b) { return a | b; }

    // Each 16-bit lane's low or high byte.
    static Vec low_byte_lanes(Vec v) { return and_bits(v, set1(0x00ff)); }
    static Vec high_byte_lanes(Vec v) { return shift_right(v, 8); }
};

}  // namespace
