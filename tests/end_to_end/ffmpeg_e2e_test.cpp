// ffmpeg.exe, a DirectShow client we did not write, against the virtual
// cameras: listing, the formats it sees, and the bytes it captures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/end_to_end/child_process.h"
#include "tests/end_to_end/e2e_support.h"
#include "tools/test_camera/test_camera_devices.h"

namespace {

constexpr DWORD kFfmpegTimeoutMs = 90000;
constexpr int kFrames = 30;

// Fails (never skips) when ffmpeg.exe is missing: these checks are part of
// the proof that the cameras work with other software.
#define REQUIRE_FFMPEG()                                                                                         \
    ASSERT_TRUE(ffmpeg_present()) << "ffmpeg.exe is missing at " << std::string(ffmpeg_exe().begin(),           \
                                                                                 ffmpeg_exe().end())             \
                                  << "; run scripts/setup, which installs it from npm"

ProcessResult run_ffmpeg(std::vector<std::wstring> arguments) {
    arguments.insert(arguments.begin(), {ffmpeg_exe(), L"-hide_banner", L"-nostdin"});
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

struct FormatCase {
    const wchar_t* pixel_format;  // ffmpeg's name
    PixelFormat format;
};

const FormatCase kFormats[] = {
    {L"nv12", PixelFormat::NV12},
    {L"yuv420p", PixelFormat::I420},
    {L"yuyv422", PixelFormat::YUY2},
};

ProcessResult capture(const FormatCase& c, const std::wstring& out_path) {
    return run_ffmpeg({L"-y", L"-f", L"dshow", L"-pixel_format", c.pixel_format, L"-video_size", L"1280x720", L"-i",
                       std::wstring(L"video=") + kCamera0, L"-frames:v", std::to_wstring(kFrames), L"-f",
                       L"rawvideo", out_path});
}

TEST(FfmpegListTest, ListsBothCamerasAndTheirFormats) {
    REQUIRE_FFMPEG();
    const ProcessResult devices = run_ffmpeg({L"-f", L"dshow", L"-list_devices", L"true", L"-i", L"dummy"});
    EXPECT_FALSE(devices.timed_out);
    for (const char* name : {"\"ZAV Virtual Camera 0\"", "\"ZAV Virtual Camera 1\""})
        EXPECT_NE(devices.err.find(name), std::string::npos) << name << "\n" << output_of(devices);

    const ProcessResult options =
        run_ffmpeg({L"-f", L"dshow", L"-list_options", L"true", L"-i", std::wstring(L"video=") + kCamera0});
    EXPECT_FALSE(options.timed_out);
    for (const char* line : {"pixel_format=nv12  min s=1280x720 fps=30 max s=1280x720 fps=30",
                             "pixel_format=yuv420p  min s=1280x720 fps=30 max s=1280x720 fps=30",
                             "pixel_format=yuyv422  min s=1280x720 fps=30 max s=1280x720 fps=30"})
        EXPECT_NE(options.err.find(line), std::string::npos) << line << "\n" << output_of(options);
}

void expect_thirty_grey_frames(const FormatCase& c) {
    REQUIRE_FFMPEG();
    TempFile out(L".yuv");
    const ProcessResult result = capture(c, out.path);
    ASSERT_EQ(result.exit_code, 0u) << output_of(result);
    const std::vector<std::uint8_t> bytes = read_file(out.path);
    ASSERT_EQ(bytes.size(), kFrames * frame_bytes(c.format, kWidth, kHeight)) << output_of(result);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(bytes.size(), 127));
}

TEST(FfmpegGreyTest, Nv12) { expect_thirty_grey_frames(kFormats[0]); }
TEST(FfmpegGreyTest, Yuv420p) { expect_thirty_grey_frames(kFormats[1]); }
TEST(FfmpegGreyTest, Yuyv422) { expect_thirty_grey_frames(kFormats[2]); }

// Every captured frame is a pattern frame of the test camera, converted and
// scaled exactly, in the order the camera made them.
void expect_thirty_pattern_frames(const FormatCase& c) {
    REQUIRE_FFMPEG();
    ForwarderRun forwarder;
    std::string error;
    ASSERT_TRUE(forwarder.Start(test_camera::kYuy2Hd, error)) << error;
    const std::int64_t first_k = forwarder.NewestFrame();
    ASSERT_GE(first_k, 0);

    TempFile out(L".yuv");
    const ProcessResult result = capture(c, out.path);
    ASSERT_EQ(result.exit_code, 0u) << output_of(result);
    const std::vector<std::uint8_t> bytes = read_file(out.path);
    ASSERT_EQ(bytes.size(), kFrames * frame_bytes(c.format, kWidth, kHeight)) << output_of(result);
    // Reader and writer both run at 30 frames per second but are not locked
    // together: a frame may repeat or be skipped (many, on a busy machine),
    // never go back.
    const std::vector<std::int64_t> k =
        match_forwarded_frames(test_camera::kYuy2Hd, c.format, kWidth, kHeight, bytes, first_k, 150, error);
    ASSERT_EQ(k.size(), static_cast<std::size_t>(kFrames)) << error;
    EXPECT_GT(k.back(), k.front()) << "the picture never moved";
}

TEST(FfmpegForwardedTest, Nv12) { expect_thirty_pattern_frames(kFormats[0]); }
TEST(FfmpegForwardedTest, Yuv420p) { expect_thirty_pattern_frames(kFormats[1]); }
TEST(FfmpegForwardedTest, Yuyv422) { expect_thirty_pattern_frames(kFormats[2]); }

}  // namespace
