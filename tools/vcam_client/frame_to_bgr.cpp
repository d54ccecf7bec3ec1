/*
 * Converts packed YUV frames to BGR in plain integer arithmetic. The frame size is computed first
 * and serves as the gate: it refuses unsupported formats and sides, and the loops rely on it for
 * even sides and enough input bytes. Each pixel then finds its luma and the chroma it shares with
 * its neighbours and goes through the same formula.
 */
#include "tools/vcam_client/frame_to_bgr.h"

namespace {

std::uint8_t clamp_byte(int value) {
    return static_cast<std::uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

}  // namespace

void yuv_to_bgr_pixel(std::uint8_t y, std::uint8_t u, std::uint8_t v, std::uint8_t* bgr) {
    // The 128 rounds to nearest before the shift. Y 16 with neutral chroma gives 128 >> 8 = 0, and
    // Y 235 gives 65390 >> 8 = 255.
    const int c = 298 * (static_cast<int>(y) - 16) + 128;
    const int d = static_cast<int>(u) - 128;
    const int e = static_cast<int>(v) - 128;
    // Division by 256 rounds toward zero where >> floors; the sums below can
    // be negative, so shift (arithmetic in C++20) to keep the formula's floor.
    bgr[0] = clamp_byte((c + 516 * d) >> 8);
    bgr[1] = clamp_byte((c - 100 * d - 208 * e) >> 8);
    bgr[2] = clamp_byte((c + 409 * e) >> 8);
}

std::size_t client_frame_size(PixelFormat format, std::int32_t width, std::int32_t height) {
    if (width < 1 || height < 1 || width % 2 != 0) return 0;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // NV12 at 12 bits a pixel: 1280x720 gives 921600 * 12 / 8 = 1382400 bytes.
    const std::size_t frame = pixels * static_cast<std::size_t>(pixel_format_bits_per_pixel(format)) / 8;
    switch (format) {
    case PixelFormat::NV12:
    case PixelFormat::I420: return height % 2 == 0 ? frame : 0;
    case PixelFormat::YUY2: return frame;
    default: return 0;
    }
}

bool convert_frame_to_bgr24(PixelFormat format, const std::uint8_t* data, std::size_t size, std::int32_t width,
                            std::int32_t height, std::vector<std::uint8_t>& bgr) {
    bgr.clear();
    const std::size_t needed = client_frame_size(format, width, height);
    // A longer buffer is accepted and its tail ignored.
    if (needed == 0 || data == nullptr || size < needed) return false;
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);
    bgr.resize(w * h * 3);
    std::uint8_t* out = bgr.data();
    if (format == PixelFormat::YUY2) {
        for (std::size_t row = 0; row < h; ++row) {
            const std::uint8_t* line = data + row * w * 2;
            // Four bytes Y0 U Y1 V hold two pixels with one chroma pair. The even width keeps the
            // last step inside the row.
            for (std::size_t x = 0; x < w; x += 2, line += 4, out += 6) {
                yuv_to_bgr_pixel(line[0], line[1], line[3], out);
                yuv_to_bgr_pixel(line[2], line[1], line[3], out + 3);
            }
        }
        return true;
    }
    const std::uint8_t* luma = data;
    const std::uint8_t* chroma = data + w * h;
    for (std::size_t row = 0; row < h; ++row) {
        const std::uint8_t* y_line = luma + row * w;
        for (std::size_t x = 0; x < w; ++x, out += 3) {
            std::uint8_t u;
            std::uint8_t v;
            if (format == PixelFormat::NV12) {
                // One U, V pair serves a 2x2 block. With w = 8, row 3 and x 5 read the pair at 1 *
                // 8 + 2 * 2 = 12.
                const std::uint8_t* pair = chroma + (row / 2) * w + (x / 2) * 2;
                u = pair[0];
                v = pair[1];
            } else {
                // U and V are separate planes of w * h / 4 bytes. In an 8x4 frame, row 3 and x 5
                // give at = 1 * 4 + 2 = 6, with V 8 bytes further on, at 14.
                const std::size_t at = (row / 2) * (w / 2) + x / 2;
                u = chroma[at];
                v = chroma[w * h / 4 + at];
            }
            yuv_to_bgr_pixel(y_line[x], u, v, out);
        }
    }
    return true;
}
