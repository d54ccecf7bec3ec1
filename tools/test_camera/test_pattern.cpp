#include "tools/test_camera/test_pattern.h"

#include <algorithm>
#include <cstring>

namespace {

struct Rgb {
    int r;
    int g;
    int b;
};

struct Yuv {
    std::uint8_t y;
    std::uint8_t u;
    std::uint8_t v;
};

// 75% colour bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr Rgb kBars[8] = {
    {191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0}, {191, 0, 191}, {191, 0, 0}, {0, 0, 191}, {0, 0, 0},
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

std::uint8_t clamp_byte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// BT.601 studio range, the integer form the forwarder converts RGB24 with,
// so a pixel has the same luma in every format of the pattern.
Yuv to_yuv(const Rgb& p) {
    return Yuv{clamp_byte(((66 * p.r + 129 * p.g + 25 * p.b + 128) >> 8) + 16),
               clamp_byte(((-38 * p.r - 74 * p.g + 112 * p.b + 128) >> 8) + 128),
               clamp_byte(((112 * p.r - 94 * p.g - 18 * p.b + 128) >> 8) + 128)};
}

// A position that runs from 0 to `range` and back again as k grows.
int bounce(std::int64_t k, std::int64_t speed, int range) {
    if (range <= 0) return 0;
    const std::int64_t period = 2 * static_cast<std::int64_t>(range);
    const std::int64_t phase = ((k * speed) % period + period) % period;
    return static_cast<int>(phase <= range ? phase : period - phase);
}

// The picture is made in RGB; the YUV formats carry its conversion.
struct Picture {
    int width;
    int height;
    int ramp_blue;
    int box_x, box_y, box_w, box_h;
    Rgb box_colour;

    Picture(int w, int h, std::int64_t k) : width(w), height(h) {
        const int m = static_cast<int>(((k % 256) + 256) % 256);
        ramp_blue = (m * 8) % 256;
        box_w = std::max(1, std::min(w, std::max(2, w / 6)));
        box_h = std::max(1, std::min(h, std::max(2, h / 5)));
        box_x = bounce(k, 7, w - box_w);
        box_y = bounce(k, 5, h - box_h);
        box_colour = Rgb{(m * 37) % 256, (m * 59 + 80) % 256, (m * 83 + 160) % 256};
    }

    Rgb rgb_at(int x, int y) const {
        if (x >= box_x && x < box_x + box_w && y >= box_y && y < box_y + box_h) return box_colour;
        if (static_cast<std::int64_t>(y) * 3 < static_cast<std::int64_t>(height) * 2) {
            Rgb bar = kBars[static_cast<std::int64_t>(x) * 8 / width];
            // Odd rows have other chroma than even ones, so a 4:2:0 path that
            // takes the wrong row (or no mean) shows.
            if (y & 1) {
                bar.r += 16;
                bar.b += 24;
            }
            return bar;
        }
        // Below the bars: red across, green down, blue over time.
        return Rgb{static_cast<int>(static_cast<std::int64_t>(x) * 255 / width),
                   static_cast<int>(static_cast<std::int64_t>(y) * 255 / height), ramp_blue};
    }

    Yuv at(int x, int y) const { return to_yuv(rgb_at(x, y)); }
};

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
            const Rgb p = picture.rgb_at(x, y);
            pixel[0] = static_cast<std::uint8_t>(p.b);
            pixel[1] = static_cast<std::uint8_t>(p.g);
            pixel[2] = static_cast<std::uint8_t>(p.r);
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
