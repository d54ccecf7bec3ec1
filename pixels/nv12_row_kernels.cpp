#include "pixels/nv12_row_kernels.h"

// Plain loops over bytes with no aliasing: GCC vectorises them at -O3. The
// RGB24 formulas are the fixed integer matrix of the forwarder; ">>" on a
// negative int is an arithmetic shift (guaranteed since C++20), which is the
// floor of the division by 256 that the matrix asks for.

namespace {

inline int clamp_byte(int value) { return value < 0 ? 0 : (value > 255 ? 255 : value); }

inline int rgb_to_y(int r, int g, int b) {
    return clamp_byte(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}

inline int rgb_to_u(int r, int g, int b) {
    return clamp_byte(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}

inline int rgb_to_v(int r, int g, int b) {
    return clamp_byte(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

}  // namespace

void i420_row_to_uv(const std::uint8_t* ZAV_RESTRICT u, const std::uint8_t* ZAV_RESTRICT v,
                    std::uint8_t* ZAV_RESTRICT uv, std::size_t pairs) {
    for (std::size_t k = 0; k < pairs; ++k) {
        uv[2 * k] = u[k];
        uv[2 * k + 1] = v[k];
    }
}

void packed422_row_to_y(const std::uint8_t* ZAV_RESTRICT luma, std::uint8_t* ZAV_RESTRICT y,
                        std::size_t width) {
    for (std::size_t x = 0; x < width; ++x) {
        y[x] = luma[2 * x];
    }
}

void packed422_rows_to_uv(const std::uint8_t* ZAV_RESTRICT upper,
                          const std::uint8_t* ZAV_RESTRICT lower, std::uint8_t* ZAV_RESTRICT uv,
                          std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        uv[i] = static_cast<std::uint8_t>((upper[2 * i] + lower[2 * i]) >> 1);
    }
}

// Works through the row pair in short chunks: the B, G, R bytes are first
// split into small planes on the stack (the one loop that stays scalar, since
// SSE2 has no three-way byte shuffle), and every later loop runs over plain
// arrays, which GCC vectorises. The chunks keep the planes in L1.
void rgb24_rows_to_nv12(const std::uint8_t* ZAV_RESTRICT upper,
                        const std::uint8_t* ZAV_RESTRICT lower, std::uint8_t* ZAV_RESTRICT y_upper,
                        std::uint8_t* ZAV_RESTRICT y_lower, std::uint8_t* ZAV_RESTRICT uv,
                        std::size_t width) {
    constexpr std::size_t chunk = 64;  // even, so a chunk holds whole 2 x 2 blocks
    std::uint8_t b0[chunk], g0[chunk], r0[chunk], b1[chunk], g1[chunk], r1[chunk];
    std::int16_t u_columns[chunk], v_columns[chunk];  // sums of the two rows
    std::uint8_t u_blocks[chunk / 2], v_blocks[chunk / 2];

    for (std::size_t start = 0; start < width; start += chunk) {
        const std::size_t n = width - start < chunk ? width - start : chunk;
        const std::uint8_t* p = upper + 3 * start;
        const std::uint8_t* q = lower + 3 * start;
        for (std::size_t i = 0; i < n; ++i) {
            b0[i] = p[3 * i];
            g0[i] = p[3 * i + 1];
            r0[i] = p[3 * i + 2];
        }
        for (std::size_t i = 0; i < n; ++i) {
            b1[i] = q[3 * i];
            g1[i] = q[3 * i + 1];
            r1[i] = q[3 * i + 2];
        }
        for (std::size_t i = 0; i < n; ++i) {
            y_upper[start + i] = static_cast<std::uint8_t>(rgb_to_y(r0[i], g0[i], b0[i]));
        }
        for (std::size_t i = 0; i < n; ++i) {
            y_lower[start + i] = static_cast<std::uint8_t>(rgb_to_y(r1[i], g1[i], b1[i]));
        }
        for (std::size_t i = 0; i < n; ++i) {
            u_columns[i] = static_cast<std::int16_t>(rgb_to_u(r0[i], g0[i], b0[i]) +
                                                     rgb_to_u(r1[i], g1[i], b1[i]));
            v_columns[i] = static_cast<std::int16_t>(rgb_to_v(r0[i], g0[i], b0[i]) +
                                                     rgb_to_v(r1[i], g1[i], b1[i]));
        }
        for (std::size_t c = 0; c < n / 2; ++c) {
            u_blocks[c] = static_cast<std::uint8_t>((u_columns[2 * c] + u_columns[2 * c + 1]) >> 2);
            v_blocks[c] = static_cast<std::uint8_t>((v_columns[2 * c] + v_columns[2 * c + 1]) >> 2);
        }
        i420_row_to_uv(u_blocks, v_blocks, uv + start, n / 2);
    }
}
