// The test camera's picture: sizes, bounds, determinism, motion, and the
// same picture in every format.
#include "tools/test_camera/test_pattern.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// The formats the looping tests run through. MJPEG, H264 and P010 stay out: their frame size is 0,
// so two frames would both be empty vectors and the check that consecutive frames differ would
// fail.
const PixelFormat kPatternFormats[] = {
    PixelFormat::YUY2, PixelFormat::UYVY, PixelFormat::HDYC,  PixelFormat::YVYU, PixelFormat::NV12, PixelFormat::I420,
    PixelFormat::YV12, PixelFormat::Y800, PixelFormat::RGB24, PixelFormat::XRGB, PixelFormat::ARGB,
};

std::vector<std::uint8_t> frame(PixelFormat format, int width, int height, std::int64_t k) {
    std::vector<std::uint8_t> bytes(test_pattern_size(format, width, height));
    test_pattern_fill(format, width, height, k, bytes.data());
    return bytes;
}

// Rows have no padding, even for an odd width: 641x480 YUY2 is 615360 bytes. NV12 and I420 take
// one and a half bytes per pixel, so 1280x720 is 921600 + 460800 = 1382400. Formats without a
// pattern and a zero or negative side give 0.
TEST(TestPatternTest, SizesAreTightlyPackedFrames) {
    const struct {
        PixelFormat format;
        int width, height;
        std::size_t bytes;
    } cases[] = {
        {PixelFormat::YUY2, 641, 480, 641u * 480u * 2u},
        {PixelFormat::HDYC, 320, 240, 320u * 240u * 2u},
        {PixelFormat::NV12, 1280, 720, 1382400u},
        {PixelFormat::I420, 2, 2, 6u},
        {PixelFormat::RGB24, 320, 240, 230400u},
        {PixelFormat::ARGB, 3, 1, 12u},
        {PixelFormat::Y800, 5, 3, 15u},
        {PixelFormat::MJPEG, 1280, 720, 0u},
        {PixelFormat::H264, 1280, 720, 0u},
        {PixelFormat::P010, 64, 64, 0u},
        {PixelFormat::NV12, 0, 720, 0u},
        {PixelFormat::NV12, 1280, -720, 0u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(test_pattern_size(c.format, c.width, c.height), c.bytes)
            << static_cast<int>(c.format) << " " << c.width << "x" << c.height;
    }
}

TEST(TestPatternTest, FillWritesExactlyItsSizeForOddAndTinyFrames) {
    const int sizes[][2] = {{1, 1}, {3, 3}, {2, 2}, {641, 480}, {17, 5}};
    for (const PixelFormat format : kPatternFormats) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(format) << " " << size[0] << "x" << size[1]);
            const std::size_t bytes = test_pattern_size(format, size[0], size[1]);
            // The 64 bytes after the frame hold a marker. A fill that rounds an odd side up
            // further than the size function does, as could happen in the chroma of a 17x5 frame,
            // overwrites some of them.
            std::vector<std::uint8_t> buffer(bytes + 64, 0xA5);
            test_pattern_fill(format, size[0], size[1], 7, buffer.data());
            for (std::size_t i = bytes; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xA5) << "byte " << i;
        }
    }
    test_pattern_fill(PixelFormat::MJPEG, 64, 64, 0, nullptr);  // nothing to write, nothing written
}

TEST(TestPatternTest, FramesAreAPureFunctionOfTheirNumberAndMove) {
    for (const PixelFormat format : kPatternFormats) {
        SCOPED_TRACE(static_cast<int>(format));
        const std::vector<std::uint8_t> first = frame(format, 320, 240, 41);
        EXPECT_EQ(first, frame(format, 320, 240, 41));
        // Consecutive frames differ, and so do frames far apart.
        EXPECT_NE(first, frame(format, 320, 240, 42));
        // Frame 641 against frame 41 finds a motion that repeats after any number of frames
        // dividing 600, such as 60 or 100.
        EXPECT_NE(first, frame(format, 320, 240, 41 + 600));
        // The size does not depend on the frame number, so what this adds is a fill with a
        // negative one, where a C++ remainder is negative too and could become a bad index.
        EXPECT_EQ(frame(format, 320, 240, -3).size(), first.size());
    }
}

struct Yuv {
    // Ints, so that -1 can mark a format without chroma to compare.
    int y, u, v;
};

// Reads back pixel (x, y) of a frame; for 4:2:x formats the chroma of its
// pair or block. RGB formats give luma only, by the forwarder's BT.601
// integer formula.
Yuv pixel_of(PixelFormat format, const std::vector<std::uint8_t>& f, int width, int height, int x, int y) {
    // The offsets hold for even widths and heights only, as a chroma row is taken to be w / 2
    // samples long. For pixel (5, 2) of a 320-wide frame, at is 645, pair is (640 + 4) * 2 = 1288
    // and chroma is 1 * 160 + 2 = 162.
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);
    const std::size_t at = static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x);
    const std::size_t pair = (static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x & ~1)) * 2;
    const std::size_t chroma = static_cast<std::size_t>(y / 2) * (w / 2) + static_cast<std::size_t>(x / 2);
    switch (format) {
    case PixelFormat::YUY2: return {f[at * 2], f[pair + 1], f[pair + 3]};
    case PixelFormat::YVYU: return {f[at * 2], f[pair + 3], f[pair + 1]};
    case PixelFormat::UYVY:
    case PixelFormat::HDYC: return {f[at * 2 + 1], f[pair], f[pair + 2]};
    case PixelFormat::NV12: return {f[at], f[w * h + chroma * 2], f[w * h + chroma * 2 + 1]};
    // I420 puts the U plane first and V a quarter of w * h later; YV12 below has the two swapped,
    // and reading one as the other would exchange the colours.
    case PixelFormat::I420: return {f[at], f[w * h + chroma], f[w * h + w * h / 4 + chroma]};
    case PixelFormat::YV12: return {f[at], f[w * h + w * h / 4 + chroma], f[w * h + chroma]};
    case PixelFormat::Y800: return {f[at], -1, -1};
    default: {
        const std::size_t bpp = format == PixelFormat::RGB24 ? 3 : 4;
        // Bytes lie in the order blue, green, red. White gives (220 * 255 + 128) >> 8 = 219, plus
        // 16 is 235; black gives 16.
        const int b = f[at * bpp], g = f[at * bpp + 1], r = f[at * bpp + 2];
        return {((66 * r + 129 * g + 25 * b + 128) >> 8) + 16, -1, -1};
    }
    }
}

TEST(TestPatternTest, EveryFormatShowsTheSamePicture) {
    const int width = 320, height = 240;
    const std::int64_t k = 123;
    const std::vector<std::uint8_t> reference = frame(PixelFormat::NV12, width, height, k);
    for (const PixelFormat format : kPatternFormats) {
        SCOPED_TRACE(static_cast<int>(format));
        const std::vector<std::uint8_t> other = frame(format, width, height, k);
        const bool rgb = format == PixelFormat::RGB24 || format == PixelFormat::XRGB || format == PixelFormat::ARGB;
        // Even rows and columns: where every layout samples its chroma.
        for (int y = 0; y < height; y += 2) {
            for (int x = 0; x < width; x += 2) {
                const Yuv want = pixel_of(PixelFormat::NV12, reference, width, height, x, y);
                const Yuv got = pixel_of(format, other, width, height, x, y);
                // RGB formats give the luma the forwarder computes from them.
                ASSERT_EQ(got.y, want.y) << x << "," << y;
                if (rgb) continue;
                // Y800 comes here with -1 for chroma and has only its luma compared.
                if (got.u >= 0) {
                    ASSERT_EQ(got.u, want.u) << x << "," << y;
                    ASSERT_EQ(got.v, want.v) << x << "," << y;
                }
            }
        }
    }
}

TEST(TestPatternTest, LumaAndBothChromaValuesVaryAcrossTheFrame) {
    const std::vector<std::uint8_t> f = frame(PixelFormat::NV12, 320, 240, 5);
    // A picture with few colours could look the same after a plane was shifted or swapped, so each
    // component must take at least 32 values among the 19200 pixels read.
    std::set<int> ys, us, vs;
    for (int y = 0; y < 240; y += 2) {
        for (int x = 0; x < 320; x += 2) {
            const Yuv p = pixel_of(PixelFormat::NV12, f, 320, 240, x, y);
            ys.insert(p.y);
            us.insert(p.u);
            vs.insert(p.v);
        }
    }
    EXPECT_GE(ys.size(), 32u);
    EXPECT_GE(us.size(), 32u);
    EXPECT_GE(vs.size(), 32u);
    // Odd rows carry other chroma than even ones in the bars, so a 4:2:0 path
    // that averages the two rows, or picks the odd one, shows a difference.
    const std::vector<std::uint8_t> yuy2 = frame(PixelFormat::YUY2, 320, 240, 5);
    // Rows 20 and 21 belong to the same 2x2 block, for which NV12 holds a single chroma pair; YUY2
    // has its own pair in each row and can show the difference.
    const Yuv even = pixel_of(PixelFormat::YUY2, yuy2, 320, 240, 300, 20);
    const Yuv odd = pixel_of(PixelFormat::YUY2, yuy2, 320, 240, 300, 21);
    EXPECT_NE(even.u, odd.u);
    EXPECT_NE(even.v, odd.v);
}

}  // namespace
