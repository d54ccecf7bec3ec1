// zav-vcam forwarding each forwardable profile of the test camera, through
// the real program: the queue it creates, the exact NV12 of the camera's
// frames in the slots it publishes, its summary and its exit code.
#include <chrono>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "pixels/nv12_conversion.h"
#include "common/pixel_format_names.h"
#include "tests/forwarder/queue_view.h"
#include "tests/forwarder/ready_forwarder.h"
#include "tests/forwarder/zav_vcam_process.h"
#include "tools/test_camera/test_camera_devices.h"
#include "tools/test_camera/test_jpeg.h"
#include "tools/test_camera/test_pattern.h"

namespace {

using test_camera::kMainFormats;

// The NV12 frame that frame k of the test camera becomes.
std::vector<std::uint8_t> expected_nv12(const test_camera::Format& format, std::int64_t k) {
    std::vector<std::uint8_t> raw(test_pattern_size(format.format, format.width, format.height));
    test_pattern_fill(format.format, format.width, format.height, k, raw.data());
    std::vector<std::uint8_t> nv12;
    convert_frame_to_nv12(nv12_source_kind(format.format), raw.data(), raw.size(), format.width, format.height, nv12);
    return nv12;
}

// The frame is `want`, the conversion of camera frame k; else where the two
// first differ, for a readable failure.
testing::AssertionResult is_frame(const QueueFrame& frame, std::int64_t k, const std::vector<std::uint8_t>& want) {
    if (frame.data == want) {
        return testing::AssertionSuccess();
    }
    testing::AssertionResult failure = testing::AssertionFailure();
    failure << "frame " << k << " (sequence " << frame.sequence << "): ";
    if (frame.data.size() != want.size()) {
        return failure << "size " << frame.data.size() << " instead of " << want.size();
    }
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (frame.data[i] != want[i]) {
            return failure << "byte " << i << " is " << int{frame.data[i]} << " instead of " << int{want[i]};
        }
    }
    return failure;
}

// Takes the newest frame every `pause_ms` for as long as `process` runs,
// each new one once: its timestamp must name a camera frame k (a whole
// number of `interval`s), and `check(frame, k)` judges it. `checked` counts
// the frames judged; the first fatal failure ends the loop.
template <typename Check>
void check_new_frames(const RunningZavVcam& process, const QueueView& view, std::int64_t interval, DWORD pause_ms,
                      int& checked, Check check) {
    std::uint32_t last_sequence = 0;
    while (zav_vcam_running(process)) {
        QueueFrame frame;
        if (!copy_newest_frame(view, frame) || frame.sequence == last_sequence) {
            Sleep(5);
            continue;  // overtaken by the writer, or nothing new yet
        }
        last_sequence = frame.sequence;
        ASSERT_EQ(frame.timestamp % interval, 0) << "timestamp " << frame.timestamp;
        check(frame, frame.timestamp / interval);
        if (testing::Test::HasFatalFailure()) {
            return;
        }
        ++checked;
        Sleep(pause_ms);
    }
}

class ZavVcamForwarding : public testing::TestWithParam<test_camera::MainProfile> {};

TEST_P(ZavVcamForwarding, PublishesTheCameraFramesAsNv12) {
    const test_camera::MainProfile profile = GetParam();
    const test_camera::Format& format = kMainFormats[profile];
    const std::int32_t instance = 7100 + static_cast<std::int32_t>(profile);
    const auto width = static_cast<std::uint32_t>(format.width);  // a range entry's smallest size
    const auto height = static_cast<std::uint32_t>(format.height);
    const std::uint32_t frame_size = width * height * 3 / 2;

    constexpr std::chrono::milliseconds duration{1500};
    ZavVcamProcess process;
    std::string error;
    const QueueViewHandle view = start_until_ready({"-c", "ZAV Test Camera", "-p", std::to_string(profile), "-i",
                                                    std::to_string(instance), "-d", std::to_string(duration.count())},
                                                   instance, process, error);
    ASSERT_NE(view, nullptr) << error;
    // The first frame is in: capture runs, and -d counts from its start.
    const auto forwarding = std::chrono::steady_clock::now();

    const FrameQueueHeader header = read_queue_header(*view);
    EXPECT_EQ(header.width, width);
    EXPECT_EQ(header.height, height);
    EXPECT_EQ(header.interval, format.interval);
    EXPECT_EQ(header.format, 0u);
    EXPECT_EQ(header.frame_size, frame_size);
    EXPECT_EQ(header.slot_offset[0], 96u);
    EXPECT_EQ(header.slot_offset[1], (frame_size + 159) & ~31u);
    EXPECT_EQ(header.slot_offset[2], (frame_size + header.slot_offset[1] + 63) & ~31u);

    // Frames taken every few camera intervals for as long as it runs; each
    // must be the exact conversion of the camera frame its timestamp names.
    int checked = 0;
    ASSERT_NO_FATAL_FAILURE(check_new_frames(
        *process, *view, format.interval, 150, checked,
        [&](const QueueFrame& frame, std::int64_t k) { ASSERT_TRUE(is_frame(frame, k, expected_nv12(format, k))); }));
    EXPECT_GE(checked, 1);  // usually five or six; one is enough on a slow machine

    const ZavVcamOutput result = finish_zav_vcam(std::move(process));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // It forwards for the whole duration, and ends after it: stopping and
    // closing take a fraction of it, even on a loaded machine.
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    EXPECT_GE(result.ended - result.started, duration);
    EXPECT_LT(result.ended - forwarding, duration + duration * 3 / 5)
        << "ended " << duration_cast<milliseconds>(result.ended - forwarding).count()
        << " ms after the first frame, for -d " << duration.count();
    std::smatch match;
    const std::regex summary(
        R"(forwarded ([0-9]+) NV12 frames \(received ([0-9]+), dropped 0, conversion failed 0\)\n)");
    ASSERT_TRUE(std::regex_match(result.out, match, summary)) << result.out;
    EXPECT_EQ(match[1], match[2]);

    // Closed after capture stopped: every forwarded frame was published.
    const FrameQueueHeader closed = read_queue_header(*view);
    EXPECT_EQ(closed.state, static_cast<std::uint32_t>(FrameQueueState::Stopped));
    EXPECT_EQ(std::to_string(closed.published_sequence), match[1].str());
    EXPECT_EQ(closed.write_sequence, closed.published_sequence);
}

INSTANTIATE_TEST_SUITE_P(MainCamera, ZavVcamForwarding,
                         testing::Values(test_camera::kYuy2Small, test_camera::kYuy2Hd, test_camera::kUyvySmall,
                                         test_camera::kUyvyHd, test_camera::kHdycSmall, test_camera::kHdycHd,
                                         test_camera::kNv12Small, test_camera::kNv12Hd, test_camera::kI420Small,
                                         test_camera::kI420Hd, test_camera::kRgb24Small, test_camera::kRgb24Hd,
                                         test_camera::kNv12Range),
                         [](const testing::TestParamInfo<test_camera::MainProfile>& info) {
                             const test_camera::Format& f = kMainFormats[info.param];
                             std::ostringstream name;
                             name << "P" << info.param << "_" << pixel_format_name(f.format) << "_" << f.width << "x"
                                  << f.height;
                             return name.str();
                         });

// MJPEG profiles with --decode-mjpeg: every published frame is libjpeg-
// turbo's own decode of the camera frame its timestamp names; the damaged
// frames of the corrupt device are counted and never published.
struct MjpegCase {
    const char* name;
    const wchar_t* camera;
    std::size_t profile;
    const test_camera::Format* format;
    bool corrupt_every_fifth;
    std::int32_t instance;  // 7400 and up: no other test's
    TestJpegStream stream = TestJpegStream::Pattern;
};

void PrintTo(const MjpegCase& c, std::ostream* out) {
    *out << c.name;
}

class ZavVcamMjpegForwarding : public testing::TestWithParam<MjpegCase> {};

TEST_P(ZavVcamMjpegForwarding, PublishesTheDecodedFramesAndOnlyWholeOnes) {
    const MjpegCase& c = GetParam();
    const test_camera::Format& format = *c.format;
    const std::int32_t instance = c.instance;
    constexpr std::chrono::milliseconds duration{2000};
    std::string camera;
    for (const wchar_t* p = c.camera; *p != 0; ++p) camera += static_cast<char>(*p);  // ASCII names
    ZavVcamProcess process;
    std::string error;
    const QueueViewHandle view =
        start_until_ready({"-c", camera, "-p", std::to_string(c.profile), "-i", std::to_string(instance), "-d",
                           std::to_string(duration.count()), "--decode-mjpeg"},
                          instance, process, error);
    ASSERT_NE(view, nullptr) << error;
    const FrameQueueHeader header = read_queue_header(*view);
    EXPECT_EQ(header.width, static_cast<std::uint32_t>(format.width));
    EXPECT_EQ(header.height, static_cast<std::uint32_t>(format.height));
    EXPECT_EQ(header.interval, format.interval);

    // The expected pictures of the camera's cycle, decoded as they are needed.
    TestJpegOptions options;
    options.huffman_tables = c.camera != test_camera::kMjpegNoTablesCamera.name;
    const std::int64_t cycle = test_jpeg_stream_cycle(c.stream);
    std::vector<std::vector<std::uint8_t>> expected(static_cast<std::size_t>(cycle));
    int checked = 0;
    const auto check = [&](const QueueFrame& frame, std::int64_t k) {
        if (c.corrupt_every_fifth) {
            ASSERT_NE(k % test_camera::kCorruptJpegEvery, test_camera::kCorruptJpegEvery - 1)
                << "damaged frame " << k << " published";
        }
        std::vector<std::uint8_t>& want = expected[static_cast<std::size_t>(k % cycle)];
        if (want.empty()) {
            want = test_stream_reference_nv12(c.stream, format.width, format.height, k, options);
        }
        if (c.stream == TestJpegStream::GreyBands) {
            // Full-range 0, 64, 192 and 255 in the queue as studio range.
            const int studio[] = {16, 71, 181, 235};
            const std::size_t bands = std::size(kTestGreyBands);
            for (std::size_t b = 0; b < bands; ++b) {
                const std::size_t x = (2 * b + 1) * static_cast<std::size_t>(format.width) / (2 * bands);
                const int y = frame.data[static_cast<std::size_t>(format.height / 2) * format.width + x];
                EXPECT_NEAR(y, studio[b], 1) << "band " << b;
            }
        }
        ASSERT_TRUE(is_frame(frame, k, want));
    };
    ASSERT_NO_FATAL_FAILURE(check_new_frames(*process, *view, format.interval, 100, checked, check));
    EXPECT_GE(checked, 1);

    const ZavVcamOutput result = finish_zav_vcam(std::move(process));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::smatch match;
    const std::regex summary(
        R"(forwarded ([0-9]+) NV12 frames \(received ([0-9]+), dropped 0, conversion failed ([0-9]+)\)\n)");
    ASSERT_TRUE(std::regex_match(result.out, match, summary)) << result.out;
    const long forwarded = std::stol(match[1]);
    const long received = std::stol(match[2]);
    const long failed = std::stol(match[3]);
    if (c.corrupt_every_fifth) {
        // One in five of the frames the camera sent, give or take the run's ends.
        EXPECT_GE(failed, received / 5 - 1) << result.out;
        EXPECT_LE(failed, received / 5 + 1) << result.out;
    } else {
        EXPECT_EQ(failed, 0) << result.out;
    }
    EXPECT_EQ(forwarded + failed, received);
    // Every frame the camera sent was decoded (received = forwarded +
    // damaged). The camera runs at 30 fps once it has encoded its cycle of
    // frames; a quarter of that over the run is a floor a loaded machine
    // still reaches, and it fails a forwarder that holds the camera up.
    EXPECT_GE(received, duration.count() * 30 / 1000 / 4) << result.out;
    const FrameQueueHeader closed = read_queue_header(*view);
    EXPECT_EQ(std::to_string(closed.published_sequence), match[1].str());
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, ZavVcamMjpegForwarding,
    testing::Values(
        MjpegCase{"Main_640x480", test_camera::kMainCamera.name, test_camera::kMjpegVga,
                  &kMainFormats[test_camera::kMjpegVga], false, 7400},
        MjpegCase{"Main_1280x720", test_camera::kMainCamera.name, test_camera::kMjpegHd,
                  &kMainFormats[test_camera::kMjpegHd], false, 7401},
        MjpegCase{"Main_1920x1080", test_camera::kMainCamera.name, test_camera::kMjpegFullHd,
                  &kMainFormats[test_camera::kMjpegFullHd], false, 7402},
        MjpegCase{"EveryKind_640x480", test_camera::kMjpegKindsCamera.name, test_camera::kMjpegDeviceVga,
                  &test_camera::kMjpegFormats[test_camera::kMjpegDeviceVga], false, 7405, TestJpegStream::EveryKind},
        MjpegCase{"GreyBands_640x480", test_camera::kMjpegGreyBandsCamera.name, test_camera::kMjpegDeviceVga,
                  &test_camera::kMjpegFormats[test_camera::kMjpegDeviceVga], false, 7406, TestJpegStream::GreyBands},
        MjpegCase{"NoHuffmanTables_1280x720", test_camera::kMjpegNoTablesCamera.name, test_camera::kMjpegDeviceHd,
                  &test_camera::kMjpegFormats[test_camera::kMjpegDeviceHd], false, 7403},
        MjpegCase{"CorruptEveryFifth_640x480", test_camera::kMjpegCorruptCamera.name, test_camera::kMjpegDeviceVga,
                  &test_camera::kMjpegFormats[test_camera::kMjpegDeviceVga], true, 7404}),
    [](const testing::TestParamInfo<MjpegCase>& info) { return std::string(info.param.name); });

}  // namespace
