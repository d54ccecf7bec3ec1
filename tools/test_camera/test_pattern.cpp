#include "tools/test_camera/test_pattern.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

std::uint8_t clamp_byte(int value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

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

// The picture is made in RGB; the YUV formats carry its conversion. Rows are
// made one at a time from tables built once per frame, so a 1280x720 frame
// costs a few milliseconds, well inside a frame interval.
class Picture {
public:
    Picture(int w, int h, std::int64_t k)
        : width_(w), height_(h), bar_of_x_(static_cast<std::size_t>(w)), red_of_x_(static_cast<std::size_t>(w)) {
        const int m = static_cast<int>(((k % 256) + 256) % 256);
        ramp_blue_ = (m * 8) % 256;
        box_w_ = std::max(1, std::min(w, std::max(2, w / 6)));
        box_h_ = std::max(1, std::min(h, std::max(2, h / 5)));
        box_x_ = bounce(k, 7, w - box_w_);
        box_y_ = bounce(k, 5, h - box_h_);
        box_colour_ = Rgb{(m * 37) % 256, (m * 59 + 80) % 256, (m * 83 + 160) % 256};
        for (int x = 0; x < w; ++x) {
            bar_of_x_[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(static_cast<std::int64_t>(x) * 8 / w);
            red_of_x_[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(static_cast<std::int64_t>(x) * 255 / w);
        }
        for (int odd = 0; odd < 2; ++odd) {
            for (int bar = 0; bar < 8; ++bar) {
                bar_rgb_[odd][bar] = bar_colour(bar, odd != 0);
                bar_yuv_[odd][bar] = to_yuv(bar_rgb_[odd][bar]);
            }
        }
        box_yuv_ = to_yuv(box_colour_);
    }

    int width() const { return width_; }
    int height() const { return height_; }

    template <typename Pixel, typename Convert>
    void row(int y, Pixel* out, const Pixel (&bars)[2][8], const Pixel& box, Convert convert) const {
        const bool in_bars = static_cast<std::int64_t>(y) * 3 < static_cast<std::int64_t>(height_) * 2;
        const int green = static_cast<int>(static_cast<std::int64_t>(y) * 255 / height_);
        for (int x = 0; x < width_; ++x) {
            const std::size_t i = static_cast<std::size_t>(x);
            out[i] = in_bars ? bars[y & 1][bar_of_x_[i]] : convert(Rgb{red_of_x_[i], green, ramp_blue_});
        }
        if (y >= box_y_ && y < box_y_ + box_h_) {
            for (int x = box_x_; x < box_x_ + box_w_; ++x) out[x] = box;
        }
    }
    void yuv_row(int y, Yuv* out) const { row(y, out, bar_yuv_, box_yuv_, to_yuv); }
    void rgb_row(int y, Rgb* out) const {
        row(y, out, bar_rgb_, box_colour_, [](const Rgb& p) { return p; });
    }

private:
    static Rgb bar_colour(int bar, bool odd_row) {
        Rgb colour = kBars[bar];
        // Odd rows have other chroma than even ones, so a 4:2:0 path that
        // takes the wrong row (or no mean) shows.
        if (odd_row) {
            colour.r += 16;
            colour.b += 24;
        }
        return colour;
    }

    int width_;
    int height_;
    int ramp_blue_;  // below the bars: red across, green down, blue over time
    int box_x_, box_y_, box_w_, box_h_;
    Rgb box_colour_;
    Yuv box_yuv_;
    Rgb bar_rgb_[2][8];
    Yuv bar_yuv_[2][8];
    std::vector<std::uint8_t> bar_of_x_;
    std::vector<std::uint8_t> red_of_x_;
};

void fill_packed_422(const Picture& picture, PixelFormat format, std::uint8_t* out) {
    // Where luma sits in a pixel's two bytes, and whether an even pixel
    // carries U (odd pixels carry the other chroma value of their pair).
    const bool luma_first = format == PixelFormat::YUY2 || format == PixelFormat::YVYU;
    const bool u_on_even = format != PixelFormat::YVYU;
    const std::size_t w = static_cast<std::size_t>(picture.width());
    std::vector<Yuv> pixels(w);
    for (int y = 0; y < picture.height(); ++y) {
        picture.yuv_row(y, pixels.data());
        std::uint8_t* row = out + w * 2 * static_cast<std::size_t>(y);
        for (std::size_t x = 0; x < w; ++x) {
            const Yuv& pair = pixels[x & ~std::size_t{1}];
            const bool u_here = ((x & 1) == 0) == u_on_even;
            row[2 * x + (luma_first ? 0 : 1)] = pixels[x].y;
            row[2 * x + (luma_first ? 1 : 0)] = u_here ? pair.u : pair.v;
        }
    }
}

void fill_planar(const Picture& picture, PixelFormat format, std::size_t size, std::uint8_t* out) {
    const std::size_t w = static_cast<std::size_t>(picture.width());
    const std::size_t h = static_cast<std::size_t>(picture.height());
    const std::size_t cw = w / 2;
    const std::size_t ch = h / 2;
    const bool has_chroma = format != PixelFormat::Y800;
    // Odd sizes leave bytes that no chroma sample covers: keep them neutral.
    if (has_chroma) std::memset(out + w * h, 128, size - w * h);
    std::uint8_t* chroma = out + w * h;
    std::vector<Yuv> pixels(w);
    for (std::size_t y = 0; y < h; ++y) {
        picture.yuv_row(static_cast<int>(y), pixels.data());
        for (std::size_t x = 0; x < w; ++x) out[y * w + x] = pixels[x].y;
        if (!has_chroma || (y & 1) != 0 || y / 2 >= ch) continue;
        // Each 2x2 block takes the chroma of its top-left pixel.
        for (std::size_t cx = 0; cx < cw; ++cx) {
            const Yuv& p = pixels[2 * cx];
            const std::size_t i = (y / 2) * cw + cx;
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

void fill_rgb(const Picture& picture, std::size_t bytes_per_pixel, bool bottom_up, std::uint8_t* out) {
    std::vector<Rgb> pixels(static_cast<std::size_t>(picture.width()));
    std::uint8_t* pixel = out;
    for (int row = 0; row < picture.height(); ++row) {
        picture.rgb_row(bottom_up ? picture.height() - 1 - row : row, pixels.data());
        for (const Rgb& p : pixels) {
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
    // P010 has bits per pixel but no pattern.
    return format == PixelFormat::P010 ? 0 : pixel_format_frame_size(format, width, height);
}

void test_pattern_fill(PixelFormat format, int width, int height, std::int64_t k, std::uint8_t* out,
                       bool rgb_bottom_up) {
    const std::size_t size = test_pattern_size(format, width, height);
    if (size == 0 || out == nullptr) return;
    const Picture picture(width, height, k);
    switch (format) {
    case PixelFormat::YUY2:
    case PixelFormat::UYVY:
    case PixelFormat::HDYC:
    case PixelFormat::YVYU: fill_packed_422(picture, format, out); break;
    case PixelFormat::NV12:
    case PixelFormat::I420:
    case PixelFormat::YV12:
    case PixelFormat::Y800: fill_planar(picture, format, size, out); break;
    case PixelFormat::RGB24: fill_rgb(picture, 3, rgb_bottom_up, out); break;
    case PixelFormat::XRGB:
    case PixelFormat::ARGB: fill_rgb(picture, 4, rgb_bottom_up, out); break;
    default: break;
    }
}
