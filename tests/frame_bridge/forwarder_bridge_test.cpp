// zav-vcam writing into a bridge that another process (here the test, as
// the camera service's source) made: the exact NV12 of the camera's frames,
// the same as in its queue, and the end of forwarding seen through it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "frame_bridge/frame_bridge.h"
#include "pixels/nv12_conversion.h"
#include "tests/forwarder/zav_vcam_process.h"
#include "tools/test_camera/test_camera_devices.h"
#include "tools/test_camera/test_pattern.h"

namespace {

// Starts the forwarder, makes the bridge as its reader and polls until frames arrive. Up to ten
// reads are then compared byte for byte with the test camera's pattern, drawn again from each
// frame's timestamp and converted to NV12. At the end the forwarder runs out its duration, and the
// same reader must see Stopped.
TEST(ZavVcamBridge, ForwardsTheCameraFramesIntoTheBridgeASourceMade) {
    const test_camera::MainProfile profile = test_camera::kYuy2Small;
    const test_camera::Format& format = test_camera::kMainFormats[profile];
    const std::int32_t instance = 7300;
    ZavVcamProcess process = start_zav_vcam(
        {"-c", "ZAV Test Camera", "-p", std::to_string(profile), "-i", std::to_string(instance), "-d", "6000"});
    ASSERT_NE(process, nullptr);
    // Made only after the process was started, so the forwarder cannot count on finding a bridge
    // when it begins.
    const BridgeReaderHandle source(frame_bridge_reader_create(instance));
    FrameQueueState state = FrameQueueState::Unavailable;
    // At least 20 s of polling (1000 times 20 ms), cut short when the process ends, since no frame
    // can come after that.
    for (int i = 0; i < 1000 && state != FrameQueueState::Ready && zav_vcam_running(*process); ++i) {
        state = frame_bridge_reader_poll(source.get());
        Sleep(20);
    }
    ASSERT_EQ(state, FrameQueueState::Ready) << finish_zav_vcam(std::move(process)).err;
    const FrameQueueInfo info = frame_bridge_reader_info(source.get());
    ASSERT_TRUE(info.valid);
    EXPECT_EQ(info.width, format.width);
    EXPECT_EQ(info.height, format.height);
    EXPECT_EQ(info.interval, format.interval);

    FrameScaler scaler;
    // Source and target sizes are the same, so nothing is resampled and the bytes can be compared
    // exactly.
    frame_scaler_init(scaler, ScalerTargetFormat::NV12, format.width, format.height, format.width, format.height);
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(format.width) * format.height * 3 / 2);
    int checked = 0;
    for (int i = 0; i < 10 && zav_vcam_running(*process); ++i) {
        std::int64_t timestamp = -1;
        FrameQueueReadFailure failure{};
        // A poll or read that fails uses up one of the ten tries; the check after the loop asks
        // for just one good frame.
        if (frame_bridge_reader_poll(source.get()) != FrameQueueState::Ready ||
            !frame_bridge_reader_read(source.get(), scaler, frame.data(), frame.size(), &failure, &timestamp)) {
            continue;
        }
        // The timestamp has to be a whole number of intervals, because the division below turns it
        // into the frame number to draw: with an interval of 333333, timestamp 999999 is frame 3.
        ASSERT_EQ(timestamp % format.interval, 0);
        std::vector<std::uint8_t> raw(test_pattern_size(format.format, format.width, format.height));
        test_pattern_fill(format.format, format.width, format.height, timestamp / format.interval, raw.data());
        std::vector<std::uint8_t> want;
        convert_frame_to_nv12(nv12_source_kind(format.format), raw.data(), raw.size(), format.width, format.height,
                              want);
        EXPECT_TRUE(frame == want) << "frame at " << timestamp;
        ++checked;
        Sleep(100);
    }
    EXPECT_GE(checked, 1);

    // Exit code 0 also shows that the forwarder ended by itself, as a killed one would report -1.
    const ZavVcamOutput result = finish_zav_vcam(std::move(process));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(frame_bridge_reader_poll(source.get()), FrameQueueState::Stopped) << "the end of forwarding";
}

}  // namespace
