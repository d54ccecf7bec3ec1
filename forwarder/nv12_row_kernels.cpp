#include "forwarder/nv12_row_kernels.h"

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

void rgb24_row_to_y(const std::uint8_t* ZAV_RESTRICT bgr, std::uint8_t* ZAV_RESTRICT y,
                    std::size_t width) {
    for (std::size_t x = 0; x < width; ++x) {
        const std::uint8_t* p = bgr + 3 * x;
        y[x] = static_cast<std::uint8_t>(rgb_to_y(p[2], p[1], p[0]));
    }
}

void rgb24_rows_to_uv(const std::uint8_t* ZAV_RESTRICT upper,
                      const std::uint8_t* ZAV_RESTRICT lower, std::uint8_t* ZAV_RESTRICT uv,
                      std::size_t width) {
    for (std::size_t c = 0; c < width / 2; ++c) {
        const std::uint8_t* a = upper + 6 * c;
        const std::uint8_t* b = lower + 6 * c;
        const int u = rgb_to_u(a[2], a[1], a[0]) + rgb_to_u(a[5], a[4], a[3]) +
                      rgb_to_u(b[2], b[1], b[0]) + rgb_to_u(b[5], b[4], b[3]);
        const int v = rgb_to_v(a[2], a[1], a[0]) + rgb_to_v(a[5], a[4], a[3]) +
                      rgb_to_v(b[2], b[1], b[0]) + rgb_to_v(b[5], b[4], b[3]);
        uv[2 * c] = static_cast<std::uint8_t>(u >> 2);
        uv[2 * c + 1] = static_cast<std::uint8_t>(v >> 2);
    }
}
