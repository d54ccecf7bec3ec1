// The test camera's MJPEG frames: its picture encoded by libjpeg-turbo, the
// way webcams send it (4:2:2, optionally without Huffman tables or with
// restart markers), and the same encoder for tests that need JPEGs of other
// kinds. Portable.
#pragma once

#include <cstdint>
#include <vector>

enum class TestJpegSampling : std::int32_t {
    I420 = 0,
    I422 = 1,  // what webcams send
    I444 = 2,
    Grey = 3,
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
};

// A JPEG of the picture `bgr` (width x height pixels of B, G, R, top row
// first); empty when libjpeg refused it.
std::vector<std::uint8_t> encode_test_jpeg(const std::uint8_t* bgr, int width, int height,
                                           const TestJpegOptions& options);

// The test camera's MJPEG frame k shows pattern frame k % kTestJpegCycle: it
// encodes one cycle when streaming starts, as encoding every 1080p frame on
// the fly would cost it a core.
inline constexpr std::int64_t kTestJpegCycle = 16;

// Frame k of the test pattern (test_pattern.h) as a JPEG.
std::vector<std::uint8_t> test_pattern_jpeg(int width, int height, std::int64_t k, const TestJpegOptions& options);

// What a frame decoded to NV12 must be: libjpeg-turbo's own decode of `jpeg`
// to planes (jpeg_read_raw_data), luma as it is, chroma the floor of the
// mean of the samples each 2 x 2 block covers (one for 4:2:0, two rows for
// 4:2:2, four for 4:4:4), 128 for greyscale. Empty when libjpeg refuses it.
std::vector<std::uint8_t> test_jpeg_reference_nv12(const std::vector<std::uint8_t>& jpeg, int width, int height);
