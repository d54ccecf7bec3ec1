// Sizes and bits of the pixel formats, in both builds.
#include "common/pixel_format.h"

#include <gtest/gtest.h>

namespace {

// A 32-bit process (the module's i686 build) cannot hold these sizes: there
// they are no size at all, never their low 32 bits.
constexpr bool wide_sizes = sizeof(std::size_t) == 8;
// The size expected of a frame past 4 GiB: the full count where std::size_t has 64 bits, otherwise
// 0. A plain cast in a 32-bit build would turn 4295032832 into 65536.
constexpr std::size_t if_addressable(std::uint64_t bytes) {
    return wide_sizes ? static_cast<std::size_t>(bytes) : 0;
}

// An odd width is not rounded up for YUY2: 641 pixels take 1282 bytes a row. Compressed and
// unknown formats and a zero dimension have no computable size and give 0.
TEST(PixelFormatTest, FrameSizesOfTheStreamedFormats) {
    const struct {
        PixelFormat format;
        std::int32_t width, height;
        std::size_t bytes;
    } cases[] = {
        {PixelFormat::YUY2, 641, 480, 641u * 480u * 2u},
        {PixelFormat::HDYC, 320, 240, 320u * 240u * 2u},
        {PixelFormat::RGB24, 320, 240, 320u * 240u * 3u},
        // DIB rows of RGB24 end on 4 bytes: 6 -> 8, 9 -> 12, 4098 -> 4100.
        {PixelFormat::RGB24, 2, 2, 16u},
        {PixelFormat::RGB24, 3, 1, 12u},
        {PixelFormat::RGB24, 1366, 768, 4100u * 768u},
        {PixelFormat::ARGB, 3, 1, 12u},
        {PixelFormat::NV12, 1280, 720, 1280u * 720u * 3u / 2u},
        {PixelFormat::I420, 2, 2, 6u},
        {PixelFormat::Y800, 5, 3, 15u},
        {PixelFormat::H264, 1280, 720, 0u},
        {PixelFormat::Unknown, 8, 8, 0u},
        {PixelFormat::NV12, 0, 8, 0u},
        // Past 4 GiB; the first by 64 KiB, whose low bits would pass for a small frame.
        {PixelFormat::XRGB, 65537, 16384, if_addressable(4295032832ull)},
        {PixelFormat::RGB24, 65536, 65536, if_addressable(12884901888ull)},
        {PixelFormat::NV12, 65536, 43691, if_addressable(4295000064ull)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.format) << " " << c.width << "x" << c.height);
        EXPECT_EQ(pixel_format_frame_size(c.format, c.width, c.height), c.bytes);
    }
}

// For planar formats the row is that of the first plane, so I420 at 642 gives 642 with no chroma
// counted. P010 takes two bytes a sample, 1280 for 640. A negative width gives 0 and does not wrap
// to a huge unsigned count.
TEST(PixelFormatTest, RowBytesAsADibLaysRowsOut) {
    const struct {
        PixelFormat format;
        std::int32_t width;
        std::size_t bytes;
    } cases[] = {
        {PixelFormat::RGB24, 2, 8u},    {PixelFormat::RGB24, 1366, 4100u}, {PixelFormat::RGB24, 640, 1920u},
        {PixelFormat::XRGB, 3, 12u},    {PixelFormat::YUY2, 641, 1282u},   {PixelFormat::NV12, 1280, 1280u},
        {PixelFormat::I420, 642, 642u}, {PixelFormat::P010, 640, 1280u},   {PixelFormat::Y800, 5, 5u},
        {PixelFormat::MJPEG, 640, 0u},  {PixelFormat::Any, 640, 0u},       {PixelFormat::RGB24, 0, 0u},
        {PixelFormat::YUY2, -2, 0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.format) << " width " << c.width);
        EXPECT_EQ(pixel_format_row_bytes(c.format, c.width), c.bytes);
    }
}

// The second argument is a stride in bytes, not a width in pixels: 1408 holds 704 pixels of YUY2,
// and 1924 is 641 pixels of RGB24, 1923 bytes rounded up to 4. NV12 and I420 add half the luma
// bytes for chroma, so 704 by 480 gives 337920 + 168960 = 506880.
TEST(PixelFormatTest, StridedFramesHoldTheirChromaBelowTheRows) {
    EXPECT_EQ(pixel_format_strided_frame_size(PixelFormat::NV12, 704, 480), 704u * 480 * 3 / 2);
    EXPECT_EQ(pixel_format_strided_frame_size(PixelFormat::I420, 704, 480), 704u * 480 * 3 / 2);
    EXPECT_EQ(pixel_format_strided_frame_size(PixelFormat::YUY2, 1408, 480), 1408u * 480);
    EXPECT_EQ(pixel_format_strided_frame_size(PixelFormat::RGB24, 1924, 480), 1924u * 480);
    EXPECT_EQ(pixel_format_strided_frame_size(PixelFormat::MJPEG, 1408, 480), 0u);
    EXPECT_EQ(pixel_format_strided_frame_size(PixelFormat::NV12, 0, 480), 0u);
    EXPECT_EQ(pixel_format_strided_frame_size(PixelFormat::YUY2, 131074, 32768), if_addressable(4295032832ull));
    // The odd height is not rounded: 65536 * 43691 = 2863333376 bytes of luma, and exactly half of
    // that again for chroma.
    EXPECT_EQ(pixel_format_strided_frame_size(PixelFormat::NV12, 65536, 43691), if_addressable(4295000064ull));
}

}  // namespace
