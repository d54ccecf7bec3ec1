/*
 * Builds one output row from source rows with plain byte loops, either repacking neighbouring
 * samples or picking them through index tables the caller has prepared. Nothing here checks
 * bounds, so table entries must stay inside the source row; a count of zero or less writes
 * nothing.
 */
#include "frame_queue/scaler_rows.h"

void row_split_uv(std::uint8_t* u, std::uint8_t* v, const std::uint8_t* uv, std::int32_t pairs) {
    for (std::int32_t i = 0; i < pairs; ++i) {
        u[i] = uv[2 * i];
        v[i] = uv[2 * i + 1];
    }
}

// `uv` is read one byte per pixel, U and V alternating: width 2 gives y0 u0 y1 v0, and an odd
// width ends on a U without its V.
void row_pack_yuy2(std::uint8_t* yuy2, const std::uint8_t* y, const std::uint8_t* uv, std::int32_t width) {
    for (std::int32_t i = 0; i < width; ++i) {
        yuy2[2 * i] = y[i];
        yuy2[2 * i + 1] = uv[i];
    }
}

void row_gather(std::uint8_t* dst, const std::uint8_t* src, const std::int32_t* columns, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        dst[i] = src[columns[i]];
    }
}

// Offsets count bytes, not pairs: entry 6 copies bytes 6 and 7.
void row_gather_pairs(std::uint8_t* dst, const std::uint8_t* src, const std::int32_t* pair_offsets,
                      std::int32_t pairs) {
    for (std::int32_t t = 0; t < pairs; ++t) {
        const std::uint8_t* pair = src + pair_offsets[t];
        dst[2 * t] = pair[0];
        dst[2 * t + 1] = pair[1];
    }
}

void row_gather_split_pairs(std::uint8_t* u, std::uint8_t* v, const std::uint8_t* src,
                            const std::int32_t* pair_offsets, std::int32_t pairs) {
    for (std::int32_t t = 0; t < pairs; ++t) {
        const std::uint8_t* pair = src + pair_offsets[t];
        u[t] = pair[0];
        v[t] = pair[1];
    }
}

void row_gather_yuy2(std::uint8_t* yuy2, const std::uint8_t* y_src, const std::uint8_t* uv_src,
                     const std::int32_t* columns, const std::int32_t* pair_offsets, std::int32_t pairs) {
    for (std::int32_t t = 0; t < pairs; ++t) {
        const std::uint8_t* pair = uv_src + pair_offsets[t];
        // Two pixels share one chroma pair, so `columns` needs 2 * pairs entries.
        yuy2[4 * t] = y_src[columns[2 * t]];
        yuy2[4 * t + 1] = pair[0];
        yuy2[4 * t + 2] = y_src[columns[2 * t + 1]];
        yuy2[4 * t + 3] = pair[1];
    }
}
