// Giving a device's media type the chosen size, and reading back into the
// kit's record what a media type delivers.
#include "capture/capture_graph_media.h"

#include <gtest/gtest.h>

#include <dvdmedia.h>

#include <cstring>

namespace {

using DShow::MediaType;
using DShow::VideoConfig;

// The interval counts units of 100 ns, so the default 333333 is about 30 frames a second. The
// check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
MediaType video_type(PixelFormat format, int width, int height, std::int64_t interval = 333333) {
    MediaType type;
    EXPECT_TRUE(DShow::build_video_media_type(format, width, height, interval, &type));
    return type;
}

// The reference points into the type's own format block, so it must not outlive the type. It fits
// only types with a VIDEOINFOHEADER block; the VIDEOINFOHEADER2 case below does its own cast.
const BITMAPINFOHEADER& header_of(const MediaType& type) {
    return reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat)->bmiHeader;
}

// The same frame described by a VIDEOINFOHEADER2 block.
MediaType as_info2(const MediaType& type) {
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
    // Zeroed first, so that all fields other than the interval and the bitmap header are 0.
    VIDEOINFOHEADER2 info2{};
    info2.AvgTimePerFrame = info->AvgTimePerFrame;
    info2.bmiHeader = info->bmiHeader;
    // A shallow copy that borrows the local info2 as its format block. The result is used after
    // this function ends, so it depends on MediaType's constructor copying the block.
    AM_MEDIA_TYPE raw = type.get();
    raw.formattype = FORMAT_VideoInfo2;
    raw.cbFormat = sizeof(info2);
    raw.pbFormat = reinterpret_cast<BYTE*>(&info2);
    return MediaType(raw);
}

TEST(ResizeVideoMediaType, SetsSizeIntervalAndFrameBytes) {
    MediaType yuy2 = video_type(PixelFormat::YUY2, 160, 120);
    ASSERT_TRUE(DShow::resize_video_media_type(&yuy2, 336, 248, 500000));
    DShow::VideoFormat read;
    ASSERT_TRUE(DShow::parse_video_media_type(*yuy2.get(), &read));
    EXPECT_EQ(read, (DShow::VideoFormat{PixelFormat::YUY2, 336, 248, 500000}));
    // YUY2 takes two bytes a pixel, so the frame is 336 * 248 * 2 = 166656 bytes, and the header
    // and the sample size must both say so.
    EXPECT_EQ(header_of(yuy2).biSizeImage, 336u * 248 * 2);
    EXPECT_EQ(yuy2->lSampleSize, 336u * 248 * 2);

    // Top-down rows stay top-down.
    MediaType top_down = video_type(PixelFormat::RGB24, 320, 240);
    // A negative height marks top-down rows. The new size is passed as a positive 480, so the sign
    // has to be carried over from the old header.
    reinterpret_cast<VIDEOINFOHEADER*>(top_down.get()->pbFormat)->bmiHeader.biHeight = -240;
    ASSERT_TRUE(DShow::resize_video_media_type(&top_down, 640, 480, 333333));
    EXPECT_EQ(header_of(top_down).biHeight, -480);

    MediaType info2 = as_info2(video_type(PixelFormat::NV12, 160, 120));
    ASSERT_TRUE(DShow::resize_video_media_type(&info2, 640, 480, 666666));
    // Starts as true, so the false expected below must have been written by the parse.
    bool flipped = true;
    ASSERT_TRUE(DShow::parse_video_media_type(*info2.get(), &read, &flipped));
    EXPECT_EQ(read, (DShow::VideoFormat{PixelFormat::NV12, 640, 480, 666666}));
    EXPECT_FALSE(flipped);
    EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER2*>(info2->pbFormat)->bmiHeader.biSizeImage, 640u * 480 * 3 / 2);

    // A compressed frame has no fixed size: the device's own bound stays.
    MediaType mjpeg = video_type(PixelFormat::MJPEG, 1280, 720);
    const DWORD bound = header_of(mjpeg).biSizeImage;
    ASSERT_TRUE(DShow::resize_video_media_type(&mjpeg, 640, 480, 333333));
    EXPECT_EQ(header_of(mjpeg).biSizeImage, bound);

    MediaType broken = video_type(PixelFormat::YUY2, 160, 120);
    // Only the stated length shrinks; the block itself stays in place. The resize must go by
    // cbFormat and refuse.
    broken.get()->cbFormat = 4;
    EXPECT_FALSE(DShow::resize_video_media_type(&broken, 320, 240, 333333));
}

TEST(WriteDeliveredFormat, FillsTheRecordFromTheType) {
    // The requested format follows the delivered one only if the two were equal before the call.
    // Any and Any both become NV12, while a request for YUY2 beside a delivered Any stays YUY2.
    struct Case {
        const char* what;
        PixelFormat requested_before;
        PixelFormat delivered_before;
        LONG height;
        PixelFormat requested_after;
        bool flipped;
    };
    const Case cases[] = {
        {"both equal: both follow", PixelFormat::Any, PixelFormat::Any, 480, PixelFormat::NV12, false},
        {"both equal, other format", PixelFormat::YUY2, PixelFormat::YUY2, 480, PixelFormat::NV12, false},
        {"request differs: kept", PixelFormat::YUY2, PixelFormat::Any, 480, PixelFormat::YUY2, false},
        {"negative height: flipped", PixelFormat::NV12, PixelFormat::NV12, -480, PixelFormat::NV12, true},
    };
    for (const Case& c : cases) {
        MediaType type = video_type(PixelFormat::NV12, 640, 480, 400000);
        reinterpret_cast<VIDEOINFOHEADER*>(type.get()->pbFormat)->bmiHeader.biHeight = c.height;
        VideoConfig config;
        config.requestedFormat = c.requested_before;
        config.deliveredFormat = c.delivered_before;
        // Starts as the opposite of the expected value, so a call that leaves the flag alone fails
        // the case.
        config.flipped = !c.flipped;
        ASSERT_TRUE(DShow::write_delivered_format(*type.get(), &config)) << c.what;
        EXPECT_EQ(config.width, 640) << c.what;
        // The height is reported without its sign: -480 gives 480, with the direction told by
        // flipped alone.
        EXPECT_EQ(config.height, 480) << c.what;
        EXPECT_EQ(config.flipped, c.flipped) << c.what;
        EXPECT_EQ(config.frameInterval, 400000) << c.what;
        EXPECT_EQ(config.deliveredFormat, PixelFormat::NV12) << c.what;
        EXPECT_EQ(config.requestedFormat, c.requested_after) << c.what;
    }

    MediaType broken = video_type(PixelFormat::NV12, 640, 480);
    broken.get()->cbFormat = 0;
    VideoConfig untouched;
    // A recognisable value: a refused type must leave the record as it was, not half filled.
    untouched.width = 7;
    EXPECT_FALSE(DShow::write_delivered_format(*broken.get(), &untouched));
    EXPECT_EQ(untouched.width, 7);
    EXPECT_EQ(untouched.deliveredFormat, PixelFormat::Any);
}

}  // namespace
