// The test camera's MJPEG frames: its picture encoded by libjpeg-turbo, the
// way webcams send it (4:2:2, optionally without Huffman tables or with
// restart markers), the other kinds a JPEG can be, the ways webcams bend the
// format, and the same encoder for tests that need JPEGs of any of these.
// Portable.
#pragma once

#include <cstdint>
#include <vector>

// Sampling factors (luma across x down; chroma across x down).
enum class TestJpegSampling : std::int32_t {
    I420 = 0,  // Y 2x2, C 1x1
    I422 = 1,  // Y 2x1, C 1x1: what webcams send
    I444 = 2,  // Y 1x1, C 1x1
    Grey = 3,  // Y alone
    I440 = 4,  // Y 1x2, C 1x1
    I411 = 5,  // Y 4x1, C 1x1
    H1V2 = 6,  // Y 2x2, C 2x1: chroma halved down only, in wide blocks
};

struct TestJpegOptions {
    TestJpegSampling sampling = TestJpegSampling::I422;
    int quality = 85;
    // False: no DHT segment and an "AVI1" APP0 instead of JFIF, the
    // motion-JPEG convention of frames that rely on the standard tables.
    bool huffman_tables = true;
    int restart_interval = 0;  // MCUs between restart markers; 0: none
    bool progressive = false;
    bool rgb = false;  // components stored as R, G, B rather than Y, Cb, Cr
    // What webcams do to the bytes around the picture data.
    bool end_marker = true;  // false: the frame stops right after its scan
    int zeros_before = 0;    // zero bytes before the start marker
    int bytes_after = 0;     // bytes (not zero, not 0xFF) after the end
    // test_pattern_jpeg: the picture coded this many rows taller than asked
    // (1920x1088 for 1920x1080), the extra rows below.
    int extra_rows = 0;
};

// A JPEG of the picture `bgr` (width x height pixels of B, G, R, top row
// first); empty when libjpeg refused it.
std::vector<std::uint8_t> encode_test_jpeg(const std::uint8_t* bgr, int width, int height,
                                           const TestJpegOptions& options);

// The test camera's MJPEG frame k shows pattern frame k % kTestJpegCycle: it
// encodes one cycle when streaming starts, as encoding every 1080p frame on
// the fly would cost it a core.
inline constexpr std::int64_t kTestJpegCycle = 16;

// Frame k of the test pattern (test_pattern.h) as a JPEG; with extra_rows,
// the pattern of width x (height + extra_rows).
std::vector<std::uint8_t> test_pattern_jpeg(int width, int height, std::int64_t k, const TestJpegOptions& options);

// What a frame decoded to NV12 must be, from libjpeg-turbo's own decode of
// `jpeg` and the studio-range formulas written out here in floating point:
// raw planes (jpeg_read_raw_data) for one-scan 4:2:0, 4:2:2, 4:4:4 and
// greyscale, libjpeg-turbo's upsampled Y, Cb, Cr (or B, G, R for RGB
// components and multi-scan greyscale) for every other kind; luma Y' = 16 +
// Y * 219 / 255 and chroma C' = 128 + (C - 128) * 224 / 255 of the floor of
// the mean of the samples each 2 x 2 block covers, rounded; 128 for
// greyscale; BGR through the RGB24 conversion's matrix. The top left width x
// height of a JPEG coded larger. Empty when libjpeg refuses it. `jpeg` must
// be a whole JPEG (no bytes before its start).
std::vector<std::uint8_t> test_jpeg_reference_nv12(const std::vector<std::uint8_t>& jpeg, int width, int height);

// test_jpeg_reference_nv12 of test_pattern_jpeg(width, height, k, options),
// the bytes around the picture left as an encoder writes them.
std::vector<std::uint8_t> test_pattern_jpeg_reference_nv12(int width, int height, std::int64_t k,
                                                           const TestJpegOptions& options);

// The kinds the test camera's "MJPEG Kinds" device sends in turn: frame k is
// kind k % kTestJpegKindCount.
struct TestJpegKind {
    const char* name;
    TestJpegOptions options;
};
inline constexpr TestJpegKind kTestJpegKinds[] = {
    {"4:2:2 without end marker", {TestJpegSampling::I422, 85, false, 0, false, false, false}},
    {"4:2:2 after zero bytes", {TestJpegSampling::I422, 85, false, 0, false, false, true, 7}},
    {"4:2:2 with bytes after the end", {TestJpegSampling::I422, 85, true, 0, false, false, true, 0, 13}},
    {"4:2:2 with restart markers", {TestJpegSampling::I422, 85, true, 3}},
    {"4:2:0 coded 8 rows taller", {TestJpegSampling::I420, 85, true, 0, false, false, true, 0, 0, 8}},
    {"4:1:1", {TestJpegSampling::I411}},
    {"4:4:0", {TestJpegSampling::I440}},
    {"h1v2 chroma", {TestJpegSampling::H1V2}},
    {"greyscale", {TestJpegSampling::Grey}},
    {"RGB components", {TestJpegSampling::I444, 85, true, 0, false, true}},
    {"progressive 4:2:0", {TestJpegSampling::I420, 85, true, 0, true}},
};
inline constexpr std::int64_t kTestJpegKindCount = sizeof kTestJpegKinds / sizeof kTestJpegKinds[0];

// What a test camera's MJPEG device streams.
enum class TestJpegStream : std::int32_t {
    Pattern = 0,    // the test pattern, frame k % kTestJpegCycle
    EveryKind = 1,  // frame k: kind k % kTestJpegKindCount of the pattern frame of the same number
    GreyBands = 2,  // full-range grey bands of kTestGreyBands across, left to right, in every frame
};

inline constexpr std::uint8_t kTestGreyBands[] = {0, 64, 192, 255};

// How many different frames a stream has: frame k is frame k % cycle.
std::int64_t test_jpeg_stream_cycle(TestJpegStream stream);

// Frame k of `stream` at width x height; `options` are the Pattern stream's
// (the others choose their own).
std::vector<std::uint8_t> test_stream_jpeg(TestJpegStream stream, int width, int height, std::int64_t k,
                                           const TestJpegOptions& options);

// test_jpeg_reference_nv12 of that frame as an encoder writes it.
std::vector<std::uint8_t> test_stream_reference_nv12(TestJpegStream stream, int width, int height, std::int64_t k,
                                                     const TestJpegOptions& options);
