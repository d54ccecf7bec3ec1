/*
 * Checks how DShow::choose_capture_format weighs a request against the entries of a device.
 * device() builds one shared list of candidates, and each ChoiceCase pairs a request with the
 * entry index, size and interval that must come back. The parameterised test runs the choice for
 * each row against that list, so the expected indices depend on the order in which the entries are
 * pushed. A separate test covers an empty list.
 */
#include "capture/capture_device_format.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using DShow::FormatCandidate;
using DShow::FormatCaps;
using DShow::FormatRequest;

// The smallest and largest size are equal, both steps are 0 and both interval bounds are the same,
// so the entry allows one combination only. The range entries below start from this and then widen
// single caps.
FormatCandidate fixed(PixelFormat format, int width, int height, std::int64_t interval) {
    FormatCandidate candidate;
    candidate.caps = {width, height, width, height, 0, 0, interval, interval, format};
    candidate.width = width;
    candidate.height = height;
    candidate.interval = interval;
    return candidate;
}

// A device list with every kind of entry the choice must weigh.
const std::vector<FormatCandidate>& device() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    // Append new entries at the end: one put in the middle shifts the indices the cases expect.
    static const std::vector<FormatCandidate> list = [] {
        std::vector<FormatCandidate> entries;
        entries.push_back(fixed(PixelFormat::YUY2, 320, 240, 333333));       // 0
        entries.push_back(fixed(PixelFormat::YUY2, 1280, 720, 333333));      // 1
        entries.push_back(fixed(PixelFormat::UYVY, 1280, 720, 666666));      // 2
        FormatCandidate range = fixed(PixelFormat::NV12, 160, 120, 333333);  // 3
        range.caps.maxWidth = 640;
        range.caps.maxHeight = 480;
        // On these steps 320 and 336 are neighbouring widths and 248 and 256 neighbouring heights,
        // so 330x250 lies inside the range but cannot be delivered by it.
        range.caps.widthStep = 16;
        range.caps.heightStep = 8;
        entries.push_back(range);
        FormatCandidate rates = fixed(PixelFormat::NV12, 1280, 720, 333333);  // 4
        // Same size as entries 1 and 2, but with room between 333333 and 666666, so a request for
        // 500000 can be met exactly here.
        rates.caps.maxInterval = 666666;
        entries.push_back(rates);
        entries.push_back(fixed(PixelFormat::NV12, 330, 250, 333333));  // 5
        // 5 to 30 fps, its own media type at 15: an open interval takes the 15.
        FormatCandidate own_rate = fixed(PixelFormat::HDYC, 640, 360, 333333);  // 6
        own_rate.caps.maxInterval = 2000000;
        // The entry's own interval lies strictly between its bounds, so a result of 666666 cannot
        // be mistaken for the shortest or the longest.
        own_rate.interval = 666666;
        entries.push_back(own_rate);
        return entries;
    }();
    return list;
}

struct ChoiceCase {
    const char* what;
    FormatRequest request;
    std::size_t index;
    int width;
    int height;
    std::int64_t interval;
};

// GoogleTest finds this by argument-dependent lookup and prints the description for a failing
// parameter instead of its raw bytes.
void PrintTo(const ChoiceCase& c, std::ostream* out) {
    *out << c.what;
}

class FormatChoiceTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(FormatChoiceTest, PicksEntrySizeAndInterval) {
    const ChoiceCase& c = GetParam();
    const auto choice = DShow::choose_capture_format(device(), c.request);
    // Stops here on an empty result, because the checks below dereference it.
    ASSERT_TRUE(choice.has_value()) << c.what;
    EXPECT_EQ(choice->index, c.index) << c.what;
    EXPECT_EQ(choice->width, c.width) << c.what;
    EXPECT_EQ(choice->height, c.height) << c.what;
    EXPECT_EQ(choice->interval, c.interval) << c.what;
}

// In the snapping row, width 332 is 12 above 320 and 4 below 336, so 336 wins; height 252 is 4
// from both 248 and 256, and the tie goes up to 256. Tests are named by row number because
// GoogleTest names cannot hold the spaces and punctuation of the descriptions.
INSTANTIATE_TEST_SUITE_P(
    Requests, FormatChoiceTest,
    testing::Values(
        ChoiceCase{"exact entry", {PixelFormat::YUY2, 1280, 720, 333333}, 1, 1280, 720, 333333},
        ChoiceCase{"format before size and interval", {PixelFormat::UYVY, 320, 240, 333333}, 2, 1280, 720, 666666},
        ChoiceCase{"range at its smallest size", {PixelFormat::NV12, 160, 120, 333333}, 3, 160, 120, 333333},
        ChoiceCase{"range at its largest size", {PixelFormat::NV12, 640, 480, 333333}, 3, 640, 480, 333333},
        ChoiceCase{"exact size before a range holding it off its steps",
                   {PixelFormat::NV12, 330, 250, 333333},
                   5,
                   330,
                   250,
                   333333},
        ChoiceCase{"inside a range before a nearer fixed size; snapped to the steps",
                   {PixelFormat::NV12, 332, 252, 333333},
                   3,
                   336,
                   256,
                   333333},
        ChoiceCase{"nearest size outside every entry", {PixelFormat::NV12, 800, 600, 333333}, 3, 640, 480, 333333},
        ChoiceCase{"interval inside the entry's range", {PixelFormat::NV12, 1280, 720, 500000}, 4, 1280, 720, 500000},
        ChoiceCase{
            "interval shorter than any: the shortest", {PixelFormat::NV12, 1280, 720, 100000}, 4, 1280, 720, 333333},
        ChoiceCase{"any format: the first of that size", {PixelFormat::Any, 1280, 720, 333333}, 1, 1280, 720, 333333},
        ChoiceCase{"open size and interval: the entry's own", {PixelFormat::YUY2, 0, 0, 0}, 0, 320, 240, 333333},
        ChoiceCase{
            "interval 0: the entry's own, not its shortest", {PixelFormat::HDYC, 640, 360, 0}, 6, 640, 360, 666666},
        ChoiceCase{"format not offered: size and interval decide",
                   {PixelFormat::I420, 1280, 720, 666666},
                   2,
                   1280,
                   720,
                   666666}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return "Case" + std::to_string(info.index); });

TEST(FormatChoice, EmptyListGivesNothing) {
    EXPECT_FALSE(DShow::choose_capture_format({}, FormatRequest{PixelFormat::YUY2, 640, 480, 333333}));
}

}  // namespace
