// zav-vcam stopped and started again, or killed, while several apps keep the
// virtual camera open: the apps must never keep the old block alive, so each
// new forwarder is accepted and its frames reach them.
#include <windows.h>

#include <dshow.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame_queue/frame_queue.h"
#include "tests/end_to_end/child_process.h"
#include "tests/end_to_end/e2e_support.h"
#include "tests/virtualcam/camera_graph.h"
#include "tools/test_camera/test_camera_devices.h"

namespace {

// Samples from `from` on that are not the placeholder.
std::size_t pictures_since(CameraGraph& client, std::size_t from) {
    const std::vector<ReceivedSample> samples = client.log.snapshot();
    return static_cast<std::size_t>(
        std::count_if(samples.begin() + static_cast<std::ptrdiff_t>(std::min(from, samples.size())), samples.end(),
                      [](const ReceivedSample& s) { return !s.grey; }));
}

// Rounds of the client's camera so far: samples delivered and rounds
// dropped.
std::size_t rounds_of(CameraGraph& client) {
    Microsoft::WRL::ComPtr<IAMDroppedFrames> dropped;
    LONG lost = 0;
    LONG delivered = 0;
    if (FAILED(client.camera_pin()->QueryInterface(IID_PPV_ARGS(&dropped))) || FAILED(dropped->GetNumDropped(&lost)) ||
        FAILED(dropped->GetNumNotDropped(&delivered))) {
        return 0;
    }
    return static_cast<std::size_t>(lost) + static_cast<std::size_t>(delivered);
}

bool wait_for_ready(DWORD timeout_ms) {
    for (DWORD waited = 0; waited < timeout_ms; waited += 10) {
        if (instance0_ready()) return true;
        Sleep(10);
    }
    return false;
}

class ForwarderRestartTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ASSERT_TRUE(module_.load());
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(camera0_[i].build(module_, 0));
            camera0_[i].log.forget_pictures();
            ASSERT_EQ(camera0_[i].run(), S_OK);
        }
        ASSERT_TRUE(camera1_.build(module_, 1));
        camera1_.log.forget_pictures();
        ASSERT_EQ(camera1_.run(), S_OK);
    }
    void TearDown() override {
        for (CameraGraph& client : camera0_) client.stop();
        camera1_.stop();
        CoUninitialize();
    }

    CameraModule module_;
    CameraGraph camera0_[3];
    CameraGraph camera1_;
};

TEST_F(ForwarderRestartTest, EveryRestartIsAcceptedWhileThreeAppsWatch) {
    const ULONGLONG started = GetTickCount64();
    const std::size_t camera1_before = rounds_of(camera1_);
    for (int cycle = 0; cycle < 12; ++cycle) {
        SCOPED_TRACE(testing::Message() << "cycle " << cycle);
        std::size_t before[3];
        for (int i = 0; i < 3; ++i) before[i] = camera0_[i].log.count();
        // Sizes alternate, as users switch profiles.
        const std::size_t profile = cycle % 2 == 0 ? test_camera::kYuy2Small : test_camera::kNv12Small;
        ChildProcess forwarder;
        // The first runs until it is interrupted, so that it is surely still
        // live when a second one tries, however slowly that one starts.
        ASSERT_TRUE(forwarder.Start(forwarder_command(profile, cycle == 0 ? 120'000 : 1'500)));
        ASSERT_TRUE(wait_for_ready(30'000)) << "the forwarder's queue never turned Ready";
        if (cycle == 0) {
            // A live forwarder still refuses a second one.
            const ProcessResult second = run_process(forwarder_command(profile, 1'000), 60'000);
            EXPECT_EQ(second.exit_code, 3u) << second.err;
            EXPECT_NE(second.err.find("already in use"), std::string::npos) << second.err;
            ASSERT_TRUE(forwarder.Running());
            ASSERT_TRUE(forwarder.Interrupt());
        }
        const ProcessResult ended = forwarder.Wait(30'000);
        ASSERT_EQ(ended.exit_code, 0u) << ended.out << ended.err;
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(pictures_since(camera0_[i], before[i]), 5u) << "client " << i << " saw no forwarded frame";
        }
    }
    // Instance 1 went on at its own rate all the while, undisturbed: its
    // rounds, delivered or (on a machine too busy for some) counted as
    // dropped, kept the pace of 30 a second.
    const double seconds = static_cast<double>(GetTickCount64() - started) / 1000.0;
    EXPECT_GE(static_cast<double>(rounds_of(camera1_)) - static_cast<double>(camera1_before), 27.0 * seconds);
    EXPECT_EQ(pictures_since(camera1_, 0), 0u);
}

TEST_F(ForwarderRestartTest, AForwarderKilledWhileAppsWatchIsReplacedWithinTwoSeconds) {
    ChildProcess killed;
    ASSERT_TRUE(killed.Start(forwarder_command(test_camera::kYuy2Hd, 60'000)));
    ASSERT_TRUE(wait_for_ready(10'000));
    Sleep(500);
    // As kill -9: the block is never marked Stopped.
    killed.Wait(0);
    const ULONGLONG killed_at = GetTickCount64();
    std::size_t before[3];
    for (int i = 0; i < 3; ++i) before[i] = camera0_[i].log.count();

    ChildProcess next;
    ASSERT_TRUE(next.Start(forwarder_command(test_camera::kNv12Small, 2'500)));
    // Ready means the new forwarder created the queue: the dead block went.
    bool accepted = false;
    ULONGLONG accepted_at = 0;
    for (int i = 0; i < 1'000 && !accepted && next.Running(); ++i) {
        const QueueHandle queue(frame_queue_open(0));
        accepted =
            frame_queue_state(queue.get()) == FrameQueueState::Ready && frame_queue_info(queue.get()).width == 320;
        if (!accepted) Sleep(10);
        accepted_at = GetTickCount64();
    }
    const ProcessResult ended = next.Wait(30'000);
    ASSERT_TRUE(accepted) << "exit " << ended.exit_code << ": " << ended.err;
    std::printf("new forwarder accepted %llu ms after the kill\n", accepted_at - killed_at);
    EXPECT_LE(accepted_at - killed_at, 2'000u);
    EXPECT_EQ(ended.exit_code, 0u) << ended.err;
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(pictures_since(camera0_[i], before[i]), 5u) << "client " << i << " never saw the new forwarder";
    }
}

// A forwarder killed before its camera's first frame leaves its block
// Starting for good. With ffmpeg and our client watching beside the three
// in-process apps, the next forwarder is accepted within its own wait and
// its frames reach the apps.
TEST_F(ForwarderRestartTest, AForwarderKilledBeforeItsFirstFrameLeavesTheCameraToTheNext) {
    ChildProcess ffmpeg;
    ASSERT_TRUE(ffmpeg.Start({ffmpeg_exe(kFfmpeg41), L"-hide_banner", L"-nostdin", L"-f", L"dshow", L"-i",
                              std::wstring(L"video=") + kCamera0, L"-t", L"60", L"-f", L"null", L"-"}));
    ChildProcess client;
    ASSERT_TRUE(client.Start({client_exe(), L"--camera", kCamera0, L"--frames", L"1800"}));

    ChildProcess silent;
    ASSERT_TRUE(silent.Start(
        {forwarder_exe(), L"-c", test_camera::kSilentCamera.name, L"-p", L"0", L"-i", L"0", L"-d", L"60000"}));
    bool starting = false;
    for (int i = 0; i < 2'000 && !starting && silent.Running(); ++i) {
        const QueueHandle queue(frame_queue_open(0));
        starting = frame_queue_state(queue.get()) == FrameQueueState::Starting;
        if (!starting) Sleep(10);
    }
    ASSERT_TRUE(starting) << "the forwarder of the silent camera never created its queue";
    // Every app has had a round or more with the Starting block open.
    for (CameraGraph& app : camera0_) {
        ASSERT_TRUE(app.log.wait_for(app.log.count() + 3));
    }
    silent.Wait(0);  // as kill -9: the block stays Starting

    std::size_t before[3];
    for (int i = 0; i < 3; ++i) before[i] = camera0_[i].log.count();
    const ProcessResult next = run_process(forwarder_command(test_camera::kNv12Small, 2'000), 60'000);
    EXPECT_EQ(next.exit_code, 0u) << next.err;
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(pictures_since(camera0_[i], before[i]), 5u) << "client " << i << " never saw the new forwarder";
    }
    EXPECT_TRUE(ffmpeg.Running()) << "ffmpeg ended while the forwarders changed";
    EXPECT_TRUE(client.Running()) << "our client ended while the forwarders changed";
}

// Newest sample of each app live (not the placeholder), within `limit_ms`
// of the call: the time it took for the slowest, or -1.
long long ms_until_every_app_is_live(CameraGraph (&apps)[3], ULONGLONG limit_ms) {
    const ULONGLONG from = GetTickCount64();
    for (;;) {
        bool live = true;
        for (CameraGraph& app : apps) {
            const std::vector<ReceivedSample> samples = app.log.snapshot();
            live = live && !samples.empty() && !samples.back().grey;
        }
        const ULONGLONG now = GetTickCount64();
        if (live) return static_cast<long long>(now - from);
        if (now - from > limit_ms) return -1;
        Sleep(10);
    }
}

// Forwarders started one after another for a while (ZAV_RESTART_SOAK_SECONDS,
// 20 s unless set: 600 for the long run), each ending another way: at the
// end of its duration, killed while forwarding, killed before its camera's
// first frame, or interrupted. Four apps watch all along. Every forwarder
// is accepted, and the apps show its picture within 2 s of its first frame.
TEST_F(ForwarderRestartTest, ForwardersEndingEveryWayAreEachAcceptedWhileFourAppsWatch) {
    char text[16] = {};
    const DWORD length = GetEnvironmentVariableA("ZAV_RESTART_SOAK_SECONDS", text, sizeof text);
    const ULONGLONG seconds = length > 0 && length < sizeof text ? std::strtoull(text, nullptr, 10) : 20;
    ChildProcess ffmpeg;
    ASSERT_TRUE(ffmpeg.Start({ffmpeg_exe(kFfmpeg41), L"-hide_banner", L"-nostdin", L"-f", L"dshow", L"-i",
                              std::wstring(L"video=") + kCamera0, L"-t", std::to_wstring(seconds + 120), L"-f",
                              L"null", L"-"}));
    const ULONGLONG until = GetTickCount64() + seconds * 1000;
    long long slowest_live = 0;
    ULONGLONG slowest_ready = 0;
    int started = 0;
    for (int round = 0; GetTickCount64() < until; ++round) {
        const int way = round % 4;
        SCOPED_TRACE(testing::Message() << "round " << round << ", way " << way);
        ChildProcess forwarder;
        const ULONGLONG start = GetTickCount64();
        if (way == 2) {
            ASSERT_TRUE(forwarder.Start({forwarder_exe(), L"-c", test_camera::kSilentCamera.name, L"-p", L"0", L"-i",
                                         L"0", L"-d", L"60000"}));
            bool starting = false;
            while (!starting && forwarder.Running() && GetTickCount64() - start < 60'000) {
                const QueueHandle queue(frame_queue_open(0));
                starting = frame_queue_state(queue.get()) == FrameQueueState::Starting;
                if (!starting) Sleep(10);
            }
            ASSERT_TRUE(starting) << forwarder.Wait(0).err;
            Sleep(300);
            forwarder.Wait(0);
            continue;
        }
        const std::size_t profile = round % 3 == 0 ? test_camera::kYuy2Small : test_camera::kNv12Small;
        ASSERT_TRUE(forwarder.Start(forwarder_command(profile, way == 0 ? 2'000 : 60'000)));
        bool ready = false;
        while (!ready && forwarder.Running() && GetTickCount64() - start < 60'000) {
            ready = instance0_ready();
            if (!ready) Sleep(10);
        }
        ASSERT_TRUE(ready) << "not accepted: " << forwarder.Wait(0).err;
        ++started;
        slowest_ready = std::max(slowest_ready, GetTickCount64() - start);
        const long long live = ms_until_every_app_is_live(camera0_, 2'000);
        EXPECT_GE(live, 0) << "an app showed no picture within 2 s of the first frame";
        slowest_live = std::max(slowest_live, live);
        if (way == 1) {
            forwarder.Wait(0);  // killed
        } else {
            if (way == 3) {
                ASSERT_TRUE(forwarder.Interrupt());
            }
            const ProcessResult ended = forwarder.Wait(60'000);
            EXPECT_EQ(ended.exit_code, 0u) << ended.err;
        }
    }
    std::printf("%d forwarders accepted in %llu s; slowest start to first frame %llu ms, first frame to every app "
                "live %lld ms\n",
                started, seconds, slowest_ready, slowest_live);
    EXPECT_TRUE(ffmpeg.Running()) << "ffmpeg ended while the forwarders changed";
}

}  // namespace
