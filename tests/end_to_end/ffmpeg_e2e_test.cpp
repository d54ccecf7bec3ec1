// ffmpeg.exe, a DirectShow client we did not write, against the virtual
// cameras: listing, the formats it sees, and the bytes it captures; each
// case with ffmpeg 4.1 and 5.1, and 5.1's record of the camera's time stamps.
// Built a second time with ZAV_FFMPEG_32BIT: every case then runs the 32-bit
// ffmpeg 4.1, which loads the 32-bit module and reads the queues of the
// 64-bit writers and forwarder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <cwchar>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/end_to_end/child_process.h"
#include "tests/end_to_end/e2e_support.h"
#include "tests/virtualcam/camera_module.h"
#include "tests/virtualcam/test_pattern.h"
#include "tools/test_camera/test_camera_devices.h"
#include "tools/test_camera/test_jpeg.h"
#include "virtualcam/produced_formats.h"

namespace {

constexpr DWORD kFfmpegTimeoutMs = 90000;
constexpr int kFrames = 30;

// Fails (never skips) when ffmpeg.exe is missing: these checks are part of
// the proof that the cameras work with other software.
#define REQUIRE_FFMPEG(ffmpeg)                                                                                    \
    ASSERT_TRUE(ffmpeg_present(ffmpeg)) << (ffmpeg).name << "'s ffmpeg.exe is missing at " << (ffmpeg).build_path \
                                        << "; " << (ffmpeg).origin

ProcessResult run_ffmpeg(const FfmpegClient& ffmpeg, std::vector<std::wstring> arguments) {
    arguments.insert(arguments.begin(), {ffmpeg_exe(ffmpeg), L"-hide_banner", L"-nostdin"});
    return run_process(arguments, kFfmpegTimeoutMs);
}

// ffmpeg's own lines, without the sound system's complaints under Wine.
std::string without_noise(const std::string& text) {
    std::string kept;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, 9, "ALSA lib ") != 0) kept.append(text, at, end - at).push_back('\n');
        at = end + 1;
    }
    return kept;
}

std::string output_of(const ProcessResult& result) {
    return "exit " + std::to_string(result.exit_code) + "\n" + without_noise(result.out + result.err);
}

// Every case runs with each ffmpeg.exe: the suites that take one format
// of the camera run for each format too.
class FfmpegListTest : public testing::TestWithParam<FfmpegClient> {};
class FfmpegRequestTest : public testing::TestWithParam<FfmpegClient> {};
class FfmpegFormatTest : public testing::TestWithParam<std::tuple<ClientFormat, FfmpegClient>> {};

std::string client_case_name(const testing::TestParamInfo<FfmpegClient>& info) {
    return info.param.name;
}
std::string format_case_name(const testing::TestParamInfo<std::tuple<ClientFormat, FfmpegClient>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

#ifdef ZAV_FFMPEG_32BIT
const FfmpegClient kClientsUnderTest[] = {kFfmpeg41x86};
#else
const FfmpegClient (&kClientsUnderTest)[2] = kFfmpegClients;
#endif

INSTANTIATE_TEST_SUITE_P(EveryVersion, FfmpegListTest, testing::ValuesIn(kClientsUnderTest), client_case_name);
INSTANTIATE_TEST_SUITE_P(EveryVersion, FfmpegRequestTest, testing::ValuesIn(kClientsUnderTest), client_case_name);
INSTANTIATE_TEST_SUITE_P(EveryFormat, FfmpegFormatTest,
                         testing::Combine(testing::ValuesIn(kClientFormats), testing::ValuesIn(kClientsUnderTest)),
                         format_case_name);

ProcessResult capture(const FfmpegClient& ffmpeg, const ClientFormat& c, const std::wstring& out_path) {
    return run_ffmpeg(ffmpeg, {L"-y", L"-f", L"dshow", L"-pixel_format", c.ffmpeg_name, L"-video_size", L"1280x720",
                               L"-i", std::wstring(L"video=") + kCamera0, L"-frames:v", std::to_wstring(kFrames), L"-f",
                               L"rawvideo", out_path});
}

TEST_P(FfmpegListTest, ListsBothCamerasAndTheirFormats) {
    const FfmpegClient& ffmpeg = GetParam();
    REQUIRE_FFMPEG(ffmpeg);
    const ProcessResult devices = run_ffmpeg(ffmpeg, {L"-f", L"dshow", L"-list_devices", L"true", L"-i", L"dummy"});
    EXPECT_FALSE(devices.timed_out);
    for (const char* name : {"\"ZAV Virtual Camera 0\"", "\"ZAV Virtual Camera 1\""})
        EXPECT_NE(devices.err.find(name), std::string::npos) << name << "\n" << output_of(devices);

    const ProcessResult options =
        run_ffmpeg(ffmpeg, {L"-f", L"dshow", L"-list_options", L"true", L"-i", std::wstring(L"video=") + kCamera0});
    EXPECT_FALSE(options.timed_out);
    // The sizes apps commonly ask for, each at any rate from 1 to 60 frames
    // per second, and the ranges they can pick inside; in YUV and in RGB as
    // bottom-up DIBs.
    for (const char* format : {"nv12", "yuv420p", "yuyv422", "bgr24", "bgr0"}) {
        for (const char* size : {"1280x720", "320x240", "640x360", "640x480", "960x540", "1920x1080"}) {
            const std::string line =
                std::string("pixel_format=") + format + "  min s=" + size + " fps=1 max s=" + size + " fps=60";
            EXPECT_NE(options.err.find(line), std::string::npos) << line << "\n" << output_of(options);
        }
        const std::string range = std::string("pixel_format=") + format + "  min s=2x2 fps=1 max s=3840x2160 fps=60";
        EXPECT_NE(options.err.find(range), std::string::npos) << range << "\n" << output_of(options);
    }
}

// What apps ask for: a size or a rate inside what the camera offers, with
// or without a pixel format. ffmpeg writes the request into the first entry
// that covers it and calls SetFormat, then keeps that format for good.
struct Request {
    std::vector<std::wstring> options;
    std::int32_t width;
    std::int32_t height;
    const char* rate;  // as ffmpeg reports the stream
};

const Request kRequests[] = {
    {{L"-video_size", L"640x360"}, 640, 360, "30 fps"},     {{L"-video_size", L"640x480"}, 640, 480, "30 fps"},
    {{L"-video_size", L"1920x1080"}, 1920, 1080, "30 fps"}, {{L"-framerate", L"15"}, 1280, 720, "15 fps"},
    {{L"-framerate", L"60"}, 1280, 720, "60 fps"},
};

std::string describe(const Request& r, const ClientFormat& c) {
    std::string text;
    for (const std::wstring& word : r.options) text += std::string(word.begin(), word.end()) + " ";
    return text + std::string(c.ffmpeg_name, c.ffmpeg_name + std::wcslen(c.ffmpeg_name));
}

std::vector<std::wstring> request_arguments(const FfmpegClient& ffmpeg, const Request& r, const ClientFormat& c,
                                            int frames, const std::wstring& out_path) {
    std::vector<std::wstring> arguments{
        ffmpeg_exe(ffmpeg), L"-hide_banner", L"-nostdin",      L"-y",        L"-f", L"dshow",
        L"-rtbufsize",      L"200M",         L"-pixel_format", c.ffmpeg_name};
    arguments.insert(arguments.end(), r.options.begin(), r.options.end());
    for (const std::wstring& word :
         {std::wstring(L"-i"), std::wstring(L"video=") + kCamera0, std::wstring(L"-frames:v"), std::to_wstring(frames),
          std::wstring(L"-f"), std::wstring(L"rawvideo"), out_path}) {
        arguments.push_back(word);
    }
    return arguments;
}

// The frames of a capture, split; empty when the file is not whole frames.
std::vector<std::vector<std::uint8_t>> frames_of(const std::vector<std::uint8_t>& bytes, std::size_t frame) {
    std::vector<std::vector<std::uint8_t>> frames;
    if (frame == 0 || bytes.size() % frame != 0) return frames;
    for (std::size_t at = 0; at < bytes.size(); at += frame) {
        frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + frame));
    }
    return frames;
}

// The stream line names the size and the rate ffmpeg negotiated.
void expect_stream(const ProcessResult& result, const Request& r) {
    const std::string size = std::to_string(r.width) + "x" + std::to_string(r.height) + ", " + r.rate;
    EXPECT_NE(result.err.find(size), std::string::npos) << size << "\n" << output_of(result);
}

TEST_P(FfmpegRequestTest, IdleCameraGivesGreyFramesAtTheRequestedSizeAndRate) {
    const FfmpegClient& ffmpeg = GetParam();
    REQUIRE_FFMPEG(ffmpeg);
    for (const Request& r : kRequests) {
        for (const ClientFormat& c : kClientFormats) {
            SCOPED_TRACE(describe(r, c));
            TempFile out(L".yuv");
            const ProcessResult result = run_process(request_arguments(ffmpeg, r, c, 3, out.path), kFfmpegTimeoutMs);
            ASSERT_EQ(result.exit_code, 0u) << output_of(result);
            expect_stream(result, r);
            const std::vector<std::uint8_t> bytes = read_file(out.path);
            EXPECT_EQ(bytes.size(), 3 * pixel_format_frame_size(c.format, r.width, r.height)) << output_of(result);
            EXPECT_TRUE(all_grey(bytes));
        }
    }
}

// Without options 4.1 connects in the pin's current type, while 5.1 reads
// that type (GetFormat), finds the caps entry that holds it and sets it
// (SetFormat): either way the first offered format, NV12 1280x720 at 30 fps.
TEST_P(FfmpegRequestTest, WithoutOptionsGetsTheFirstOfferedFormat) {
    const FfmpegClient& ffmpeg = GetParam();
    REQUIRE_FFMPEG(ffmpeg);
    TempFile out(L".yuv");
    const ProcessResult result = run_ffmpeg(ffmpeg, {L"-y", L"-f", L"dshow", L"-i", std::wstring(L"video=") + kCamera0,
                                                     L"-frames:v", L"3", L"-f", L"rawvideo", out.path});
    ASSERT_EQ(result.exit_code, 0u) << output_of(result);
    EXPECT_NE(result.err.find("nv12, 1280x720, 30 fps"), std::string::npos) << output_of(result);
    const std::vector<std::uint8_t> bytes = read_file(out.path);
    EXPECT_EQ(bytes.size(), 3 * pixel_format_frame_size(PixelFormat::NV12, kWidth, kHeight)) << output_of(result);
    EXPECT_TRUE(all_grey(bytes));
}

// The test writer's size where it differs from what the client asks.
constexpr std::int32_t kWriterWidth = 800;
constexpr std::int32_t kWriterHeight = 600;

// A writer of another size, started before the client and after it: every
// frame the client gets is the writer's picture scaled exactly to the size
// the client asked for (grey only before the writer starts).
TEST_P(FfmpegRequestTest, ForwardedFramesAreScaledToTheRequestedSize) {
    const FfmpegClient& ffmpeg = GetParam();
    REQUIRE_FFMPEG(ffmpeg);
    const std::vector<std::uint8_t> pattern = make_test_pattern(kWriterWidth, kWriterHeight, 21);
    for (std::size_t i = 0; i < std::size(kRequests); ++i) {
        const Request& r = kRequests[i];
        const ClientFormat& c = kClientFormats[i % std::size(kClientFormats)];
        const std::vector<std::uint8_t> expected =
            expected_from_pattern(pattern, kWriterWidth, kWriterHeight, scaler_target_for(c.format), r.width, r.height);
        for (const bool writer_first : {true, false}) {
            SCOPED_TRACE(describe(r, c) + (writer_first ? ", writer first" : ", client first"));
            std::optional<TestWriter> writer;
            if (writer_first) {
                writer.emplace(0, kWriterWidth, kWriterHeight, kInterval, 20'000, 0, 21);
                ASSERT_TRUE(writer->ready());
            }
            TempFile out(L".yuv");
            ChildProcess process;
            // Enough frames for about three seconds at the requested rate.
            const int frames = writer_first ? 5 : 3 * std::atoi(r.rate);
            ASSERT_TRUE(process.Start(request_arguments(ffmpeg, r, c, frames, out.path)));
            if (!writer_first) {
                Sleep(1'500);
                writer.emplace(0, kWriterWidth, kWriterHeight, kInterval, 20'000, 0, 21);
                ASSERT_TRUE(writer->ready());
            }
            const ProcessResult result = process.Wait(kFfmpegTimeoutMs);
            ASSERT_EQ(result.exit_code, 0u) << output_of(result);
            expect_stream(result, r);
            const auto captured = frames_of(read_file(out.path), pixel_format_frame_size(c.format, r.width, r.height));
            ASSERT_EQ(captured.size(), static_cast<std::size_t>(frames)) << output_of(result);
            std::size_t forwarded = 0;
            for (std::size_t f = 0; f < captured.size(); ++f) {
                SCOPED_TRACE(testing::Message() << "frame " << f);
                if (captured[f] == expected) {
                    ++forwarded;
                } else {
                    EXPECT_TRUE(all_grey(captured[f])) << "neither the placeholder nor the scaled frame";
                    EXPECT_EQ(forwarded, 0u) << "the placeholder after the writer's frames";
                }
            }
            EXPECT_GE(forwarded, writer_first ? captured.size() : 5u);
        }
    }
}

// A forwarder restarted at another size while ffmpeg runs: ffmpeg keeps the
// size it asked for, and the new forwarder's frames come scaled to it.
TEST_P(FfmpegRequestTest, RestartedForwarderOfAnotherSizeKeepsTheClientsSize) {
    const FfmpegClient& ffmpeg = GetParam();
    REQUIRE_FFMPEG(ffmpeg);
    const Request& r = kRequests[1];  // 640x480
    const ClientFormat& c = kClientFormats[2];
    const auto expected = [&](std::int32_t width, std::int32_t height, std::uint32_t seed) {
        return expected_from_pattern(make_test_pattern(width, height, seed), width, height, scaler_target_for(c.format),
                                     r.width, r.height);
    };
    const std::vector<std::uint8_t> first = expected(kWriterWidth, kWriterHeight, 31);
    const std::vector<std::uint8_t> second = expected(320, 240, 32);
    std::optional<TestWriter> writer;
    writer.emplace(0, kWriterWidth, kWriterHeight, kInterval, 2'500, 0, 31);  // closes its queue after 2.5 s
    ASSERT_TRUE(writer->ready());
    TempFile out(L".yuv");
    ChildProcess process;
    ASSERT_TRUE(process.Start(request_arguments(ffmpeg, r, c, 150, out.path)));
    ASSERT_EQ(writer->wait(), 0);
    // The block goes once the client's filter has seen it Stopped and let
    // go of it, at its next tick.
    for (int attempt = 0; attempt < 20; ++attempt) {
        writer.emplace(0, 320, 240, kInterval, 20'000, 0, 32);
        if (writer->ready()) break;
        Sleep(100);
    }
    ASSERT_TRUE(writer->ready()) << "the second writer could not create the queue";
    const ProcessResult result = process.Wait(kFfmpegTimeoutMs);
    ASSERT_EQ(result.exit_code, 0u) << output_of(result);
    expect_stream(result, r);
    const auto captured = frames_of(read_file(out.path), pixel_format_frame_size(c.format, r.width, r.height));
    ASSERT_EQ(captured.size(), 150u) << output_of(result);
    int stage = 0;  // 0: first writer, 1: between (frozen or grey), 2: second writer
    std::size_t from_second = 0;
    for (std::size_t f = 0; f < captured.size(); ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        if (captured[f] == second) {
            stage = 2;
            ++from_second;
        } else if (captured[f] == first) {
            EXPECT_LT(stage, 2) << "the first writer's frame after the second's";
        } else {
            EXPECT_TRUE(all_grey(captured[f])) << "not a frame of either writer, nor the placeholder";
            EXPECT_LT(stage, 2) << "the placeholder after the second writer's frames";
            stage = 1;
        }
    }
    EXPECT_GE(from_second, 30u);
}

// RGB24 comes as a bottom-up DIB, as from cameras, and ffmpeg turns it
// upright: at the writer's size and scaled to another, every frame is the
// writer's picture with its rows in the order they are shown.
TEST_P(FfmpegRequestTest, Rgb24FramesAreTheWritersPictureAtItsSizeAndAnother) {
    const FfmpegClient& ffmpeg = GetParam();
    REQUIRE_FFMPEG(ffmpeg);
    const std::vector<std::uint8_t> pattern = make_test_pattern(kWriterWidth, kWriterHeight, 41);
    TestWriter writer(0, kWriterWidth, kWriterHeight, kInterval, 40'000, 0, 41);
    ASSERT_TRUE(writer.ready());
    const ClientFormat rgb24{PixelFormat::RGB24, L"rgb24", L"bgr24", "RGB24"};
    // Both widths keep DIB rows free of padding (3 w a multiple of 4).
    for (const Request& r : {Request{{L"-video_size", L"800x600"}, 800, 600, "30 fps"}, kRequests[1]}) {
        SCOPED_TRACE(describe(r, rgb24));
        const std::vector<std::uint8_t> bottom_up =
            expected_from_pattern(pattern, kWriterWidth, kWriterHeight, ScalerTargetFormat::RGB24, r.width, r.height);
        const std::size_t row = 3 * static_cast<std::size_t>(r.width);
        std::vector<std::uint8_t> upright;
        for (std::size_t at = bottom_up.size(); at >= row; at -= row) {
            upright.insert(upright.end(), bottom_up.begin() + static_cast<std::ptrdiff_t>(at - row),
                           bottom_up.begin() + static_cast<std::ptrdiff_t>(at));
        }
        TempFile out(L".rgb");
        const ProcessResult result = run_process(request_arguments(ffmpeg, r, rgb24, 5, out.path), kFfmpegTimeoutMs);
        ASSERT_EQ(result.exit_code, 0u) << output_of(result);
        expect_stream(result, r);
        const auto captured = frames_of(read_file(out.path), upright.size());
        ASSERT_EQ(captured.size(), 5u) << output_of(result);
        for (std::size_t f = 0; f < captured.size(); ++f) {
            EXPECT_TRUE(captured[f] == upright) << "frame " << f << " is not the writer's picture, upright";
        }
    }
}

void expect_thirty_grey_frames(const FfmpegClient& ffmpeg, const ClientFormat& c) {
    REQUIRE_FFMPEG(ffmpeg);
    TempFile out(L".yuv");
    const ProcessResult result = capture(ffmpeg, c, out.path);
    ASSERT_EQ(result.exit_code, 0u) << output_of(result);
    const std::vector<std::uint8_t> bytes = read_file(out.path);
    ASSERT_EQ(bytes.size(), kFrames * pixel_format_frame_size(c.format, kWidth, kHeight)) << output_of(result);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(bytes.size(), 127));
}

TEST_P(FfmpegFormatTest, IdleCameraGivesThirtyGreyFrames) {
    expect_thirty_grey_frames(std::get<1>(GetParam()), std::get<0>(GetParam()));
}

// Starts `forwarder` on a profile of the test camera and gives the newest
// frame it has published.
void start_forwarding(ForwarderRun& forwarder, std::size_t profile, std::int64_t* first_k,
                      FrameFit fit = FrameFit::Stretch) {
    std::string error;
    ASSERT_TRUE(forwarder.Start(profile, error, fit)) << error;
    *first_k = forwarder.NewestFrame();
    ASSERT_GE(*first_k, 0);
}

// Every captured frame is a pattern frame of the test camera, converted and
// scaled exactly, in the order the camera made them.
void expect_thirty_pattern_frames(const FfmpegClient& ffmpeg, const ClientFormat& c) {
    REQUIRE_FFMPEG(ffmpeg);
    ForwarderRun forwarder;
    std::int64_t first_k = -1;
    ASSERT_NO_FATAL_FAILURE(start_forwarding(forwarder, test_camera::kYuy2Hd, &first_k));
    std::string error;

    TempFile out(L".yuv");
    const ProcessResult result = capture(ffmpeg, c, out.path);
    ASSERT_EQ(result.exit_code, 0u) << output_of(result);
    const std::vector<std::uint8_t> bytes = read_file(out.path);
    ASSERT_EQ(bytes.size(), kFrames * pixel_format_frame_size(c.format, kWidth, kHeight)) << output_of(result);
    // Reader and writer both run at 30 frames per second but are not locked
    // together: a frame may repeat or be skipped (many, on a busy machine),
    // never go back.
    const std::vector<std::int64_t> k =
        match_forwarded_frames(test_camera::kYuy2Hd, c.format, kWidth, kHeight, bytes, first_k, 150, error);
    ASSERT_EQ(k.size(), static_cast<std::size_t>(kFrames)) << error;
    EXPECT_GT(k.back(), k.front()) << "the picture never moved";
}

TEST_P(FfmpegFormatTest, ForwardedFramesAreTheCamerasFramesInOrder) {
    expect_thirty_pattern_frames(std::get<1>(GetParam()), std::get<0>(GetParam()));
}

// What ffmpeg captured from a forwarder: the bytes it wrote, and the number
// of the camera frame each of its frames is.
struct ForwardedCapture {
    std::vector<std::uint8_t> bytes;
    std::vector<std::int64_t> k;
};

// ffmpeg capturing `frames` NV12 frames at request `r` from a forwarder of
// `profile` (fitted as `fit`) started for it: each frame a camera frame
// forwarded in order.
void capture_forwarded_frames(const FfmpegClient& ffmpeg, std::size_t profile, FrameFit fit, const Request& r,
                              int frames, ForwardedCapture& got) {
    ForwarderRun forwarder;
    std::int64_t first_k = -1;
    ASSERT_NO_FATAL_FAILURE(start_forwarding(forwarder, profile, &first_k, fit));
    TempFile out(L".yuv");
    const ProcessResult result =
        run_process(request_arguments(ffmpeg, r, kClientFormats[0], frames, out.path), kFfmpegTimeoutMs);
    ASSERT_EQ(result.exit_code, 0u) << output_of(result);
    expect_stream(result, r);
    got.bytes = read_file(out.path);
    ASSERT_EQ(got.bytes.size(),
              static_cast<std::size_t>(frames) * pixel_format_frame_size(PixelFormat::NV12, r.width, r.height))
        << output_of(result);
    std::string error;
    got.k = match_forwarded_frames(profile, PixelFormat::NV12, r.width, r.height, got.bytes, first_k, 150, error, fit);
    ASSERT_EQ(got.k.size(), static_cast<std::size_t>(frames)) << error;
}

// A 1080p MJPEG camera through the forwarder's decoder, captured by ffmpeg at
// its size: every frame is libjpeg-turbo's own decode of a camera frame, in
// order, and the picture moves.
TEST_P(FfmpegRequestTest, DecodedMjpegFullHdFramesAreTheCamerasPictures) {
    const FfmpegClient& ffmpeg = GetParam();
    REQUIRE_FFMPEG(ffmpeg);
    const Request full_hd{{L"-video_size", L"1920x1080"}, 1920, 1080, "30 fps"};
    ForwardedCapture got;
    ASSERT_NO_FATAL_FAILURE(
        capture_forwarded_frames(ffmpeg, test_camera::kMjpegFullHd, FrameFit::Stretch, full_hd, 20, got));
    EXPECT_GT(got.k.back(), got.k.front()) << "the picture never moved";
}

#ifndef ZAV_FFMPEG_32BIT  // the level tests read through 5.1
// The mean of each 16 x 16 block of luma and of each chroma of an NV12
// frame, and whether the block is flat (its values within 16 of each other:
// inside a bar or on the ramp, not across an edge, where JPEG's loss is not
// a level): levels, compared through JPEG's loss.
struct BlockLevel {
    int mean;
    bool flat;
};

std::vector<BlockLevel> nv12_block_levels(const std::vector<std::uint8_t>& nv12, int w, int h) {
    std::vector<BlockLevel> levels;
    for (int plane = 0; plane < 3; ++plane) {
        const int pw = plane == 0 ? w : w / 2;
        const int ph = plane == 0 ? h : h / 2;
        for (int by = 0; by + 16 <= ph; by += 16) {
            for (int bx = 0; bx + 16 <= pw; bx += 16) {
                int sum = 0, low = 255, high = 0;
                for (int y = by; y < by + 16; ++y) {
                    for (int x = bx; x < bx + 16; ++x) {
                        const int v = nv12[plane == 0 ? static_cast<std::size_t>(y) * w + x
                                                      : static_cast<std::size_t>(w) * h +
                                                            static_cast<std::size_t>(y) * w + 2 * x + (plane - 1)];
                        sum += v;
                        low = std::min(low, v);
                        high = std::max(high, v);
                    }
                }
                levels.push_back({(sum + 128) / 256, high - low <= 16});
            }
        }
    }
    return levels;
}

// ffmpeg 5.1, the app: the test camera's MJPEG profile, decoded by the
// forwarder, shows the pattern at the levels its YUY2 profile gives (every
// 16 x 16 block's mean luma and chroma within 4: what JPEG loses), not the
// flatter full range of the JPEG itself.
TEST(FfmpegMjpegLevels, MjpegProfileShowsTheYuy2ProfilesLevels) {
    REQUIRE_FFMPEG(kFfmpeg51);
    const Request hd{{L"-video_size", L"1280x720"}, 1280, 720, "30 fps"};
    ForwardedCapture capture;
    ASSERT_NO_FATAL_FAILURE(
        capture_forwarded_frames(kFfmpeg51, test_camera::kMjpegHd, FrameFit::Stretch, hd, 4, capture));
    const auto shown = frames_of(capture.bytes, pixel_format_frame_size(PixelFormat::NV12, 1280, 720));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const std::int64_t k = capture.k[i];
        const std::vector<BlockLevel> got = nv12_block_levels(shown[i], 1280, 720);
        // The MJPEG profile's frame k shows pattern frame k % kTestJpegCycle.
        const std::vector<BlockLevel> yuy2 = nv12_block_levels(
            expected_frame(test_camera::kYuy2Hd, PixelFormat::NV12, 1280, 720, k % kTestJpegCycle), 1280, 720);
        ASSERT_EQ(got.size(), yuy2.size());
        std::size_t compared = 0;
        for (std::size_t b = 0; b < got.size(); ++b) {
            if (!yuy2[b].flat) continue;
            ++compared;
            ASSERT_LE(std::abs(got[b].mean - yuy2[b].mean), 4) << "frame " << k << " block " << b;
        }
        EXPECT_GE(compared, got.size() / 2) << "most of the picture is bars and ramp";
    }
}

// Full-range grey bands 0, 64, 192 and 255 from an MJPEG camera reach
// ffmpeg 5.1 as studio-range 16, 71, 181 and 235.
TEST(FfmpegMjpegLevels, GreyBandsReachTheAppInStudioRange) {
    REQUIRE_FFMPEG(kFfmpeg51);
    ForwarderRun forwarder;
    std::string error;
    ASSERT_TRUE(forwarder.Start(test_camera::kMjpegGreyBandsCamera, test_camera::kMjpegDeviceVga, error)) << error;
    const Request vga{{L"-video_size", L"640x480"}, 640, 480, "30 fps"};
    TempFile out(L".yuv");
    const ProcessResult result =
        run_process(request_arguments(kFfmpeg51, vga, kClientFormats[0], 3, out.path), kFfmpegTimeoutMs);
    ASSERT_EQ(result.exit_code, 0u) << output_of(result);
    const std::vector<std::uint8_t> bytes = read_file(out.path);
    const std::size_t frame_size = pixel_format_frame_size(PixelFormat::NV12, 640, 480);
    ASSERT_EQ(bytes.size(), 3 * frame_size) << output_of(result);
    const int studio[] = {16, 71, 181, 235};
    const std::size_t bands = std::size(kTestGreyBands);
    for (std::size_t f = 0; f < 3; ++f) {
        const std::uint8_t* frame = bytes.data() + f * frame_size;
        for (std::size_t b = 0; b < bands; ++b) {
            const std::size_t x = (2 * b + 1) * 640 / (2 * bands);
            EXPECT_NEAR(frame[240 * 640 + x], studio[b], 1) << "frame " << f << " band " << b;
            EXPECT_NEAR(frame[640 * 480 + 120 * 640 + (x & ~std::size_t{1})], 128, 1) << "U, band " << b;
        }
    }
}
#endif

// A 1280x720 forwarder seen at 640x480, as a browser asks by default:
// stretched unless the forwarder was started with --fit crop, which shows
// the centre 960x720 at the same nearest rule.
TEST_P(FfmpegRequestTest, FourThreeOfASixteenNineForwarderIsStretchedOrCropped) {
    const FfmpegClient& ffmpeg = GetParam();
    REQUIRE_FFMPEG(ffmpeg);
    const Request vga{{L"-video_size", L"640x480"}, 640, 480, "30 fps"};
    for (FrameFit fit : {FrameFit::Stretch, FrameFit::Crop}) {
        SCOPED_TRACE(fit == FrameFit::Crop ? "--fit crop" : "stretched");
        ForwardedCapture got;
        ASSERT_NO_FATAL_FAILURE(capture_forwarded_frames(ffmpeg, test_camera::kYuy2Hd, fit, vga, 10, got));
    }
}

#ifndef ZAV_FFMPEG_32BIT  // 5.1 alone records the camera's stamps
// The number after `field` on each line of `log` that holds `marker` and
// `also`, in the order of the lines.
std::vector<double> numbers_after(const std::string& log, const char* marker, const char* field, const char* also) {
    std::vector<double> numbers;
    std::size_t at = 0;
    while ((at = log.find(marker, at)) != std::string::npos) {
        const std::size_t end = std::min(log.find('\n', at), log.size());
        const std::size_t number = log.find(field, at);
        if (number < end && log.find(also, at) < end) {
            numbers.push_back(std::atof(log.c_str() + number + std::strlen(field)));
        }
        at = end;
    }
    return numbers;
}

// The stamps showinfo prints for each frame ("pts_time:" in seconds), in
// the order the frames came.
std::vector<double> showinfo_stamps(const std::string& log) {
    return numbers_after(log, "Parsed_showinfo", "pts_time:", " n:");
}

// How far the graph clock at arrival is behind each frame's stamp, in
// milliseconds, from 5.1's verbose line for each packet ("... diff N", in
// 100 ns units).
std::vector<double> arrival_minus_stamp(const std::string& log) {
    std::vector<double> lags = numbers_after(log, "passing through packet of type video", " diff ", " diff ");
    for (double& lag : lags) lag /= 1e4;
    return lags;
}

// ffmpeg 5.1 records the camera's own time stamps (4.1 the graph clock's
// time at arrival), so what a recording shows is what the camera stamped: at
// 1080p (the forwarder's 720p scaled up), 90 frames must step by the
// interval, keep to the graph clock, and never go back in time. A longer
// step is a round the camera dropped on a starved machine, not a fault,
// only where the stamps still keep to the clock.
TEST(Ffmpeg51StampTest, ForwardedFullHdStampsSayThirtyFramesASecondWithoutGaps) {
    REQUIRE_FFMPEG(kFfmpeg51);
    ForwarderRun forwarder;
    std::string error;
    ASSERT_TRUE(forwarder.Start(test_camera::kYuy2Hd, error)) << error;
    constexpr int kStampedFrames = 90;
    const std::wstring camera = std::wstring(L"video=") + kCamera0;
    const std::wstring frames = std::to_wstring(kStampedFrames);
    // Verbose: 5.1 then logs each packet's stamp and the graph clock at arrival.
    const ProcessResult result = run_ffmpeg(
        kFfmpeg51, {L"-nostats",      L"-loglevel", L"verbose",     L"-f",        L"dshow", L"-rtbufsize", L"200M",
                    L"-pixel_format", L"nv12",      L"-video_size", L"1920x1080", L"-i",    camera,        L"-frames:v",
                    frames,           L"-vf",       L"showinfo",    L"-f",        L"null",  L"-"});
    ASSERT_EQ(result.exit_code, 0u) << output_of(result);
    expect_stream(result, {{}, 1920, 1080, "30 fps"});
    const std::vector<double> stamps = showinfo_stamps(result.err);
    ASSERT_EQ(stamps.size(), static_cast<std::size_t>(kStampedFrames)) << output_of(result);

    constexpr double kFrameTime = kInterval / 1e7;
    std::vector<double> intervals;
    for (std::size_t i = 1; i < stamps.size(); ++i) intervals.push_back(stamps[i] - stamps[i - 1]);
    const double rate = intervals.size() / (stamps.back() - stamps.front());
    std::vector<double> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    std::printf("ffmpeg 5.1 at 1080p: %.3f fps from the stamps; intervals min %.2f ms, median %.2f ms, max %.2f ms\n",
                rate, sorted.front() * 1e3, sorted[sorted.size() / 2] * 1e3, sorted.back() * 1e3);
    const std::vector<double> lags = arrival_minus_stamp(result.err);
    ASSERT_GE(lags.size(), 20u) << output_of(result);
    std::vector<double> sorted_lags = lags;
    std::sort(sorted_lags.begin(), sorted_lags.end());
    std::printf("graph clock at arrival minus stamp: min %.1f ms, median %.1f ms, max %.1f ms\n", sorted_lags.front(),
                sorted_lags[sorted_lags.size() / 2], sorted_lags.back());
    // The steps are the interval. The stamps follow the writer's frames, so
    // a writer held up on a loaded machine moves the ones after it, as a real
    // camera's stamps follow its sensor: they keep to the graph clock, never
    // running ahead of it and never falling behind it. Measured against the
    // clock at arrival (the middle of the first and of the last ten frames,
    // so that one late arrival does not count), the stamps drift by less
    // than two frame times however busy the machine is.
    // Two frames of consecutive rounds are one interval apart: the shortest
    // step is the interval, whether or not a starved machine dropped most
    // rounds (the median is then a longer step).
    EXPECT_NEAR(sorted.front(), kFrameTime, 0.0001);
    const auto middle_of_ten = [](std::vector<double> ten) {
        std::sort(ten.begin(), ten.end());
        return ten[5];
    };
    const double first_lag = middle_of_ten({lags.begin(), lags.begin() + 10});
    const double last_lag = middle_of_ten({lags.end() - 10, lags.end()});
    EXPECT_LT(std::abs(last_lag - first_lag), 2 * kFrameTime * 1e3)
        << "the stamps drifted from the clock by " << last_lag - first_lag << " ms over " << lags.size() << " frames";
    EXPECT_LT(rate, 30.3) << "stamps closer together than the interval";
    // A round that could not be delivered in time is skipped, and the frame
    // after it is stamped with the clock's time as every other: it arrives
    // as far behind its stamp as the usual frame. A late burst (stale stamps)
    // or a stamp that jumps ahead of the clock does not.
    const double usual_lag = sorted_lags[sorted_lags.size() / 2];
    int dropped = 0;
    for (std::size_t i = 0; i < intervals.size(); ++i) {
        EXPECT_GT(intervals[i], 0.0) << "frame " << i + 1 << " is stamped at or before frame " << i;
        if (intervals[i] <= 2 * kFrameTime) continue;
        ++dropped;
        ASSERT_LT(i + 1, lags.size());
        EXPECT_LT(std::abs(lags[i + 1] - usual_lag), 2 * kFrameTime * 1e3)
            << "a gap of " << intervals[i] * 1e3 << " ms before frame " << i + 1 << ", which arrived " << lags[i + 1]
            << " ms after its stamp (usually " << usual_lag << " ms): not a dropped round";
    }
    std::printf("steps longer than two frame times (dropped rounds): %d\n", dropped);
}
#endif

}  // namespace
