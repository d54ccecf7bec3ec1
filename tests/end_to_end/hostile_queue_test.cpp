// Queue data that lies, written by something that follows the published
// layout but is no forwarder: the apps that have the camera open (ffmpeg.exe
// and our client) must not crash or hang, frames must keep coming, and the
// live picture must return once the header is sane again.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/end_to_end/child_process.h"
#include "tests/end_to_end/e2e_support.h"
#include "tests/virtualcam/camera_module.h"
#include "tests/virtualcam/test_pattern.h"

namespace {

constexpr int kFrames = 150;  // five seconds at 30 fps: the header turns sane after three
constexpr DWORD kTimeoutMs = 90'000;

struct Clients {
    TempFile ffmpeg_out{L".yuv"};
    TempFile client_out{L".raw"};
    ChildProcess ffmpeg;
    ChildProcess client;

    // Both open "ZAV Virtual Camera 0" at 1280x720 NV12 for kFrames frames.
    bool start(const FfmpegClient& version) {
        return ffmpeg.Start({ffmpeg_exe(version), L"-hide_banner", L"-nostdin", L"-y", L"-f", L"dshow",
                             L"-pixel_format", L"nv12", L"-video_size", L"1280x720", L"-i",
                             std::wstring(L"video=") + kCamera0, L"-frames:v", std::to_wstring(kFrames), L"-f",
                             L"rawvideo", ffmpeg_out.path}) &&
               client.Start({client_exe(), L"--camera", kCamera0, L"--format", L"nv12", L"--size", L"1280x720",
                             L"--frames", std::to_wstring(kFrames), L"--frame", std::to_wstring(kFrames - 1),
                             L"--save-raw", client_out.path});
    }
};

// Every frame ffmpeg got is the placeholder or the exact live picture, never
// anything else (header bytes, a torn frame), and the last ones are live.
void expect_grey_then_live(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& live,
                           std::size_t live_at_end) {
    const std::size_t frame = live.size();
    ASSERT_EQ(bytes.size(), kFrames * frame);
    std::size_t live_frames = 0;
    for (std::size_t f = 0; f < kFrames; ++f) {
        const std::uint8_t* at = bytes.data() + f * frame;
        if (std::equal(at, at + frame, live.begin())) {
            ++live_frames;
        } else {
            EXPECT_TRUE(all_grey(at, frame)) << "frame " << f << " is neither the placeholder nor the picture";
        }
    }
    const std::uint8_t* last = bytes.data() + (kFrames - 1) * frame;
    EXPECT_TRUE(std::equal(last, last + frame, live.begin())) << "the live picture did not come back";
    EXPECT_GE(live_frames, live_at_end);
}

// With each ffmpeg.exe beside our client.
class HostileQueueTest : public testing::TestWithParam<FfmpegClient> {};

INSTANTIATE_TEST_SUITE_P(EveryFfmpeg, HostileQueueTest, testing::ValuesIn(kFfmpegClients),
                         [](const testing::TestParamInfo<FfmpegClient>& info) { return std::string(info.param.name); });

TEST_P(HostileQueueTest, LyingHeadersNeitherCrashNorHangTheAppsAndLiveFramesReturn) {
    ASSERT_TRUE(ffmpeg_present(GetParam())) << GetParam().build_path << " is missing; " << GetParam().origin;
    const std::vector<std::uint8_t> live =
        expected_from_pattern(make_test_pattern(640, 480, 23), 640, 480, ScalerTargetFormat::NV12, 1280, 720);
    for (const wchar_t* field : {L"size", L"interval", L"huge-interval", L"slots", L"format"}) {
        SCOPED_TRACE(std::string(field, field + std::wcslen(field)));
        // The header is broken before the first frame and until 3 s later.
        TestWriter writer(0, 640, 480, 333'333, 12'000, 0, 23, std::wstring(L"hostile ") + field + L" 3000");
        ASSERT_TRUE(writer.ready());
        Clients clients;
        ASSERT_TRUE(clients.start(GetParam()));
        const ProcessResult ffmpeg = clients.ffmpeg.Wait(kTimeoutMs);
        const ProcessResult client = clients.client.Wait(kTimeoutMs);
        ASSERT_FALSE(ffmpeg.timed_out) << "ffmpeg hung";
        ASSERT_FALSE(client.timed_out) << "the client hung";
        ASSERT_EQ(ffmpeg.exit_code, 0u) << ffmpeg.err;
        ASSERT_EQ(client.exit_code, 0u) << client.out << client.err;
        expect_grey_then_live(read_file(clients.ffmpeg_out.path), live, 30);
        // Our client keeps the 1280x720 it connected with: its last frame is
        // the writer's picture scaled to it.
        EXPECT_TRUE(read_file(clients.client_out.path) == live)
            << "the client's last frame is not the live picture\n"
            << client.out;
    }
}

// A writer that publishes as fast as it can, overtaking every read: the
// apps keep their rate and never get a torn frame.
TEST_P(HostileQueueTest, AWriterThatKeepsOvertakingCannotCutTheClientsRate) {
    ASSERT_TRUE(ffmpeg_present(GetParam())) << GetParam().build_path << " is missing; " << GetParam().origin;
    TestWriter writer(0, 1280, 720, 333'333, 20'000, 0, 29, L"flat-out");
    ASSERT_TRUE(writer.ready());
    // The writer alternates the pictures of seeds 29 and 30.
    const std::vector<std::uint8_t> live[2] = {
        expected_from_pattern(make_test_pattern(1280, 720, 29), 1280, 720, ScalerTargetFormat::NV12, 1280, 720),
        expected_from_pattern(make_test_pattern(1280, 720, 30), 1280, 720, ScalerTargetFormat::NV12, 1280, 720)};
    ASSERT_NE(live[0], live[1]);
    const std::size_t frame = live[0].size();
    Clients clients;
    ASSERT_TRUE(clients.start(GetParam()));
    const ProcessResult client = clients.client.Wait(kTimeoutMs);
    const ProcessResult ffmpeg = clients.ffmpeg.Wait(kTimeoutMs);
    ASSERT_EQ(client.exit_code, 0u) << client.out << client.err;
    ASSERT_EQ(ffmpeg.exit_code, 0u) << ffmpeg.err;
    const double fps = std::atof(report_value(client.out, "frame rate").c_str());
    std::printf("client frame rate with a writer overtaking it: %.2f fps\n", fps);
    EXPECT_GE(fps, 25.0) << client.out;
    const std::vector<std::uint8_t> bytes = read_file(clients.ffmpeg_out.path);
    ASSERT_EQ(bytes.size(), kFrames * frame);
    for (std::size_t f = 0; f < kFrames; ++f) {
        const std::uint8_t* at = bytes.data() + f * frame;
        EXPECT_TRUE(std::equal(at, at + frame, live[0].begin()) || std::equal(at, at + frame, live[1].begin()) ||
                    all_grey(at, frame))
            << "frame " << f << " is torn";
    }
}

}  // namespace
