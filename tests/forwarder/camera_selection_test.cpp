// Camera choice and listing text over lists made up here, so every rule can
// be shown without depending on which devices a prefix holds.
#include "forwarder/camera_selection.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/win/text_conversion.h"

namespace {

DShow::CaptureDeviceInfo camera(const wchar_t* name, const wchar_t* path) {
    DShow::CaptureDeviceInfo info;
    info.name = name;
    info.path = path;
    return info;
}

// Names that look like numbers or signs, a duplicate and an accented name.
const std::vector<DShow::CaptureDeviceInfo> kCameras = {
    camera(L"WebCam", L"A"),      camera(L"7", L"B"),  camera(L"WebCam", L"C"), camera(L"Cam\u00e9ra", L"D"),
    camera(L"12345678901", L"E"), camera(L"+1", L"F"), camera(L"-", L"G"),
};

struct FindCase {
    const char* argument;
    const wchar_t* path;  // null: no camera
};

const FindCase kFindCases[] = {
    {"0", L"A"},
    {"1", L"B"},
    {"01", L"B"},
    {"-0", L"A"},
    {"6", L"G"},
    {"7", nullptr},  // a number never falls back to the camera named "7"
    {"-1", nullptr},
    {"2147483647", nullptr},
    {"2147483648", nullptr},  // too big for 32 bits: a name, and no camera has it
    {"12345678901", L"E"},    // eleven digits: compared as a name
    {"+1", L"F"},
    {"-", L"G"},
    {"1x", nullptr},
    {" 1", nullptr},
    {"1 ", nullptr},
    {"", nullptr},
    {"WebCam", L"A"},  // the first of two cameras with one name
    {"webcam", nullptr},
    {"WebCam ", nullptr},
    {"Web", nullptr},
    {"Cam\xc3\xa9ra", L"D"},
    {"Camera", nullptr},
};

TEST(FindCamera, ByPositionOrExactName) {
    for (const FindCase& c : kFindCases) {
        const auto found = find_camera(kCameras, c.argument);
        if (c.path == nullptr) {
            EXPECT_FALSE(found.has_value()) << "argument \"" << c.argument << "\"";
        } else {
            ASSERT_TRUE(found.has_value()) << "argument \"" << c.argument << "\"";
            EXPECT_EQ(found->path, c.path) << "argument \"" << c.argument << "\"";
        }
    }
}

TEST(FindCamera, EmptyListFindsNothing) {
    EXPECT_FALSE(find_camera({}, "0").has_value());
    EXPECT_FALSE(find_camera({}, "WebCam").has_value());
}

DShow::FormatCaps caps(PixelFormat format, int w, int h, std::int64_t interval, int max_w = 0, int max_h = 0) {
    DShow::FormatCaps c;
    c.format = format;
    c.minWidth = w;
    c.minHeight = h;
    c.maxWidth = max_w != 0 ? max_w : w;
    c.maxHeight = max_h != 0 ? max_h : h;
    c.minInterval = interval;
    c.maxInterval = interval;
    return c;
}

TEST(FormatListing, PositionsRangesRatesAndNames) {
    DShow::CaptureDeviceInfo info = camera(L"Cam\u00e9ra \u00ab1\u00bb", L"path");
    info.caps = {
        caps(PixelFormat::MJPEG, 1920, 1080, 333333),
        caps(PixelFormat::YUY2, 640, 480, 333333),
        caps(PixelFormat::H264, 1920, 1080, 333333),
        caps(PixelFormat::NV12, 160, 120, 333333, 1920, 1080),
        caps(PixelFormat::I420, 640, 480, 333334),  // one unit longer: 29.99 fps shows as 29
        caps(PixelFormat::RGB24, 1280, 720, 0),     // no rate
        caps(PixelFormat::YVYU, 320, 240, 666666),
        caps(PixelFormat::HEVC, 3840, 2160, 333333),
        caps(PixelFormat::UYVY, 640, 480, 333333, 640, 720),  // only the height varies
        caps(static_cast<PixelFormat>(999), 2, 2, 10000000),
        caps(PixelFormat::ARGB, 8, 6, 5000000, 8, 6),
    };
    EXPECT_EQ(format_listing_text(info),
              "Formats for \"Cam\xc3\xa9ra \xc2\xab"
              "1\xc2\xbb\":\n"
              "  [1] 640x480 @ 30 fps YUY2\n"
              "  [3] 160x120-1920x1080 @ 30 fps NV12\n"
              "  [4] 640x480 @ 29 fps I420\n"
              "  [5] 1280x720 RGB24\n"
              "  [6] 320x240 @ 15 fps Unsupported\n"
              "  [8] 640x480-640x720 @ 30 fps UYVY\n"
              "  [9] 2x2 @ 1 fps Unsupported\n"
              "  [10] 8x6 @ 2 fps ARGB\n");
}

// Decoded, MJPEG entries take their own positions among the raw ones;
// H264 and HEVC still have no NV12 path.
TEST(FormatListing, DecodedMjpegAtItsTruePositions) {
    DShow::CaptureDeviceInfo info = camera(L"Webcam", L"path");
    info.caps = {
        caps(PixelFormat::MJPEG, 1920, 1080, 333333), caps(PixelFormat::YUY2, 640, 480, 333333),
        caps(PixelFormat::H264, 1920, 1080, 333333),  caps(PixelFormat::MJPEG, 1280, 720, 166666),
        caps(PixelFormat::HEVC, 3840, 2160, 333333),  caps(PixelFormat::YUY2, 1920, 1080, 2000000),
    };
    EXPECT_EQ(format_listing_text(info, true),
              "Formats for \"Webcam\":\n"
              "  [0] 1920x1080 @ 30 fps MJPEG (decoded)\n"
              "  [1] 640x480 @ 30 fps YUY2\n"
              "  [3] 1280x720 @ 60 fps MJPEG (decoded)\n"
              "  [5] 1920x1080 @ 5 fps YUY2\n");
    EXPECT_EQ(format_listing_text(info, false),
              "Formats for \"Webcam\":\n"
              "  [1] 640x480 @ 30 fps YUY2\n"
              "  [5] 1920x1080 @ 5 fps YUY2\n");
}

TEST(FormatListing, HeaderAloneWithoutListableFormats) {
    DShow::CaptureDeviceInfo info = camera(L"Empty", L"path");
    EXPECT_EQ(format_listing_text(info), "Formats for \"Empty\":\n");
    info.caps = {caps(PixelFormat::MJPEG, 640, 480, 333333), caps(PixelFormat::H264, 640, 480, 333333)};
    EXPECT_EQ(format_listing_text(info), "Formats for \"Empty\":\n");
}

struct TextCase {
    const wchar_t* wide;
    const char* utf8;
};

const TextCase kTextCases[] = {
    {L"", ""},
    {L"USB Camera 2", "USB Camera 2"},
    {L"Cam\u00e9ra", "Cam\xc3\xa9ra"},
    {L"\u30ab\u30e1\u30e9", "\xe3\x82\xab\xe3\x83\xa1\xe3\x83\xa9"},
    {L"\U0001F3A5 cam", "\xf0\x9f\x8e\xa5 cam"},  // a surrogate pair
};

TEST(TextConversion, BothDirections) {
    for (const TextCase& c : kTextCases) {
        EXPECT_EQ(utf8_from_wide(c.wide), c.utf8);
        EXPECT_EQ(wide_from_utf8(c.utf8), c.wide);
    }
}

}  // namespace
