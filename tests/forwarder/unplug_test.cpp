// A camera unplugged while zav-vcam forwards from it, through the real
// program: it ends on its own soon after the camera's last frame, with its
// own code and one message, and leaves the queue Stopped so apps show grey.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include <windows.h>

#include <gtest/gtest.h>

#include "frame_queue/frame_queue.h"
#include "tests/forwarder/queue_view.h"
#include "tests/forwarder/zav_vcam_process.h"
#include "tools/test_camera/test_camera_devices.h"

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

class ZavVcamUnplugged : public testing::TestWithParam<test_camera::FaultProfile> {};

TEST_P(ZavVcamUnplugged, EndsSoonAfterTheLastFrameAndLeavesTheQueueStopped) {
    const std::int32_t instance = 7300 + static_cast<std::int32_t>(GetParam());
    // Far beyond the camera's life: a forwarder that missed the loss runs
    // until then, and the bounds below tell it.
    constexpr milliseconds kDuration{8000};
    ZavVcamProcess process = start_zav_vcam({"-c", "ZAV Test Camera Unplugged", "-p", std::to_string(GetParam()), "-i",
                                             std::to_string(instance), "-d", std::to_string(kDuration.count())});
    ASSERT_NE(process, nullptr);
    QueueViewHandle view = wait_for_queue_view(instance, 30000);
    ASSERT_NE(view, nullptr) << finish_zav_vcam(std::move(process)).err;

    // The camera's last frame reached the queue when the published sequence
    // last moved.
    std::uint32_t published = read_queue_header(*view).published_sequence;
    Clock::time_point last_frame = Clock::now();
    while (zav_vcam_running(*process)) {
        const std::uint32_t now_published = read_queue_header(*view).published_sequence;
        if (now_published != published) {
            published = now_published;
            last_frame = Clock::now();
        }
        Sleep(2);
    }
    const ZavVcamOutput result = finish_zav_vcam(std::move(process));
    EXPECT_EQ(result.exit_code, 10) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "camera disconnected (forwarded " + std::to_string(test_camera::kFramesBeforeLoss) +
                              " NV12 frames before it went away)\n");
    const auto after_last_frame = duration_cast<milliseconds>(result.ended - last_frame);
    std::printf("zav-vcam ended %lld ms after the camera's last frame reached the queue\n",
                static_cast<long long>(after_last_frame.count()));
    EXPECT_LT(after_last_frame, milliseconds(2000));
    // The stall fallback alone would end it 1.5 s after the last frame at the
    // earliest: well under that, it was the camera's loss report that ended it.
    EXPECT_LT(after_last_frame, milliseconds(1000)) << "ended by the stall fallback, not the loss report";
    EXPECT_LT(result.ended - result.started, kDuration) << "ran until its duration";

    // Closed: every frame the camera gave was published, and apps show grey.
    const FrameQueueHeader closed = read_queue_header(*view);
    EXPECT_EQ(closed.state, static_cast<std::uint32_t>(FrameQueueState::Stopped));
    EXPECT_EQ(closed.published_sequence, static_cast<std::uint32_t>(test_camera::kFramesBeforeLoss));
    EXPECT_EQ(closed.write_sequence, closed.published_sequence);
    // zav-vcam let go of the block: once this view goes, so does the block,
    // and the instance is free for the next forwarder.
    view.reset();
    EXPECT_EQ(open_queue_view(instance), nullptr);
    EXPECT_NE(QueueHandle(frame_queue_create(64, 48, 333333, FrameQueueFormat::NV12, 64 * 48 * 3 / 2, instance)),
              nullptr);
}

INSTANTIATE_TEST_SUITE_P(FaultCamera, ZavVcamUnplugged,
                         testing::Values(test_camera::kFaultYuy2Small, test_camera::kFaultYuy2Hd),
                         [](const testing::TestParamInfo<test_camera::FaultProfile>& info) {
                             return info.param == test_camera::kFaultYuy2Small ? std::string("Yuy2Small")
                                                                               : std::string("Yuy2Hd");
                         });

}  // namespace
