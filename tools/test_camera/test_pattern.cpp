#include "tools/test_camera/test_pattern.h"

#include <algorithm>
#include <cstring>

namespace {

struct Yuv {
    std::uint8_t y;
    std::uint8_t u;
    std::uint8_t v;
};

// 75% colour bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr Yuv kBars[8] = {
    {180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
    {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128},
};

int bits_of(PixelFormat format) {
    switch (format) {
        case PixelFormat::YUY2:
        case PixelFormat::UYVY:
        case PixelFormat::HDYC:
        case PixelFormat::YVYU:
            return 16;
        case PixelFormat::NV12:
        case PixelFormat::I420:
        case PixelFormat::YV12:
            return 12;
        case PixelFormat::Y800:
            return 8;
        case PixelFormat::RGB24:
            return 24;
        case PixelFormat::XRGB:
        case PixelFormat::ARGB:
            return 32;
        default:
            return 0;
    }
}

// A position that runs from 0 to `range` and back again as k grows.
int bounce(std::int64_t k, std::int64_t speed, int range) {
    if (range <= 0) return 0;
    const std::int64_t period = 2 * static_cast<std::int64_t>(range);
    const std::int64_t phase = ((k * speed) % period + period) % period;
    return static_cast<int>(phase <= range ? phase : period - phase);
}

struct Picture {
    int width;
    int height;
    std::int64_t k;
    int box_x, box_y, box_w, box_h;
    Yuv box_colour;

    Picture(int w, int h, std::int64_t frame) : width(w), height(h), k(frame) {
        box_w = std::max(1, std::min(w, std::max(2, w / 6)));
        box_h = std::max(1, std::min(h, std::max(2, h / 5)));
        box_x = bounce(k, 7, w - box_w);
        box_y = bounce(k, 5, h - box_h);
        const std::int64_t m = ((k % 256) + 256) % 256;
        box_colour = Yuv{static_cast<std::uint8_t>(60 + (m * 11) % 140), static_cast<std::uint8_t>((m * 29 + 40) % 256),
                         static_cast<std::uint8_t>((m * 53 + 90) % 256)};
    }

    Yuv at(int x, int y) const {
        if (x >= box_x && x < box_x + box_w && y >= box_y && y < box_y + box_h) return box_colour;
        const std::int64_t m = ((k % 64) + 64) % 64;
        if (static_cast<std::int64_t>(y) * 3 < static_cast<std::int64_t>(height) * 2) {
            Yuv bar = kBars[static_cast<std::int64_t>(x) * 8 / width];
            // Odd rows differ in chroma, so a 4:2:0 path that takes the wrong
            // row (or no mean) shows.
            if (y & 1) {
                bar.u = static_cast<std::uint8_t>(bar.u + 3);
                bar.v = static_cast<std::uint8_t>(bar.v - 3);
            }
            return bar;
        }
        // Below the bars: a luma ramp over chroma that varies in both
        // directions and in time.
        return Yuv{static_cast<std::uint8_t>(16 + static_cast<std::int64_t>(x) * 219 / width),
                   static_cast<std::uint8_t>(96 + (y * 3 + m) % 64), static_cast<std::uint8_t>(96 + (x * 2 + m) % 64)};
    }
};

std::uint8_t clamp_byte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// BT.601 studio range to RGB, integer arithmetic.
void to_bgr(const Yuv& p, std::uint8_t* bgr) {
    const int c = p.y - 16;
    const int d = p.u - 128;
    const int e = p.v - 128;
    bgr[0] = clamp_byte((298 * c + 516 * d + 128) >> 8);
    bgr[1] = clamp_byte((298 * c - 100 * d - 208 * e + 128) >> 8);
    bgr[2] = clamp_byte((298 * c + 409 * e + 128) >> 8);
}

void fill_packed_422(const Picture& picture, PixelFormat format, std::uint8_t* out) {
    // Byte offsets within one pixel's two bytes, and whether an even pixel
    // carries U (odd pixels carry the other chroma value of the pair).
    const bool luma_first = format == PixelFormat::YUY2 || format == PixelFormat::YVYU;
    const bool u_on_even = format != PixelFormat::YVYU;
    const std::size_t row_bytes = static_cast<std::size_t>(picture.width) * 2;
    for (int y = 0; y < picture.height; ++y) {
        std::uint8_t* row = out + row_bytes * static_cast<std::size_t>(y);
        for (int x = 0; x < picture.width; ++x) {
            const Yuv p = picture.at(x, y);
            const Yuv pair = (x & 1) ? picture.at(x - 1, y) : p;
            const bool u_here = ((x & 1) == 0) == u_on_even;
            const std::uint8_t chroma = u_here ? pair.u : pair.v;
            row[2 * x + (luma_first ? 0 : 1)] = p.y;
            row[2 * x + (luma_first ? 1 : 0)] = chroma;
        }
    }
}

void fill_420(const Picture& picture, PixelFormat format, std::size_t size, std::uint8_t* out) {
    const std::size_t w = static_cast<std::size_t>(picture.width);
    const std::size_t h = static_cast<std::size_t>(picture.height);
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) out[y * w + x] = picture.at(static_cast<int>(x), static_cast<int>(y)).y;
    }
    // Odd sizes leave bytes that no chroma sample covers: keep them neutral.
    std::memset(out + w * h, 128, size - w * h);
    const std::size_t cw = w / 2;
    const std::size_t ch = h / 2;
    std::uint8_t* chroma = out + w * h;
    for (std::size_t cy = 0; cy < ch; ++cy) {
        for (std::size_t cx = 0; cx < cw; ++cx) {
            const Yuv p = picture.at(static_cast<int>(2 * cx), static_cast<int>(2 * cy));
            const std::size_t i = cy * cw + cx;
            if (format == PixelFormat::NV12) {
                chroma[2 * i] = p.u;
                chroma[2 * i + 1] = p.v;
            } else {
                const bool u_first = format == PixelFormat::I420;
                chroma[i] = u_first ? p.u : p.v;
                chroma[cw * ch + i] = u_first ? p.v : p.u;
            }
        }
    }
}

void fill_rgb(const Picture& picture, int bytes_per_pixel, std::uint8_t* out) {
    std::uint8_t* pixel = out;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            to_bgr(picture.at(x, y), pixel);
            if (bytes_per_pixel == 4) pixel[3] = 255;
            pixel += bytes_per_pixel;
        }
    }
}

}  // namespace

std::size_t test_pattern_size(PixelFormat format, int width, int height) {
    const int bits = bits_of(format);
    if (bits == 0 || width < 1 || height < 1) return 0;
    return static_cast<std::size_t>(static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
                                    static_cast<std::uint64_t>(bits) / 8);
}

void test_pattern_fill(PixelFormat format, int width, int height, std::int64_t k, std::uint8_t* out) {
    const std::size_t size = test_pattern_size(format, width, height);
    if (size == 0 || out == nullptr) return;
    const Picture picture(width, height, k);
    switch (format) {
        case PixelFormat::YUY2:
        case PixelFormat::UYVY:
        case PixelFormat::HDYC:
        case PixelFormat::YVYU:
            fill_packed_422(picture, format, out);
            break;
        case PixelFormat::NV12:
        case PixelFormat::I420:
        case PixelFormat::YV12:
            fill_420(picture, format, size, out);
            break;
        case PixelFormat::Y800:
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    out[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                        picture.at(x, y).y;
                }
            }
            break;
        case PixelFormat::RGB24:
            fill_rgb(picture, 3, out);
            break;
        case PixelFormat::XRGB:
        case PixelFormat::ARGB:
            fill_rgb(picture, 4, out);
            break;
        default:
            break;
    }
}
