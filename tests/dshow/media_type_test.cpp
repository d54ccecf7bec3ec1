// Media types: the subtype table, the VIDEOINFOHEADER builder, the strict
// parser and the owning wrapper.
#include "dshow/media_type.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <utility>

namespace {

using DShow::MediaType;
using DShow::VideoFormat;

// One expected row per pixel format. compression and bit_count are what the BITMAPINFOHEADER must
// carry; for an uncompressed format bit_count also gives the frame size, for a compressed one it
// is a nominal 24.
struct SubtypeCase {
    PixelFormat format;
    const char* fourcc;  // null for the RGB subtypes
    GUID subtype;
    DWORD compression;
    WORD bit_count;
};

// The subtype is what tells formats apart: XRGB and ARGB share BI_RGB and 32 bits, and differ in
// the GUID alone. P010's 24 comes from 16-bit samples at 4:2:0, 16 * 3 / 2.
const SubtypeCase kSubtypeCases[] = {
    {PixelFormat::YUY2, "YUY2", MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), 16},
    {PixelFormat::UYVY, "UYVY", MEDIASUBTYPE_UYVY, MAKEFOURCC('U', 'Y', 'V', 'Y'), 16},
    {PixelFormat::HDYC, "HDYC", DShow::kSubtypeHDYC, MAKEFOURCC('H', 'D', 'Y', 'C'), 16},
    {PixelFormat::YVYU, "YVYU", MEDIASUBTYPE_YVYU, MAKEFOURCC('Y', 'V', 'Y', 'U'), 16},
    {PixelFormat::NV12, "NV12", MEDIASUBTYPE_NV12, MAKEFOURCC('N', 'V', '1', '2'), 12},
    {PixelFormat::I420, "I420", DShow::kSubtypeI420, MAKEFOURCC('I', '4', '2', '0'), 12},
    {PixelFormat::YV12, "YV12", MEDIASUBTYPE_YV12, MAKEFOURCC('Y', 'V', '1', '2'), 12},
    {PixelFormat::Y800, "Y800", DShow::kSubtypeY800, MAKEFOURCC('Y', '8', '0', '0'), 8},
    {PixelFormat::P010, "P010", DShow::kSubtypeP010, MAKEFOURCC('P', '0', '1', '0'), 24},
    {PixelFormat::RGB24, nullptr, MEDIASUBTYPE_RGB24, BI_RGB, 24},
    {PixelFormat::XRGB, nullptr, MEDIASUBTYPE_RGB32, BI_RGB, 32},
    {PixelFormat::ARGB, nullptr, MEDIASUBTYPE_ARGB32, BI_RGB, 32},
    {PixelFormat::MJPEG, "MJPG", MEDIASUBTYPE_MJPG, MAKEFOURCC('M', 'J', 'P', 'G'), 24},
    {PixelFormat::H264, "H264", DShow::kSubtypeH264, MAKEFOURCC('H', '2', '6', '4'), 24},
    {PixelFormat::HEVC, "HEVC", DShow::kSubtypeHEVC, MAKEFOURCC('H', 'E', 'V', 'C'), 24},
};

// Takes each row from subtype to format and back, builds a 640x480 type from it, checks the header
// field by field and then parses it again, so builder and parser are held to the same table.
TEST(MediaTypeTest, SubtypesMapBothWaysAndBuildTheirHeaders) {
    for (const SubtypeCase& c : kSubtypeCases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        if (c.fourcc) {
            // Our FOURCC GUIDs are the published form {XXXXXXXX-0000-0010-8000-00AA00389B71}.
            const std::uint32_t fourcc = DShow::make_fourcc(c.fourcc[0], c.fourcc[1], c.fourcc[2], c.fourcc[3]);
            EXPECT_TRUE(IsEqualGUID(DShow::fourcc_subtype(fourcc), c.subtype));
        }
        EXPECT_EQ(DShow::pixel_format_from_subtype(c.subtype), c.format);
        EXPECT_TRUE(IsEqualGUID(DShow::subtype_from_pixel_format(c.format), c.subtype));

        MediaType type;
        ASSERT_TRUE(DShow::build_video_media_type(c.format, 640, 480, 333333, &type));
        const AM_MEDIA_TYPE& mt = *type.get();
        EXPECT_TRUE(IsEqualGUID(mt.majortype, MEDIATYPE_Video));
        EXPECT_TRUE(IsEqualGUID(mt.subtype, c.subtype));
        EXPECT_TRUE(IsEqualGUID(mt.formattype, FORMAT_VideoInfo));
        ASSERT_EQ(mt.cbFormat, sizeof(VIDEOINFOHEADER));
        ASSERT_NE(mt.pbFormat, nullptr);
        EXPECT_EQ(mt.pUnk, nullptr);
        const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        EXPECT_EQ(info->bmiHeader.biCompression, c.compression);
        EXPECT_EQ(info->bmiHeader.biBitCount, c.bit_count);
        EXPECT_EQ(info->bmiHeader.biWidth, 640);
        EXPECT_EQ(info->bmiHeader.biHeight, 480);
        EXPECT_EQ(info->bmiHeader.biPlanes, 1);
        EXPECT_EQ(info->AvgTimePerFrame, 333333);
        EXPECT_TRUE(IsRectEmpty(&info->rcSource));
        EXPECT_TRUE(IsRectEmpty(&info->rcTarget));
        const bool compressed = is_compressed_format(c.format);
        // NV12 gives 640 * 480 * 12 / 8 = 460800 bytes and YUY2 614400. A compressed format has no
        // computable frame size, so frame is 0 and the type must say that its samples vary.
        const std::size_t frame = pixel_format_frame_size(c.format, 640, 480);
        EXPECT_EQ(frame, compressed ? 0u : 640u * 480u * c.bit_count / 8u);
        EXPECT_EQ(info->bmiHeader.biSizeImage, DShow::sample_size_of(c.format, 640, 480));
        EXPECT_EQ(mt.bFixedSizeSamples, compressed ? FALSE : TRUE);
        EXPECT_EQ(mt.lSampleSize, compressed ? 0u : frame);

        VideoFormat parsed;
        bool flipped = true;
        ASSERT_TRUE(DShow::parse_video_media_type(mt, &parsed, &flipped));
        EXPECT_EQ(parsed, (VideoFormat{c.format, 640, 480, 333333}));
        EXPECT_FALSE(flipped);
    }
}

TEST(MediaTypeTest, IyuvReadsAsI420AndUnknownSubtypesAsUnknown) {
    // Two subtypes read as I420, but the builder writes one of them, so an IYUV type taken through
    // a VideoFormat comes back as kSubtypeI420.
    EXPECT_EQ(DShow::pixel_format_from_subtype(MEDIASUBTYPE_IYUV), PixelFormat::I420);
    EXPECT_TRUE(IsEqualGUID(DShow::subtype_from_pixel_format(PixelFormat::I420), DShow::kSubtypeI420));
    EXPECT_EQ(DShow::pixel_format_from_subtype(MEDIASUBTYPE_RGB565), PixelFormat::Unknown);
    EXPECT_TRUE(IsEqualGUID(DShow::subtype_from_pixel_format(PixelFormat::Any), GUID_NULL));
    EXPECT_TRUE(IsEqualGUID(DShow::subtype_from_pixel_format(PixelFormat::Unknown), GUID_NULL));

    MediaType type;
    EXPECT_FALSE(DShow::build_video_media_type(PixelFormat::Unknown, 64, 64, 333333, &type));
    // An unknown subtype still parses: the caller decides what to do with it.
    ASSERT_TRUE(DShow::build_video_media_type(PixelFormat::YUY2, 64, 48, 333333, &type));
    // Replaces the GUID in a good type. The header still says 64x48, and the parser reports that
    // with the interval although it cannot name the format.
    type.get()->subtype = MEDIASUBTYPE_RGB565;
    VideoFormat parsed;
    ASSERT_TRUE(DShow::parse_video_media_type(*type.get(), &parsed));
    EXPECT_EQ(parsed, (VideoFormat{PixelFormat::Unknown, 64, 48, 333333}));
}

TEST(MediaTypeTest, BuilderRefusesSizesBelowOneAndSamplesBeyondAnAllocator) {
    // RGB24 at 65536x65536 would need 65536 * 65536 * 3 = 12884901888 bytes, while an allocator's
    // cbBuffer is a 32-bit long that ends at 2147483647. MJPEG at 0x1 shows that the lower limit
    // also holds for formats without a computed frame size.
    const struct {
        PixelFormat format;
        std::int32_t width, height;
    } cases[] = {
        {PixelFormat::NV12, 0, 480},    {PixelFormat::NV12, 640, 0},        {PixelFormat::NV12, -640, 480},
        {PixelFormat::NV12, 640, -480}, {PixelFormat::RGB24, 65536, 65536}, {PixelFormat::MJPEG, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.format) << " " << c.width << "x" << c.height);
        MediaType type;
        // Filled with a good type first; an empty one would hide whether the failed build clears
        // it.
        ASSERT_TRUE(DShow::build_video_media_type(PixelFormat::YUY2, 2, 2, 1, &type));
        EXPECT_FALSE(DShow::build_video_media_type(c.format, c.width, c.height, 333333, &type));
        EXPECT_EQ(type->pbFormat, nullptr);  // emptied, not left half-built
    }
}

// A type another filter might send, with its format block in our hands.
struct RawType {
    AM_MEDIA_TYPE type{};
    // Aligned for the 64-bit AvgTimePerFrame of the headers it is cast to, and long enough for the
    // larger header plus the 16 extra bytes one test declares.
    alignas(8) unsigned char block[sizeof(VIDEOINFOHEADER2) + 16]{};

    // pbFormat points into this object, so a RawType must not be copied or moved (the copy would
    // point at the first one's block) and its block must not be freed. Header fields not set here
    // stay 0; the parser tests rely on subtype, size and interval alone.
    RawType(const GUID& formattype, std::size_t block_size, LONG width, LONG height) {
        type.majortype = MEDIATYPE_Video;
        type.subtype = MEDIASUBTYPE_NV12;
        type.formattype = formattype;
        type.cbFormat = static_cast<ULONG>(block_size);
        type.pbFormat = block;
        BITMAPINFOHEADER header{};
        header.biSize = sizeof(header);
        header.biWidth = width;
        header.biHeight = height;
        REFERENCE_TIME interval = 400000;
        if (IsEqualGUID(formattype, FORMAT_VideoInfo2)) {
            auto* info = reinterpret_cast<VIDEOINFOHEADER2*>(block);
            info->bmiHeader = header;
            info->AvgTimePerFrame = interval;
        } else {
            auto* info = reinterpret_cast<VIDEOINFOHEADER*>(block);
            info->bmiHeader = header;
            info->AvgTimePerFrame = interval;
        }
    }
};

// An RGB format's row order is its height's sign, both ways; YUV rows are
// top row first whatever the sign, so it never makes a YUV format top-down.
TEST(MediaTypeTest, RgbRowOrderIsTheHeightSign) {
    // The last field of a VideoFormat is top_down, false when left out. RGB24 with it set is built
    // as height -480 and parses back the same; NV12 with it set is built as +480 and comes back
    // without it, so that case does not round-trip.
    const struct {
        VideoFormat format;
        LONG height;  // as built
        VideoFormat parsed;
    } cases[] = {
        {{PixelFormat::RGB24, 640, 480, 333333, true}, -480, {PixelFormat::RGB24, 640, 480, 333333, true}},
        {{PixelFormat::RGB24, 640, 480, 333333}, 480, {PixelFormat::RGB24, 640, 480, 333333}},
        {{PixelFormat::XRGB, 640, 480, 333333, true}, -480, {PixelFormat::XRGB, 640, 480, 333333, true}},
        {{PixelFormat::NV12, 640, 480, 333333, true}, 480, {PixelFormat::NV12, 640, 480, 333333}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.format.format) << " " << c.height);
        DShow::MediaType built;
        ASSERT_TRUE(DShow::build_video_media_type(c.format, &built));
        EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(built->pbFormat)->bmiHeader.biHeight, c.height);
        VideoFormat parsed;
        ASSERT_TRUE(DShow::parse_video_media_type(*built.get(), &parsed));
        EXPECT_EQ(parsed, c.parsed);
    }
    // The NV12 case above shows the builder giving YUV a positive height, so the negative one has
    // to be made by hand.
    RawType yuv_top_down(FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER), 640, -480);
    VideoFormat parsed;
    ASSERT_TRUE(DShow::parse_video_media_type(yuv_top_down.type, &parsed));
    EXPECT_FALSE(parsed.top_down);
}

TEST(MediaTypeTest, ParserReadsBothHeadersAndTheFlip) {
    // flipped reports the raw sign of the height, for YUV too, while the parsed height is its
    // absolute value and top_down stays false: NV12 at -480 yields 480 with flipped true.
    const struct {
        GUID formattype;
        std::size_t block;
        LONG height;
        bool flipped;
    } cases[] = {
        {FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER), 480, false},
        {FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER), -480, true},
        {FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2), 480, false},
        {FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2), -480, true},
        // A longer block (palette, extra data) is fine.
        {FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER) + 16, 480, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.block << " " << c.height);
        RawType raw(c.formattype, c.block, 640, c.height);
        VideoFormat parsed;
        // Preset to the opposite, so each pass proves that the parser writes the value, whether
        // true or false.
        bool flipped = !c.flipped;
        ASSERT_TRUE(DShow::parse_video_media_type(raw.type, &parsed, &flipped));
        EXPECT_EQ(parsed, (VideoFormat{PixelFormat::NV12, 640, 480, 400000}));
        EXPECT_EQ(flipped, c.flipped);
    }
}

TEST(MediaTypeTest, ParserRefusesWhatIsNotAWholeVideoHeader) {
    // Each spoiler breaks one thing in a type that otherwise parses. The shortened
    // VIDEOINFOHEADER2 is still longer than a VIDEOINFOHEADER, so its length must be checked
    // against the header its formattype names. LONG_MIN is refused because 2147483648 does not fit
    // a 32-bit LONG.
    const struct {
        const char* what;
        void (*spoil)(RawType&);
    } cases[] = {
        {"missing block", [](RawType& r) { r.type.pbFormat = nullptr; }},
        {"short VIDEOINFOHEADER", [](RawType& r) { r.type.cbFormat = sizeof(VIDEOINFOHEADER) - 1; }},
        {"empty block", [](RawType& r) { r.type.cbFormat = 0; }},
        {"short VIDEOINFOHEADER2",
         [](RawType& r) {
             r.type.formattype = FORMAT_VideoInfo2;
             r.type.cbFormat = sizeof(VIDEOINFOHEADER2) - 1;
         }},
        {"audio", [](RawType& r) { r.type.majortype = MEDIATYPE_Audio; }},
        {"wave format", [](RawType& r) { r.type.formattype = FORMAT_WaveFormatEx; }},
        {"width 0", [](RawType& r) { reinterpret_cast<VIDEOINFOHEADER*>(r.block)->bmiHeader.biWidth = 0; }},
        {"negative width", [](RawType& r) { reinterpret_cast<VIDEOINFOHEADER*>(r.block)->bmiHeader.biWidth = -640; }},
        {"height 0", [](RawType& r) { reinterpret_cast<VIDEOINFOHEADER*>(r.block)->bmiHeader.biHeight = 0; }},
        {"height without absolute value",
         [](RawType& r) { reinterpret_cast<VIDEOINFOHEADER*>(r.block)->bmiHeader.biHeight = LONG_MIN; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawType raw(FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER), 640, 480);
        c.spoil(raw);
        VideoFormat parsed{PixelFormat::YUY2, 1, 1, 1};
        EXPECT_FALSE(DShow::parse_video_media_type(raw.type, &parsed));
        EXPECT_EQ(parsed, (VideoFormat{PixelFormat::YUY2, 1, 1, 1}));  // untouched
    }
}

// Counts its references, to see that MediaType keeps pUnk balanced.
class CountedUnknown final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++count; }
    // Does not delete at 0: the object lives on the test's stack, and its count is read after
    // references are dropped.
    STDMETHODIMP_(ULONG) Release() override { return --count; }
    ULONG count = 1;
};

// Follows one reference count through each way of passing a type on: 1 is the test's own, original
// makes 2, copy 3, assigned 4. The move leaves 4, the handed-out copy makes 5 and its deletion 4.
// Leaving the block drops copy and moved, so 2, and Reset gives back original's, so 1.
TEST(MediaTypeTest, OwnerCopiesDeeplyAndFreesOnce) {
    CountedUnknown unknown;
    MediaType original;
    ASSERT_TRUE(DShow::build_video_media_type(PixelFormat::YUY2, 320, 240, 333333, &original));
    // Put in past the wrapper's own methods, so the AddRef has to be made by hand; Reset will
    // release it.
    original.get()->pUnk = &unknown;
    unknown.AddRef();  // the reference `original` now owns

    {
        MediaType copy(original);
        EXPECT_NE(copy->pbFormat, original->pbFormat);
        EXPECT_EQ(std::memcmp(copy->pbFormat, original->pbFormat, original->cbFormat), 0);
        EXPECT_EQ(unknown.count, 3u);

        MediaType assigned;
        assigned = copy;
        // An assignment that freed its block before copying would read freed memory or end up
        // empty here.
        assigned = assigned;  // self-assignment keeps the block
        ASSERT_NE(assigned->pbFormat, nullptr);
        EXPECT_EQ(std::memcmp(assigned->pbFormat, original->pbFormat, original->cbFormat), 0);
        EXPECT_EQ(unknown.count, 4u);

        // A move hands over block and reference together, so the count stands still and the source
        // is left empty with nothing to release.
        MediaType moved(std::move(assigned));
        EXPECT_EQ(assigned->pbFormat, nullptr);
        EXPECT_EQ(unknown.count, 4u);

        // The caller owns this copy: struct, block and a reference on pUnk. delete_media_type
        // gives back the reference as well as the memory.
        AM_MEDIA_TYPE* handed_out = moved.CreateTaskMemCopy();
        ASSERT_NE(handed_out, nullptr);
        EXPECT_EQ(unknown.count, 5u);
        DShow::delete_media_type(handed_out);
        EXPECT_EQ(unknown.count, 4u);
    }
    EXPECT_EQ(unknown.count, 2u);
    original.Reset();
    EXPECT_EQ(original->pbFormat, nullptr);
    EXPECT_EQ(unknown.count, 1u);
    DShow::delete_media_type(nullptr);  // harmless
}

}  // namespace
