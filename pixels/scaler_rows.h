// Row kernels of the NV12 scaler. Each does one row and trusts its arguments:
// the frame loops in frame_scaler.cpp check the sizes once per frame. Plain
// loops that GCC vectorises at -O3 where the access pattern allows it.
#pragma once

#include <cstdint>

// U plane byte i and V plane byte i from chroma pair i.
void row_split_uv(std::uint8_t* u, std::uint8_t* v, const std::uint8_t* uv, std::int32_t pairs);

// One YUY2 row from a luma row and the chroma row it shares with its
// neighbour: Y0 U Y1 V per pixel pair, which is the luma and chroma bytes
// interleaved one by one.
void row_pack_yuy2(std::uint8_t* yuy2, const std::uint8_t* y, const std::uint8_t* uv, std::int32_t width);

// dst[i] = src[columns[i]].
void row_gather(std::uint8_t* dst, const std::uint8_t* src, const std::int32_t* columns, std::int32_t count);

// Pair t of dst takes the two bytes at src + pair_offsets[t]: U and V stay
// together because every offset is even.
void row_gather_pairs(std::uint8_t* dst, const std::uint8_t* src, const std::int32_t* pair_offsets,
                      std::int32_t pairs);

// As row_gather_pairs, with U and V going to their own planes.
void row_gather_split_pairs(std::uint8_t* u, std::uint8_t* v, const std::uint8_t* src,
                            const std::int32_t* pair_offsets, std::int32_t pairs);
