// The MJPEG decoder against libjpeg-turbo's own decode of the same frame to
// planes, turned into NV12 by formulas written out (test_jpeg_reference_nv12), over the samplings
// and sizes webcams send, and the frames they send broken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pixels/mjpeg_decoder.h"
#include "tools/test_camera/test_jpeg.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Decoded {
    MjpegDecodeResult result;
    Bytes nv12;
};

Decoded decode(MjpegDecoder& decoder, const Bytes& jpeg, int width, int height) {
    Decoded d{MjpegDecodeResult::Corrupt, Bytes(static_cast<std::size_t>(width) * height * 3 / 2, 0xEE)};
    d.result = mjpeg_decode_to_nv12(decoder, jpeg.data(), jpeg.size(), width, height, d.nv12.data());
    return d;
}

MjpegDecoderHandle new_decoder() {
    MjpegDecoderHandle decoder(mjpeg_decoder_create());
    EXPECT_NE(decoder, nullptr);
    return decoder;
}

bool has_marker(const Bytes& jpeg, std::uint8_t marker) {
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return true;
    }
    return false;
}

const char* sampling_name(TestJpegSampling s) {
    switch (s) {
    case TestJpegSampling::I420: return "420";
    case TestJpegSampling::I422: return "422";
    case TestJpegSampling::I444: return "444";
    case TestJpegSampling::Grey: return "grey";
    }
    return "?";
}

struct Case {
    TestJpegSampling sampling;
    int width;
    int height;
};

// Sizes whose rows are whole MCUs (straight into the frame) and sizes whose
// last MCU column or row hangs over the picture.
const Case kCases[] = {
    {TestJpegSampling::I422, 640, 480}, {TestJpegSampling::I422, 1280, 720},  {TestJpegSampling::I422, 70, 38},
    {TestJpegSampling::I420, 640, 480}, {TestJpegSampling::I420, 1920, 1080}, {TestJpegSampling::I420, 70, 38},
    {TestJpegSampling::I444, 640, 480}, {TestJpegSampling::I444, 70, 38},     {TestJpegSampling::Grey, 64, 48},
    {TestJpegSampling::Grey, 70, 38},   {TestJpegSampling::I422, 2, 2},       {TestJpegSampling::I420, 18, 34},
};

TEST(MjpegDecoder, EqualsLibjpegTurbosPlanesInNv12) {
    const MjpegDecoderHandle decoder = new_decoder();
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(sampling_name(c.sampling)) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        TestJpegOptions options;
        options.sampling = c.sampling;
        const Bytes jpeg = test_pattern_jpeg(c.width, c.height, 17, options);
        ASSERT_FALSE(jpeg.empty());
        const Bytes expected = test_jpeg_reference_nv12(jpeg, c.width, c.height);
        ASSERT_FALSE(expected.empty());
        const Decoded got = decode(*decoder, jpeg, c.width, c.height);
        ASSERT_EQ(got.result, MjpegDecodeResult::Ok);
        EXPECT_TRUE(got.nv12 == expected);
    }
}

// One decoder through a stream whose sampling changes, with broken frames in
// between: each good frame is whole and right whatever came before it.
TEST(MjpegDecoder, SamplingChangesAndBrokenFramesMidStream) {
    const MjpegDecoderHandle decoder = new_decoder();
    const TestJpegSampling order[] = {TestJpegSampling::I422, TestJpegSampling::I420, TestJpegSampling::Grey,
                                      TestJpegSampling::I444, TestJpegSampling::I422};
    int k = 0;
    for (const TestJpegSampling s : order) {
        SCOPED_TRACE(sampling_name(s));
        TestJpegOptions options;
        options.sampling = s;
        const Bytes jpeg = test_pattern_jpeg(96, 64, ++k, options);
        const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2));
        EXPECT_EQ(decode(*decoder, cut, 96, 64).result, MjpegDecodeResult::Corrupt);
        const Decoded got = decode(*decoder, jpeg, 96, 64);
        ASSERT_EQ(got.result, MjpegDecodeResult::Ok);
        EXPECT_TRUE(got.nv12 == test_jpeg_reference_nv12(jpeg, 96, 64));
    }
}

// The motion-JPEG convention: no DHT, the decoder supplies the standard
// tables, which are what the encoder used.
TEST(MjpegDecoder, FramesWithoutHuffmanTablesDecodeAsWithThem) {
    const MjpegDecoderHandle decoder = new_decoder();
    TestJpegOptions with;
    TestJpegOptions without;
    without.huffman_tables = false;
    const Bytes full = test_pattern_jpeg(320, 240, 5, with);
    const Bytes bare = test_pattern_jpeg(320, 240, 5, without);
    ASSERT_TRUE(has_marker(full, 0xC4));
    ASSERT_FALSE(has_marker(bare, 0xC4));
    const Decoded a = decode(*decoder, full, 320, 240);
    const Decoded b = decode(*decoder, bare, 320, 240);
    ASSERT_EQ(a.result, MjpegDecodeResult::Ok);
    ASSERT_EQ(b.result, MjpegDecodeResult::Ok);
    EXPECT_TRUE(a.nv12 == b.nv12);
}

TEST(MjpegDecoder, RestartMarkersDecodeAndADamagedOneIsCorrupt) {
    const MjpegDecoderHandle decoder = new_decoder();
    TestJpegOptions options;
    options.restart_interval = 4;
    const Bytes jpeg = test_pattern_jpeg(320, 240, 9, options);
    ASSERT_TRUE(has_marker(jpeg, 0xD0));
    const Decoded good = decode(*decoder, jpeg, 320, 240);
    ASSERT_EQ(good.result, MjpegDecodeResult::Ok);
    EXPECT_TRUE(good.nv12 == test_jpeg_reference_nv12(jpeg, 320, 240));

    // RST2 where RST1 belongs: the decoder would resynchronise and make up
    // the blocks in between.
    Bytes damaged = jpeg;
    int seen = 0;
    for (std::size_t i = 0; i + 1 < damaged.size(); ++i) {
        if (damaged[i] == 0xFF && damaged[i + 1] >= 0xD0 && damaged[i + 1] <= 0xD7 && ++seen == 2) {
            damaged[i + 1] = 0xD2;
            break;
        }
    }
    ASSERT_EQ(seen, 2);
    EXPECT_EQ(decode(*decoder, damaged, 320, 240).result, MjpegDecodeResult::Corrupt);
}

TEST(MjpegDecoder, TruncatedAndForeignDataAreCorrupt) {
    const MjpegDecoderHandle decoder = new_decoder();
    const Bytes jpeg = test_pattern_jpeg(320, 240, 3, TestJpegOptions{});
    // Every cut before the last entropy-coded bytes: header, tables, scan.
    for (const std::size_t keep :
         {std::size_t{1}, std::size_t{2}, std::size_t{20}, std::size_t{200}, jpeg.size() / 2, jpeg.size() - 8}) {
        SCOPED_TRACE(keep);
        const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(keep));
        EXPECT_EQ(decode(*decoder, cut, 320, 240).result, MjpegDecodeResult::Corrupt);
    }
    const Bytes yuy2(320 * 240 * 2, 0x80);
    EXPECT_EQ(decode(*decoder, yuy2, 320, 240).result, MjpegDecodeResult::Corrupt);
    EXPECT_EQ(mjpeg_decode_to_nv12(*decoder, nullptr, 0, 320, 240, Bytes(320 * 240 * 3 / 2).data()),
              MjpegDecodeResult::Corrupt);
    // The decoder is whole after all that.
    EXPECT_EQ(decode(*decoder, jpeg, 320, 240).result, MjpegDecodeResult::Ok);
}

TEST(MjpegDecoder, OtherSizesAndKindsAreRefused) {
    const MjpegDecoderHandle decoder = new_decoder();
    const Bytes jpeg = test_pattern_jpeg(320, 240, 3, TestJpegOptions{});
    EXPECT_EQ(decode(*decoder, jpeg, 640, 480).result, MjpegDecodeResult::WrongSize);
    EXPECT_EQ(decode(*decoder, jpeg, 320, 238).result, MjpegDecodeResult::WrongSize);

    TestJpegOptions progressive;
    progressive.progressive = true;
    EXPECT_EQ(decode(*decoder, test_pattern_jpeg(320, 240, 3, progressive), 320, 240).result,
              MjpegDecodeResult::Unsupported);
    TestJpegOptions rgb;
    rgb.rgb = true;
    rgb.sampling = TestJpegSampling::I444;
    EXPECT_EQ(decode(*decoder, test_pattern_jpeg(320, 240, 3, rgb), 320, 240).result, MjpegDecodeResult::Unsupported);
}

}  // namespace
