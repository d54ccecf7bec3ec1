// Every way the forwarding command fails that the test camera can provoke,
// through the real program: its code, its one message on standard error, and
// no queue left behind.
#include <cstring>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame_queue/frame_queue.h"
#include "tests/forwarder/queue_view.h"
#include "tests/forwarder/zav_vcam_process.h"

namespace {

// Each table row becomes one command line, one run of the program and one set of checks; the row's
// index picks the row, the queue instance and the end of the test's name. The separate test at the
// end works the other way round: it holds a queue first, so the program has to refuse that
// instance, and compares the queue's header before and after the run.
struct FailureCase {
    const char* camera;
    const char* profile;
    int code;
    const char* message;  // exact, or a pattern when `is_pattern`
    bool is_pattern = false;
    // Row initialisers are positional, so a row that sets this must also write is_pattern. Rows
    // that stop earlier keep nullptr and add no word.
    const char* option = nullptr;  // one more word for the command line
};

const FailureCase kFailureCases[] = {
    {"No Such Camera", "0", 2, "camera not found: No Such Camera"},
    {"1000", "0", 2, "camera not found: 1000"},
    {"ZAV Test Camera", "20", 2, "profile index out of range (0-19)"},
    {"ZAV Test Camera Silent", "2", 2, "profile index out of range (0-1)"},
    {"ZAV Test Camera", "12", 9, "compressed format MJPEG is not supported for NV12 forwarding"},
    {"ZAV Test Camera", "13", 9, "compressed format H264 is not supported for NV12 forwarding"},
    {"ZAV Test Camera", "13", 9, "compressed format H264 is not supported for NV12 forwarding", false,
     "--decode-mjpeg"},
    {"ZAV Test Camera", "14", 9, "raw format ARGB is not supported for NV12 forwarding"},
    {"ZAV Test Camera", "15", 9, "raw format Unsupported is not supported for NV12 forwarding"},
    {"ZAV Test Camera", "16", 9, "camera profile dimensions must be positive and even for NV12 forwarding"},
    {"ZAV Test Camera No SetFormat", "0", 5, "requested camera profile is unsupported"},
    {"ZAV Test Camera No Connect", "0", 6, "failed to connect DirectShow filters"},
    {"ZAV Test Camera In Use", "1", 7, "camera is already in use"},
    {"ZAV Test Camera Silent", "0", 8,
     "capture started but no frames forwarded (received 0, dropped 0, conversion failed 0, format Any)"},
    {"ZAV Test Camera Short Frames", "0", 8,
     R"(capture started but no frames forwarded \(received ([1-9][0-9]*), dropped \1, conversion failed 0, format YUY2\))",
     true},
};

class ZavVcamFailure : public testing::TestWithParam<int> {};

TEST_P(ZavVcamFailure, CodeMessageAndNoQueueLeft) {
    const FailureCase& c = kFailureCases[GetParam()];
    // Separate instances, 7200 for the first row to 7214 for the fifteenth, keep a queue left by
    // one case from being taken for another's. A fifty-first row would reach 7250, which the test
    // below uses.
    const std::int32_t instance = 7200 + GetParam();
    std::vector<std::string> words{"-c", c.camera, "-p", c.profile, "-i", std::to_string(instance), "-d", "1000"};
    if (c.option != nullptr) {
        words.push_back(c.option);
    }
    const ZavVcamOutput result = run_zav_vcam(words);
    EXPECT_EQ(result.exit_code, c.code) << result.err;
    EXPECT_EQ(result.out, "");
    // regex_match has to cover the whole text, so a second message fails either way. In the
    // pattern, \1 repeats the received count: "received 7, dropped 7" matches, "received 7,
    // dropped 6" does not.
    if (c.is_pattern) {
        // std::regex: GoogleTest's own regex on Windows has no back-references.
        EXPECT_TRUE(std::regex_match(result.err, std::regex(std::string(c.message) + "\n"))) << result.err;
    } else {
        EXPECT_EQ(result.err, std::string(c.message) + "\n");
    }
    EXPECT_EQ(open_queue_view(instance), nullptr);
}

INSTANTIATE_TEST_SUITE_P(EachFailure, ZavVcamFailure, testing::Range(0, static_cast<int>(std::size(kFailureCases))),
                         [](const testing::TestParamInfo<int>& info) {
                             const FailureCase& c = kFailureCases[info.param];
                             std::ostringstream name;
                             // The index keeps names unique where rows share a code, as in Code9_4
                             // and Code9_5.
                             name << "Code" << c.code << "_" << info.param;
                             return name.str();
                         });

TEST(ZavVcamInstanceInUse, RefusedAndTheExistingQueueIsLeftAlone) {
    constexpr std::int32_t kInstance = 7250;
    const QueueHandle queue(frame_queue_create(64, 48, 666666, FrameQueueFormat::NV12, 64 * 48 * 3 / 2, kInstance));
    ASSERT_NE(queue, nullptr);
    const QueueViewHandle view = open_queue_view(kInstance);
    ASSERT_NE(view, nullptr);
    const FrameQueueHeader before = read_queue_header(*view);

    const ZavVcamOutput result =
        run_zav_vcam({"-c", "ZAV Test Camera", "-p", "0", "-i", std::to_string(kInstance), "-d", "1000"});
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(result.err, "virtual camera queue instance 7250 already in use\n");
    EXPECT_EQ(result.out, "");

    const FrameQueueHeader after = read_queue_header(*view);
    // The view stays open across the run, so both copies come from the same queue and a change to
    // any header byte shows.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    // Two equal copies could both be wrong, so the values set at creation are checked too.
    EXPECT_EQ(after.state, static_cast<std::uint32_t>(FrameQueueState::Starting));
    EXPECT_EQ(after.width, 64u);
}

}  // namespace
