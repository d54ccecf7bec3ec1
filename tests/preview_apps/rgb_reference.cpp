/*
 * Converts YUV pixels to BGR and compares or reorders BGR pictures, without keeping any state.
 * bgr_row_from_nv12 puts each pixel of a row through bgr_from_yuv; the comparisons walk packed
 * three-byte pixels, the layout bgr_from_bottom_up_dib produces from a flipped bitmap. Callers
 * must pass buffers that hold the stated dimensions.
 */
#include "tests/preview_apps/rgb_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace preview {
namespace {

std::uint8_t to_byte(double value) {
    // Clamping comes before the cast, which would otherwise wrap: -3.2 becomes 0 and 257.4 becomes
    // 255.
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

// Y 235 with U and V at 128 gives c = 255 and d = e = 0, hence white; Y 16 gives black.
Bgr bgr_from_yuv(int y, int u, int v) {
    // Studio swing: luma 16..235, chroma 16..240 around 128; Kr 0.299, Kb 0.114.
    const double c = 255.0 / 219.0 * (y - 16);
    const double d = 255.0 / 224.0 * (u - 128);
    const double e = 255.0 / 224.0 * (v - 128);
    return Bgr{to_byte(c + 1.772 * d), to_byte(c - 0.344136 * d - 0.714136 * e), to_byte(c + 1.402 * e)};
}

void bgr_row_from_nv12(const std::uint8_t* nv12, int width, int height, int y, std::uint8_t* out) {
    const std::uint8_t* luma = nv12 + static_cast<std::size_t>(y) * width;
    // The interleaved chroma rows follow the luma plane and are also `width` bytes long; rows 4
    // and 5 both use chroma row 2.
    const std::uint8_t* chroma =
        nv12 + static_cast<std::size_t>(width) * height + static_cast<std::size_t>(y / 2) * width;
    for (int x = 0; x < width; ++x, out += 3) {
        // (x / 2) * 2 rounds down to the pair's U byte: x = 5 reads U at 4 and V at 5.
        const Bgr p = bgr_from_yuv(luma[x], chroma[(x / 2) * 2], chroma[(x / 2) * 2 + 1]);
        out[0] = p.b;
        out[1] = p.g;
        out[2] = p.r;
    }
}

double matching_share(const std::uint8_t* a, const std::uint8_t* b, int pixels, int tolerance) {
    if (pixels <= 0) return 0.0;
    int matching = 0;
    for (int i = 0; i < pixels; ++i, a += 3, b += 3) {
        if (std::abs(a[0] - b[0]) <= tolerance && std::abs(a[1] - b[1]) <= tolerance &&
            std::abs(a[2] - b[2]) <= tolerance)
            ++matching;
    }
    return static_cast<double>(matching) / pixels;
}

bool all_near(const BgrImage& image, Bgr colour, int tolerance) {
    for (std::size_t i = 0; i + 2 < image.bytes.size(); i += 3) {
        if (std::abs(image.bytes[i] - colour.b) > tolerance || std::abs(image.bytes[i + 1] - colour.g) > tolerance ||
            std::abs(image.bytes[i + 2] - colour.r) > tolerance)
            return false;
    }
    // An empty picture has no mismatch to find, yet must not pass as a match.
    return !image.bytes.empty();
}

BgrImage bgr_from_bottom_up_dib(const std::uint8_t* dib, int width, int height, int bytes_per_pixel,
                                std::size_t stride) {
    BgrImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        // The first row in memory is the bottom one: with height 480, y = 0 reads memory row 479.
        // Stepping by `stride` skips row padding.
        const std::uint8_t* in = dib + static_cast<std::size_t>(height - 1 - y) * stride;
        std::uint8_t* out = image.bytes.data() + static_cast<std::size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x, in += bytes_per_pixel, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
    return image;
}

}  // namespace preview
