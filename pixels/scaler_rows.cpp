/*
 * Copies bytes between rows for the NV12 scaler, either changing the layout one to one or picking
 * source columns through a table built beforehand. Each kernel does nothing for a count of zero or
 * less. Table entries are used as they stand, so they must lie inside the source row.
 */
#include "pixels/scaler_rows.h"

#include <cstring>

void row_split_uv(std::uint8_t* u, std::uint8_t* v, const std::uint8_t* uv, std::int32_t pairs) {
    for (std::int32_t i = 0; i < pairs; ++i) {
        u[i] = uv[2 * i];
        v[i] = uv[2 * i + 1];
    }
}

void row_pack_yuy2(std::uint8_t* yuy2, const std::uint8_t* y, const std::uint8_t* uv, std::int32_t width) {
    for (std::int32_t i = 0; i < width; ++i) {
        yuy2[2 * i] = y[i];
        yuy2[2 * i + 1] = uv[i];
    }
}

void row_gather(std::uint8_t* dst, const std::uint8_t* src, const std::int32_t* columns, std::int32_t count) {
    std::int32_t i = 0;
    // Four loads before four stores: a store through a byte pointer could
    // alias the table, which would otherwise order every load after it.
    for (; i + 4 <= count; i += 4) {
        const std::uint8_t a = src[columns[i]];
        const std::uint8_t b = src[columns[i + 1]];
        const std::uint8_t c = src[columns[i + 2]];
        const std::uint8_t d = src[columns[i + 3]];
        dst[i] = a;
        dst[i + 1] = b;
        dst[i + 2] = c;
        dst[i + 3] = d;
    }
    // The zero to three columns left over: a count of 10 takes 0 to 7 above and 8 and 9 here.
    for (; i < count; ++i) {
        dst[i] = src[columns[i]];
    }
}

void row_gather_pairs(std::uint8_t* dst, const std::uint8_t* src, const std::int32_t* pair_offsets,
                      std::int32_t pairs) {
    for (std::int32_t t = 0; t < pairs; ++t) {
        std::uint16_t pair;
        // memcpy moves both bytes at once without asking for an aligned address.
        std::memcpy(&pair, src + pair_offsets[t], sizeof pair);
        std::memcpy(dst + 2 * t, &pair, sizeof pair);
    }
}

void row_gather_split_pairs(std::uint8_t* u, std::uint8_t* v, const std::uint8_t* src,
                            const std::int32_t* pair_offsets, std::int32_t pairs) {
    for (std::int32_t t = 0; t < pairs; ++t) {
        const std::uint8_t* pair = src + pair_offsets[t];
        u[t] = pair[0];
        // This byte is read after u[t] is written, so the planes must not overlap src.
        v[t] = pair[1];
    }
}
