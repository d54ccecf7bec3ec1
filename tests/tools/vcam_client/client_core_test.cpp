// The client's portable half: command line, picture conversion, stamp check.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/vcam_client/client_options.h"
#include "tools/vcam_client/frame_to_bgr.h"
#include "tools/vcam_client/stream_checks.h"

namespace {

ClientOptions parse(std::vector<std::string> args) {
    // The parser gets argc and argv as main does, program name first. The name goes in before the
    // pointers are taken, since an insert may move the strings and leave earlier pointers
    // dangling.
    args.insert(args.begin(), "zav-vcam-client");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    return parse_client_options(static_cast<int>(argv.size()), argv.data());
}

TEST(ClientOptionsTest, AcceptedCommandLines) {
    const ClientOptions defaults = parse({});
    ASSERT_TRUE(defaults.ok);
    EXPECT_EQ(defaults.mode, ClientMode::Capture);
    EXPECT_EQ(defaults.camera, "ZAV Virtual Camera 0");
    EXPECT_EQ(defaults.format, PixelFormat::Any);
    // A width of 0 and a save index of -1 stand for not given. Neither can be typed:
    // RejectedCommandLines expects 0x720 and --frame -1 to be refused.
    EXPECT_EQ(defaults.width, 0);
    EXPECT_EQ(defaults.frames, 30);
    EXPECT_EQ(defaults.save_index, -1);
    EXPECT_FALSE(defaults.expect_grey);

    // Frame 11 is the last index that 12 frames allow, as indexes start at 0.
    const ClientOptions full = parse({"--camera", "ZAV Virtual Camera 1", "--format", "YUY2", "--size", "640x480",
                                      "--frames", "12", "--timeout-ms", "2500", "--frame", "11", "--expect-grey",
                                      "--save-png", "C:\\out.png", "--save-raw", "out.yuv"});
    ASSERT_TRUE(full.ok) << full.error;
    EXPECT_EQ(full.camera, "ZAV Virtual Camera 1");
    EXPECT_EQ(full.format, PixelFormat::YUY2);
    EXPECT_EQ(full.width, 640);
    EXPECT_EQ(full.height, 480);
    EXPECT_EQ(full.frames, 12);
    EXPECT_EQ(full.timeout_ms, 2500);
    EXPECT_EQ(full.save_index, 11);
    EXPECT_TRUE(full.expect_grey);
    EXPECT_EQ(full.png_path, "C:\\out.png");
    EXPECT_EQ(full.raw_path, "out.yuv");

    // The short forms carry the lowest values that pass: one frame, 1 ms and index 0. The format
    // name is taken in lower case and the size with a capital X.
    const ClientOptions shorts = parse({"-c", "Cam", "-f", "i420", "-s", "2X2", "-n", "1", "-t", "1", "-k", "0"});
    ASSERT_TRUE(shorts.ok) << shorts.error;
    EXPECT_EQ(shorts.format, PixelFormat::I420);
    EXPECT_EQ(shorts.height, 2);

    // Help wins over anything after it, even what would be an error.
    EXPECT_EQ(parse({"-f", "nv12", "-h", "--bogus"}).mode, ClientMode::Help);
    EXPECT_EQ(parse({"--list"}).mode, ClientMode::ListDevices);
}

// Numbers must be whole and in range, never clipped or read in part: 12a is an error, and so is
// 99999999999, which does not fit 32 bits. A missing value and an empty one are told apart. Frame
// index 5 is refused with 5 frames because the last is 4.
TEST(ClientOptionsTest, RejectedCommandLines) {
    const struct {
        std::vector<std::string> args;
        const char* error_part;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"stray"}, "unexpected argument \"stray\""},
        {{"--camera"}, "needs a value"},
        {{"--camera", ""}, "camera name is empty"},
        {{"--format", "rgb24"}, "unknown format \"rgb24\""},
        {{"--size", "1280"}, "bad size"},
        {{"--size", "0x720"}, "bad size"},
        {{"--size", "1280x-2"}, "bad size"},
        {{"--size", "99999x2"}, "bad size"},
        {{"--frames", "0"}, "bad frame count"},
        {{"--frames", "12a"}, "bad frame count"},
        {{"--frames", "99999999999"}, "bad frame count"},
        {{"--timeout-ms", "0"}, "bad time-out"},
        {{"--frame", "-1"}, "bad frame index"},
        {{"--frames", "5", "--frame", "5"}, "--frame 5 is not below --frames 5"},
        {{"--save-png", ""}, "PNG file name is empty"},
        {{"--save-raw", ""}, "raw file name is empty"},
    };
    for (const auto& c : cases) {
        const ClientOptions options = parse(c.args);
        EXPECT_FALSE(options.ok) << c.args[0];
        EXPECT_NE(options.error.find(c.error_part), std::string::npos) << options.error;
    }
}

// Luma runs from 16 to 235 and chroma centres on 128, as in BT.601. The expected bytes agree with
// its usual integer form: for the grey, green is (298 * 111 + 100 + 208 + 128) >> 8 = 130, while
// blue comes to 127 and red to 128.
TEST(FrameToBgrTest, ReferenceColours) {
    const struct {
        std::uint8_t y, u, v;
        std::uint8_t b, g, r;
    } cases[] = {
        {16, 128, 128, 0, 0, 0},         // black
        {235, 128, 128, 255, 255, 255},  // white
        {127, 127, 127, 127, 130, 128},  // the placeholder's grey
        {81, 90, 240, 0, 0, 255},        // red
        {145, 54, 34, 1, 255, 0},        // green
        {41, 240, 110, 255, 0, 0},       // blue
        {0, 0, 0, 0, 135, 0},            // below the range: clamped, green from the chroma alone
        {255, 255, 255, 255, 125, 255},  // above the range: clamped
    };
    for (const auto& c : cases) {
        std::uint8_t bgr[3];
        yuv_to_bgr_pixel(c.y, c.u, c.v, bgr);
        EXPECT_EQ(bgr[0], c.b) << int(c.y) << "," << int(c.u) << "," << int(c.v);
        EXPECT_EQ(bgr[1], c.g) << int(c.y) << "," << int(c.u) << "," << int(c.v);
        EXPECT_EQ(bgr[2], c.r) << int(c.y) << "," << int(c.u) << "," << int(c.v);
    }
}

// One 6x4 picture with its own luma per pixel and its own chroma per 2x2
// block, packed three ways: every layout must give the same BGR, each pixel
// from its own luma and its block's chroma.
TEST(FrameToBgrTest, LayoutsReadTheirOwnChroma) {
    const int w = 6;
    const int h = 4;
    // Luma runs from 20 to 215 without repeating, since a row spans 45 and rows lie 50 apart, and
    // U differs in each of the six blocks. A pixel or block read from the wrong place therefore
    // changes the result, and no value overflows a byte.
    auto luma = [](int x, int y) { return static_cast<std::uint8_t>(20 + 9 * x + 50 * y); };
    auto u_of = [](int bx, int by) { return static_cast<std::uint8_t>(40 + 60 * bx + 25 * by); };
    auto v_of = [](int bx, int by) { return static_cast<std::uint8_t>(220 - 35 * bx - 70 * by); };
    std::vector<std::uint8_t> nv12(w * h * 3 / 2);
    std::vector<std::uint8_t> i420(w * h * 3 / 2);
    std::vector<std::uint8_t> yuy2(w * h * 2);
    std::vector<std::uint8_t> expected(w * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            nv12[y * w + x] = i420[y * w + x] = luma(x, y);
            yuy2[y * w * 2 + x * 2] = luma(x, y);
            // YUY2 has chroma in every row, so both rows of a block get the same pair here to
            // match the 4:2:0 layouts. Pixel (3, 2) has its luma at byte 30, U at 29 and V at 31.
            yuy2[y * w * 2 + (x / 2) * 4 + 1] = u_of(x / 2, y / 2);
            yuy2[y * w * 2 + (x / 2) * 4 + 3] = v_of(x / 2, y / 2);
            // The expected picture rests on yuv_to_bgr_pixel, whose values ReferenceColours
            // checks, so this test is about placement alone.
            yuv_to_bgr_pixel(luma(x, y), u_of(x / 2, y / 2), v_of(x / 2, y / 2), &expected[(y * w + x) * 3]);
        }
    }
    for (int by = 0; by < h / 2; ++by) {
        for (int bx = 0; bx < w / 2; ++bx) {
            // A chroma row of NV12 is w bytes of interleaved pairs; one of I420 is w / 2 bytes in
            // each plane. Block (2, 1) goes to bytes 34 and 35 in NV12, and to 29 and 35 in I420,
            // whose V plane starts at 24 + 6 = 30.
            nv12[w * h + by * w + bx * 2] = u_of(bx, by);
            nv12[w * h + by * w + bx * 2 + 1] = v_of(bx, by);
            i420[w * h + by * (w / 2) + bx] = u_of(bx, by);
            i420[w * h + w * h / 4 + by * (w / 2) + bx] = v_of(bx, by);
        }
    }
    const struct {
        PixelFormat format;
        const std::vector<std::uint8_t>& frame;
    } layouts[] = {{PixelFormat::NV12, nv12}, {PixelFormat::I420, i420}, {PixelFormat::YUY2, yuy2}};
    for (const auto& layout : layouts) {
        std::vector<std::uint8_t> bgr;
        ASSERT_TRUE(convert_frame_to_bgr24(layout.format, layout.frame.data(), layout.frame.size(), w, h, bgr));
        EXPECT_EQ(bgr, expected) << static_cast<int>(layout.format);
    }
}

TEST(FrameToBgrTest, RefusesWhatItCannotRead) {
    // At 8192 bytes the buffer is long enough for every size below, so the first five cases can
    // fail only for their format or dimensions; the last two pass a length one byte short.
    std::vector<std::uint8_t> frame(64 * 64 * 2, 127);
    const struct {
        PixelFormat format;
        int width;
        int height;
        std::size_t size;
    } cases[] = {
        {PixelFormat::RGB24, 4, 4, frame.size()},      // not a format the cameras produce
        {PixelFormat::NV12, 3, 4, frame.size()},       // odd width
        {PixelFormat::I420, 4, 3, frame.size()},       // odd height
        {PixelFormat::YUY2, 5, 4, frame.size()},       // odd width
        {PixelFormat::NV12, 0, 4, frame.size()},       // no width
        {PixelFormat::NV12, 8, 8, 8 * 8 * 3 / 2 - 1},  // one byte short
        {PixelFormat::YUY2, 8, 8, 8 * 8 * 2 - 1},      // one byte short
    };
    for (const auto& c : cases) {
        // Starts with bytes in it, so that a refusal has to clear the output and not just leave it
        // alone.
        std::vector<std::uint8_t> bgr(3, 1);
        EXPECT_FALSE(convert_frame_to_bgr24(c.format, frame.data(), c.size, c.width, c.height, bgr))
            << static_cast<int>(c.format) << " " << c.width << "x" << c.height;
        EXPECT_TRUE(bgr.empty());
    }
    // The same 8x8 YUY2 frame with its full 128 bytes is taken, which shows that the missing byte
    // was the reason above.
    std::vector<std::uint8_t> bgr;
    EXPECT_TRUE(convert_frame_to_bgr24(PixelFormat::YUY2, frame.data(), 8 * 8 * 2, 8, 8, bgr));
    EXPECT_EQ(bgr.size(), 8u * 8u * 3u);
}

TEST(StreamChecksTest, ConsecutiveAndIncreasingStarts) {
    auto t = [](std::int64_t start, std::int64_t interval) { return SampleTimes{true, start, interval}; };
    const SampleTimes untimed{};
    const struct {
        const char* name;
        std::vector<SampleTimes> samples;
        // An empty list is neither consecutive nor increasing, while a single timed sample is
        // both.
        bool consecutive;
        bool increasing;
        std::size_t off_interval;
        // The sample the report points at, or -1 when nothing broke; step is the distance to it
        // from the sample before. A step that is not forward outranks an earlier late one: starts
        // 0, 400000, 300000 break at sample 2 with -100000, though both steps count in
        // off_interval. A sample without times is itself the break, with step 0.
        std::int64_t first_break;
        std::int64_t step;
    } cases[] = {
        {"none", {}, false, false, 0, -1, 0},
        {"one", {t(5, 333333)}, true, true, 0, -1, 0},
        {"steady", {t(100, 333333), t(333433, 333333), t(666766, 333333)}, true, true, 0, -1, 0},
        {"one unit late", {t(0, 333333), t(333333, 333333), t(666667, 333333)}, false, true, 1, 2, 333334},
        {"a round skipped, then steady",
         {t(0, 333333), t(666666, 333333), t(999999, 333333), t(1333332, 333333)},
         false,
         true,
         1,
         1,
         666666},
        {"repeated stamp", {t(0, 333333), t(0, 333333)}, false, false, 1, 1, 0},
        {"backwards after a late one", {t(0, 333333), t(400000, 333333), t(300000, 333333)}, false, false, 2, 2, -100000},
        // The step follows the interval of the sample before it.
        {"rate change", {t(0, 333333), t(333333, 666666), t(999999, 666666)}, true, true, 0, -1, 0},
        {"rate change too early", {t(0, 333333), t(666666, 666666)}, false, true, 1, 1, 666666},
        {"first untimed", {untimed, t(0, 333333)}, false, false, 0, 0, 0},
        {"later untimed", {t(0, 333333), untimed}, false, false, 0, 1, 0},
    };
    for (const auto& c : cases) {
        const StampCheck check = check_consecutive_starts(c.samples);
        EXPECT_EQ(check.consecutive, c.consecutive) << c.name;
        EXPECT_EQ(check.increasing, c.increasing) << c.name;
        EXPECT_EQ(check.off_interval, c.off_interval) << c.name;
        EXPECT_EQ(check.first_break, c.first_break) << c.name;
        EXPECT_EQ(check.step, c.step) << c.name;
    }
}

}  // namespace
