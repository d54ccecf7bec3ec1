// An independent reference for what an RGB output of the cameras must show:
// BT.601 limited-range YUV -> RGB in floating point, and loose comparisons
// of pictures (a few levels apart is the same picture; another row, a
// flipped or striped picture is not). Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace preview {

// Top-down rows of B, G, R bytes with no padding: the picture as videoInput
// hands it to OpenCV after its flip, and as a screenshot is read.
struct BgrImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;

    const std::uint8_t* row(int y) const { return bytes.data() + static_cast<std::size_t>(y) * width * 3; }
    const std::uint8_t* pixel(int x, int y) const { return row(y) + static_cast<std::size_t>(x) * 3; }
};

struct Bgr {
    std::uint8_t b;
    std::uint8_t g;
    std::uint8_t r;
};

Bgr bgr_from_yuv(int y, int u, int v);

// Row y of an NV12 frame, into width * 3 bytes; each pixel takes the
// chroma of its 2x2 block.
void bgr_row_from_nv12(const std::uint8_t* nv12, int width, int height, int y, std::uint8_t* out);

// The share of the `pixels` pixels of two BGR runs whose three channels are
// all within `tolerance` levels.
double matching_share(const std::uint8_t* a, const std::uint8_t* b, int pixels, int tolerance);

// Every pixel within `tolerance` of `colour`.
bool all_near(const BgrImage& image, Bgr colour, int tolerance);

// A bottom-up DIB of `stride`-byte rows, 3 or 4 bytes a pixel, turned into
// top-down BGR rows: what videoInput's getPixels(flipImage) does.
BgrImage bgr_from_bottom_up_dib(const std::uint8_t* dib, int width, int height, int bytes_per_pixel,
                                std::size_t stride);

}  // namespace preview
