// The MJPEG decoder against libjpeg-turbo's own decode of the same frame
// with the studio-range formulas written out (test_jpeg_reference_nv12),
// over the samplings and sizes webcams send, every other kind a JPEG can be,
// the ways webcams bend the format, and the frames they send broken.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pixels/mjpeg_decoder.h"
#include "pixels/nv12_conversion.h"
#include "tools/test_camera/test_jpeg.h"
#include "tools/test_camera/test_pattern.h"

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
    case TestJpegSampling::I440: return "440";
    case TestJpegSampling::I411: return "411";
    case TestJpegSampling::H1V2: return "h1v2";
    }
    return "?";
}

std::string size_name(int w, int h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

// The mean of each 16 x 16 block of a plane (luma, or one chroma of the
// interleaved plane), for comparing pictures through a lossy code.
std::vector<int> block_means(const Bytes& nv12, int w, int h, int plane) {
    std::vector<int> means;
    const int pw = plane == 0 ? w : w / 2;
    const int ph = plane == 0 ? h : h / 2;
    for (int by = 0; by + 16 <= ph; by += 16) {
        for (int bx = 0; bx + 16 <= pw; bx += 16) {
            int sum = 0;
            for (int y = by; y < by + 16; ++y) {
                for (int x = bx; x < bx + 16; ++x) {
                    const std::size_t at = plane == 0 ? static_cast<std::size_t>(y) * w + x
                                                      : static_cast<std::size_t>(w) * h +
                                                            static_cast<std::size_t>(y) * w + 2 * x + (plane - 1);
                    sum += nv12[at];
                }
            }
            means.push_back((sum + 128) / 256);
        }
    }
    return means;
}

// The pattern frame through the forwarder's RGB24 path: what a raw camera
// sending the same picture gives.
Bytes pattern_through_rgb24(int w, int h, std::int64_t k) {
    Bytes bgr(test_pattern_size(PixelFormat::RGB24, w, h));
    test_pattern_fill(PixelFormat::RGB24, w, h, k, bgr.data());
    std::vector<std::uint8_t> nv12;
    EXPECT_TRUE(convert_frame_to_nv12(Nv12SourceKind::Rgb24, bgr.data(), bgr.size(), w, h, nv12));
    return nv12;
}

// Same levels as the raw picture, within what JPEG loses: every 16 x 16
// block's mean of Y, U and V within 4.
void expect_same_levels(const Bytes& got, const Bytes& raw, int w, int h) {
    for (int plane = 0; plane < 3; ++plane) {
        const std::vector<int> a = block_means(got, w, h, plane);
        const std::vector<int> b = block_means(raw, w, h, plane);
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            ASSERT_LE(std::abs(a[i] - b[i]), 4) << "plane " << plane << " block " << i;
        }
    }
}

struct Case {
    TestJpegSampling sampling;
    int width;
    int height;
};

// Sizes whose rows are whole MCUs (straight into the frame) and sizes whose
// last MCU column or row hangs over the picture; the fast samplings and the
// ones libjpeg-turbo upsamples.
const Case kCases[] = {
    {TestJpegSampling::I422, 640, 480}, {TestJpegSampling::I422, 1280, 720},  {TestJpegSampling::I422, 70, 38},
    {TestJpegSampling::I420, 640, 480}, {TestJpegSampling::I420, 1920, 1080}, {TestJpegSampling::I420, 70, 38},
    {TestJpegSampling::I444, 640, 480}, {TestJpegSampling::I444, 70, 38},     {TestJpegSampling::Grey, 64, 48},
    {TestJpegSampling::Grey, 70, 38},   {TestJpegSampling::I422, 2, 2},       {TestJpegSampling::I420, 18, 34},
    {TestJpegSampling::I440, 320, 240}, {TestJpegSampling::I440, 70, 38},     {TestJpegSampling::I411, 320, 240},
    {TestJpegSampling::I411, 70, 38},   {TestJpegSampling::H1V2, 320, 240},   {TestJpegSampling::H1V2, 2, 2},
};

TEST(MjpegDecoder, EqualsLibjpegTurbosDecodeInStudioRange) {
    const MjpegDecoderHandle decoder = new_decoder();
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(sampling_name(c.sampling)) + " " + size_name(c.width, c.height));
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

// The levels themselves: full-range grey bands and 75% colour bars, coded
// finely in every sampling, come out at the studio-range values a raw
// camera of the same picture gives.
TEST(MjpegDecoder, FullRangeLevelsBecomeStudioRange) {
    struct Band {
        int bgr[3];
        int y, u, v;  // expected NV12, within 1 for greys, 2 for colours
    };
    const Band bands[] = {
        // Full-range greys.
        {{0, 0, 0}, 16, 128, 128},
        {{64, 64, 64}, 71, 128, 128},
        {{192, 192, 192}, 181, 128, 128},
        {{255, 255, 255}, 235, 128, 128},
        // 75% yellow, cyan, green, magenta, red, blue (B, G, R), at the RGB24
        // conversion's values.
        {{0, 191, 191}, 161, 44, 141},
        {{191, 191, 0}, 131, 156, 44},
        {{0, 191, 0}, 112, 73, 58},
        {{191, 0, 191}, 84, 183, 198},
        {{0, 0, 191}, 65, 100, 212},
        {{191, 0, 0}, 35, 212, 115},
    };
    constexpr int kBandWidth = 32;
    constexpr int w = kBandWidth * static_cast<int>(std::size(bands));
    constexpr int h = 32;
    Bytes bgr(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c)
                bgr[(static_cast<std::size_t>(y) * w + x) * 3 + c] =
                    static_cast<std::uint8_t>(bands[x / kBandWidth].bgr[c]);
        }
    }
    const MjpegDecoderHandle decoder = new_decoder();
    for (TestJpegSampling s : {TestJpegSampling::I420, TestJpegSampling::I422, TestJpegSampling::I444,
                               TestJpegSampling::I411, TestJpegSampling::I440, TestJpegSampling::Grey}) {
        for (bool rgb : {false, true}) {
            if (rgb && s != TestJpegSampling::I444) continue;
            SCOPED_TRACE(std::string(sampling_name(s)) + (rgb ? " RGB" : ""));
            TestJpegOptions options;
            options.sampling = s;
            options.rgb = rgb;
            options.quality = 100;
            const Bytes jpeg = encode_test_jpeg(bgr.data(), w, h, options);
            const Decoded got = decode(*decoder, jpeg, w, h);
            ASSERT_EQ(got.result, MjpegDecodeResult::Ok);
            for (std::size_t b = 0; b < std::size(bands); ++b) {
                const bool grey = bands[b].u == 128 && bands[b].v == 128;
                if (!grey && s == TestJpegSampling::Grey) continue;
                const int tolerance = grey ? 1 : 2;
                // The middle of the band, away from its edges.
                const int x = static_cast<int>(b) * kBandWidth + kBandWidth / 2;
                const int y = h / 2;
                const std::uint8_t* uv = &got.nv12[static_cast<std::size_t>(w) * h + (y / 2) * w + x];
                SCOPED_TRACE("band " + std::to_string(b));
                if (s == TestJpegSampling::Grey) {
                    // Greyscale JPEGs carry the grey of the picture's luma.
                    EXPECT_NEAR(got.nv12[static_cast<std::size_t>(y) * w + x], bands[b].y, tolerance);
                    EXPECT_EQ(uv[0], 128);
                    EXPECT_EQ(uv[1], 128);
                    continue;
                }
                EXPECT_NEAR(got.nv12[static_cast<std::size_t>(y) * w + x], bands[b].y, tolerance);
                EXPECT_NEAR(uv[0], bands[b].u, tolerance);
                EXPECT_NEAR(uv[1], bands[b].v, tolerance);
            }
        }
    }
}

// Every kind the test camera plays, webcam habits included: decoded, equal
// to libjpeg-turbo's decode of the frame as an encoder wrote it, and the
// pattern's own levels (its RGB24 frame through the forwarder's conversion).
TEST(MjpegDecoder, EveryKindAndWebcamHabitIsForwardedRight) {
    const MjpegDecoderHandle decoder = new_decoder();
    for (std::int64_t i = 0; i < kTestJpegKindCount; ++i) {
        const TestJpegKind& kind = kTestJpegKinds[i];
        for (const auto& [w, h] : {std::pair{96, 64}, std::pair{320, 240}}) {
            SCOPED_TRACE(std::string(kind.name) + " " + size_name(w, h));
            const Bytes jpeg = test_pattern_jpeg(w, h, i, kind.options);
            ASSERT_FALSE(jpeg.empty());
            const Decoded got = decode(*decoder, jpeg, w, h);
            ASSERT_EQ(got.result, MjpegDecodeResult::Ok);
            EXPECT_TRUE(got.nv12 == test_pattern_jpeg_reference_nv12(w, h, i, kind.options));
            if (kind.options.sampling != TestJpegSampling::Grey && kind.options.extra_rows == 0) {
                expect_same_levels(got.nv12, pattern_through_rgb24(w, h, i), w, h);
            }
        }
    }
}

// One decoder through a stream whose kind changes, with broken frames in
// between: each good frame is whole and right whatever came before it.
TEST(MjpegDecoder, KindChangesAndBrokenFramesMidStream) {
    const MjpegDecoderHandle decoder = new_decoder();
    const TestJpegSampling order[] = {TestJpegSampling::I422, TestJpegSampling::I420, TestJpegSampling::Grey,
                                      TestJpegSampling::I411, TestJpegSampling::I444, TestJpegSampling::I422};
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

// The frame without its segments of `marker` (DQT 0xDB, DHT 0xC4).
Bytes without_segments(const Bytes& jpeg, std::uint8_t marker) {
    Bytes out;
    std::size_t i = 0;
    while (i + 3 < jpeg.size()) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) break;  // the scan: copied whole below
        if (jpeg[i] == 0xFF && jpeg[i + 1] != 0xD8) {
            const std::size_t length = 2 + (static_cast<std::size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3]);
            if (jpeg[i + 1] != marker) out.insert(out.end(), jpeg.begin() + i, jpeg.begin() + i + length);
            i += length;
        } else {
            out.push_back(jpeg[i++]);
        }
    }
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(i), jpeg.end());
    return out;
}

// Every frame is decoded on its own: one that lacks its quantisation tables
// is refused also right after a frame that had them (libjpeg would keep the
// earlier frame's), and one without Huffman tables gets the standard ones,
// not those of the frame before.
TEST(MjpegDecoder, EachFrameStandsAlone) {
    const MjpegDecoderHandle decoder = new_decoder();
    TestJpegOptions coarse;
    coarse.quality = 20;
    const Bytes before = test_pattern_jpeg(96, 64, 1, coarse);
    const Bytes no_tables = without_segments(test_pattern_jpeg(96, 64, 2, TestJpegOptions{}), 0xDB);
    ASSERT_FALSE(has_marker(no_tables, 0xDB));
    ASSERT_EQ(decode(*decoder, before, 96, 64).result, MjpegDecodeResult::Ok);
    EXPECT_EQ(decode(*decoder, no_tables, 96, 64).result, MjpegDecodeResult::Corrupt);

    TestJpegOptions bare;
    bare.huffman_tables = false;
    const Bytes standard = test_pattern_jpeg(96, 64, 3, bare);
    const Bytes expected = decode(*decoder, standard, 96, 64).nv12;
    ASSERT_EQ(decode(*decoder, before, 96, 64).result, MjpegDecodeResult::Ok);
    const Decoded after = decode(*decoder, standard, 96, 64);
    ASSERT_EQ(after.result, MjpegDecodeResult::Ok);
    EXPECT_TRUE(after.nv12 == expected);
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

TEST(MjpegDecoder, ADamagedRestartIntervalIsCorrupt) {
    const MjpegDecoderHandle decoder = new_decoder();
    TestJpegOptions options;
    options.restart_interval = 4;
    const Bytes jpeg = test_pattern_jpeg(320, 240, 9, options);
    ASSERT_TRUE(has_marker(jpeg, 0xD0));
    ASSERT_EQ(decode(*decoder, jpeg, 320, 240).result, MjpegDecodeResult::Ok);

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

// A frame cut off anywhere before its scan is complete is refused, whatever
// its kind, webcam habits included: libjpeg-turbo would show it half grey.
TEST(MjpegDecoder, CutOffAndForeignDataAreCorrupt) {
    const MjpegDecoderHandle decoder = new_decoder();
    TestJpegOptions no_end;
    no_end.end_marker = false;
    TestJpegOptions padded;
    padded.zeros_before = 5;
    TestJpegOptions progressive;
    progressive.progressive = true;
    TestJpegOptions spread;  // 4:1:1 in the upsampling path
    spread.sampling = TestJpegSampling::I411;
    for (const TestJpegOptions& options : {TestJpegOptions{}, no_end, padded, progressive, spread}) {
        const Bytes jpeg = test_pattern_jpeg(320, 240, 3, options);
        // Header, tables, the scan at several points, and its last bytes.
        for (const std::size_t keep :
             {std::size_t{1}, std::size_t{2}, std::size_t{20}, std::size_t{200}, jpeg.size() / 3, jpeg.size() / 2,
              jpeg.size() * 9 / 10, jpeg.size() - (options.end_marker ? 8 : 6)}) {
            SCOPED_TRACE("kept " + std::to_string(keep) + " of " + std::to_string(jpeg.size()) +
                         (options.progressive ? " progressive" : ""));
            const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(keep));
            EXPECT_EQ(decode(*decoder, cut, 320, 240).result, MjpegDecodeResult::Corrupt);
        }
    }
    const Bytes yuy2(320 * 240 * 2, 0x80);
    EXPECT_EQ(decode(*decoder, yuy2, 320, 240).result, MjpegDecodeResult::Corrupt);
    EXPECT_EQ(decode(*decoder, Bytes(5000, 0), 320, 240).result, MjpegDecodeResult::Corrupt);
    EXPECT_EQ(mjpeg_decode_to_nv12(*decoder, nullptr, 0, 320, 240, Bytes(320 * 240 * 3 / 2).data()),
              MjpegDecodeResult::Corrupt);
    // The decoder is whole after all that.
    EXPECT_EQ(decode(*decoder, test_pattern_jpeg(320, 240, 3, TestJpegOptions{}), 320, 240).result,
              MjpegDecodeResult::Ok);
}

// Coded up to 16 rows or columns larger: cropped to the size asked for.
// Smaller, or larger than that: not this stream's frame.
TEST(MjpegDecoder, SizesAreCroppedOrRefused) {
    const MjpegDecoderHandle decoder = new_decoder();
    struct SizeCase {
        int coded_w, coded_h, w, h;
        MjpegDecodeResult result;
    };
    const SizeCase cases[] = {
        {320, 240, 320, 240, MjpegDecodeResult::Ok},        {336, 256, 320, 240, MjpegDecodeResult::Ok},
        {320, 248, 320, 240, MjpegDecodeResult::Ok},        {330, 240, 320, 240, MjpegDecodeResult::Ok},
        {337, 240, 320, 240, MjpegDecodeResult::WrongSize}, {320, 257, 320, 240, MjpegDecodeResult::WrongSize},
        {320, 240, 640, 480, MjpegDecodeResult::WrongSize}, {320, 240, 320, 242, MjpegDecodeResult::WrongSize},
        {318, 240, 320, 240, MjpegDecodeResult::WrongSize}, {1920, 1088, 1920, 1080, MjpegDecodeResult::Ok},
    };
    for (const SizeCase& c : cases) {
        for (TestJpegSampling s : {TestJpegSampling::I422, TestJpegSampling::I411}) {
            SCOPED_TRACE(size_name(c.coded_w, c.coded_h) + " as " + size_name(c.w, c.h) + " " + sampling_name(s));
            TestJpegOptions options;
            options.sampling = s;
            const Bytes jpeg = test_pattern_jpeg(c.coded_w, c.coded_h, 4, options);
            const Decoded got = decode(*decoder, jpeg, c.w, c.h);
            ASSERT_EQ(got.result, c.result);
            if (c.result == MjpegDecodeResult::Ok) {
                EXPECT_TRUE(got.nv12 == test_jpeg_reference_nv12(jpeg, c.w, c.h));
            }
        }
    }
}

}  // namespace
