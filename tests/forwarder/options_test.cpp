// What zav-vcam does beyond its original usage, through the real program:
// our own virtual cameras refused and marked, a camera that never sends a
// first frame, a size inside a range profile, the listing of every camera
// and the version.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame_queue/frame_queue.h"
#include "tests/forwarder/queue_view.h"
#include "tests/forwarder/ready_forwarder.h"
#include "tests/forwarder/zav_vcam_process.h"

namespace {

struct ErrorCase {
    std::vector<std::string> words;  // -i and -d are added
    int code;
    const char* message;
};

const ErrorCase kErrorCases[] = {
    // Ours, by class identifier: by name and by the position a listing gives.
    {{"-c", "ZAV Virtual Camera 0", "-p", "0"},
     11,
     "\"ZAV Virtual Camera 0\" is virtual camera 0 of this system and cannot be a source: pick a real camera "
     "(zav-vcam --list-cameras)"},
    {{"-c", "ZAV Virtual Camera 1", "-p", "99"},
     11,
     "\"ZAV Virtual Camera 1\" is virtual camera 1 of this system and cannot be a source: pick a real camera "
     "(zav-vcam --list-cameras)"},
    // Sizes: outside the range, off its grid, on a profile of one size.
    {{"-c", "ZAV Test Camera", "-p", "17", "-s", "656x480"},
     2,
     "size 656x480 is not offered by profile 17 (160x120-640x480 in steps of 16x8)"},
    {{"-c", "ZAV Test Camera", "-p", "17", "--size", "168x120"},
     2,
     "size 168x120 is not offered by profile 17 (160x120-640x480 in steps of 16x8)"},
    {{"-c", "ZAV Test Camera", "-p", "0", "-s", "640x480"},
     2,
     "size 640x480 is not offered by profile 0 (320x240 only)"},
    // The first frame that never comes, within the duration.
    {{"-c", "ZAV Test Camera Silent", "-p", "0", "--first-frame-ms", "300"},
     8,
     "camera sent no frames within 300 ms of the start of capture (--first-frame-ms to wait longer)"},
};

class ZavVcamOptionError : public testing::TestWithParam<int> {};

TEST_P(ZavVcamOptionError, CodeMessageAndNoQueueLeft) {
    const ErrorCase& c = kErrorCases[GetParam()];
    const std::int32_t instance = 7700 + GetParam();
    std::vector<std::string> words = c.words;
    words.insert(words.end(), {"-i", std::to_string(instance), "-d", "20000"});
    const ZavVcamOutput result = run_zav_vcam(words);
    EXPECT_EQ(result.exit_code, c.code) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, std::string(c.message) + "\n");
    EXPECT_EQ(open_queue_view(instance), nullptr);
    // Well before the duration: the first-frame limit, not -d, ended it.
    EXPECT_LT(result.ended - result.started, std::chrono::milliseconds(15000));
}

INSTANTIATE_TEST_SUITE_P(EachError, ZavVcamOptionError, testing::Range(0, static_cast<int>(std::size(kErrorCases))));

// A size inside the range is what the queue carries.
TEST(ZavVcamOptions, SizeInsideARangeProfileIsForwarded) {
    constexpr std::int32_t kInstance = 7750;
    ZavVcamProcess process;
    std::string error;
    const QueueViewHandle view = start_until_ready(
        {"-c", "ZAV Test Camera", "-p", "17", "-s", "336x200", "-i", std::to_string(kInstance), "-d", "1500"},
        kInstance, process, error);
    ASSERT_NE(view, nullptr) << error;
    const FrameQueueHeader header = read_queue_header(*view);
    EXPECT_EQ(header.width, 336u);
    EXPECT_EQ(header.height, 200u);
    const ZavVcamOutput result = finish_zav_vcam(std::move(process));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
}

TEST(ZavVcamOptions, OwnCamerasAreMarkedInEveryListing) {
    const ZavVcamOutput formats = run_zav_vcam({"-l", "ZAV Virtual Camera 0"});
    EXPECT_EQ(formats.exit_code, 0) << formats.err;
    EXPECT_EQ(formats.out.rfind("Formats for \"ZAV Virtual Camera 0\":\n", 0), 0u) << formats.out;
    // RGB32 by the name the README and Windows give it.
    EXPECT_NE(formats.out.find(" RGB32\n"), std::string::npos) << formats.out;
    EXPECT_EQ(formats.out.find("XRGB"), std::string::npos) << formats.out;
    const std::string note = "  (virtual camera 0 of this system: it cannot be a source)\n\n";
    ASSERT_GE(formats.out.size(), note.size());
    EXPECT_EQ(formats.out.substr(formats.out.size() - note.size()), note);

    const ZavVcamOutput all = run_zav_vcam({"--list-cameras"});
    EXPECT_EQ(all.exit_code, 0) << all.err;
    EXPECT_EQ(all.err, "");
    for (const char* line : {"] \"ZAV Virtual Camera 0\" (virtual camera 0 of this system: it cannot be a source)\n",
                             "] \"ZAV Virtual Camera 1\" (virtual camera 1 of this system: it cannot be a source)\n",
                             "] \"ZAV Test Camera\"\n", "      [0] 320x240 @ 30 fps YUY2\n",
                             "      [12] 1280x720 @ 30 fps MJPEG (forwarded with --decode-mjpeg)\n",
                             "      [15] 320x240 @ 30 fps YVYU (cannot be forwarded: no conversion to NV12)\n",
                             "      [16] 641x480 @ 30 fps YUY2 (cannot be forwarded: odd size)\n",
                             "      [17] 160x120-640x480 @ 30 fps NV12\n", "] \"ZAV Test Camera Silent\"\n"}) {
        EXPECT_NE(all.out.find(line), std::string::npos) << line;
    }
}

// --first-frame-ms 0 waits for ever: a silent camera is given the whole
// duration, and the run ends as one that forwarded nothing.
TEST(ZavVcamOptions, NoFirstFrameLimitRunsToTheDuration) {
    constexpr int kDurationMs = 1500;
    const ZavVcamOutput result = run_zav_vcam({"-c", "ZAV Test Camera Silent", "-p", "0", "-i", "7751",
                                               "--first-frame-ms", "0", "-d", std::to_string(kDurationMs)});
    EXPECT_EQ(result.exit_code, 8) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "capture started but no frames forwarded (received 0, dropped 0, conversion failed 0, format Any)\n");
    EXPECT_GE(result.ended - result.started, std::chrono::milliseconds(kDurationMs));
}

// Only the two virtual cameras that exist have apps to list.
TEST(ZavVcamOptions, AppsOfACameraThatDoesNotExist) {
    const ZavVcamOutput missing = run_zav_vcam({"--apps", "2"});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "virtual camera instance out of range (0-1)\n");
    const ZavVcamOutput existing = run_zav_vcam({"--apps", "1"});
    EXPECT_EQ(existing.exit_code, 0) << existing.err;
    EXPECT_EQ(existing.out.rfind("apps with virtual camera 1 open: ", 0), 0u) << existing.out;
}

TEST(ZavVcamOptions, VersionAndHelp) {
    const ZavVcamOutput version = run_zav_vcam({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out.rfind("zav-vcam ", 0), 0u) << version.out;
    const ZavVcamOutput help = run_zav_vcam({"/?"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("--list-cameras"), std::string::npos) << help.out;
}

}  // namespace
