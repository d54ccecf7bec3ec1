// Which requested formats a pin takes: against its offered list while
// unbound, and only the bound format once SetFormat or a connection bound it.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "dshow/video_format.h"

namespace {

using DShow::VideoFormat;
using DShow::VideoFormatRange;

constexpr std::int64_t fps30 = 333'333;
constexpr std::int64_t fps15 = 666'666;

std::vector<VideoFormatRange> camera_list() {
    return {
        DShow::single_format_entry({PixelFormat::NV12, 1280, 720, fps30}),
        DShow::single_format_entry({PixelFormat::YUY2, 640, 480, fps30}),
        DShow::single_format_entry({PixelFormat::RGB24, 320, 240, fps30, true}),  // top-down
        DShow::single_format_entry({PixelFormat::RGB24, 640, 480, fps30}),        // bottom-up
        // Even sizes from 2x2 to 3840x2160, 60 to 1 frames per second.
        {{PixelFormat::NV12, 1280, 720, fps30}, {2, 2, 3840, 2160, 2, 2, 166'666, 10'000'000, PixelFormat::NV12}},
    };
}

TEST(VideoFormatTest, UnboundPinTakesWhatAnEntryCoversAtTheFirstCoveringEntrysRate) {
    const struct {
        VideoFormat requested;
        std::optional<VideoFormat> taken;
    } cases[] = {
        {{PixelFormat::NV12, 1280, 720, fps30}, VideoFormat{PixelFormat::NV12, 1280, 720, fps30}},
        {{PixelFormat::YUY2, 640, 480, 0}, VideoFormat{PixelFormat::YUY2, 640, 480, fps30}},  // no rate: the entry's
        {{PixelFormat::YUY2, 640, 480, fps15}, std::nullopt},   // a single entry has one rate
        {{PixelFormat::YUY2, 1280, 720, fps30}, std::nullopt},  // nor another size
        {{PixelFormat::NV12, 642, 362, fps15}, VideoFormat{PixelFormat::NV12, 642, 362, fps15}},  // in the range
        {{PixelFormat::NV12, 641, 362, fps30}, std::nullopt},                                     // off its step
        {{PixelFormat::NV12, 3842, 2160, fps30}, std::nullopt},                                   // past its max
        {{PixelFormat::NV12, 640, 480, 100'000}, std::nullopt},                                   // faster than 60
        {{PixelFormat::NV12, 640, 480, 20'000'000}, std::nullopt},                                // slower than 1
        {{PixelFormat::I420, 640, 480, fps30}, std::nullopt},                                     // not offered at all
        // An RGB entry offers its own row order only.
        {{PixelFormat::RGB24, 320, 240, fps30, true}, VideoFormat{PixelFormat::RGB24, 320, 240, fps30, true}},
        {{PixelFormat::RGB24, 320, 240, fps30}, std::nullopt},
        {{PixelFormat::RGB24, 640, 480, fps30}, VideoFormat{PixelFormat::RGB24, 640, 480, fps30}},
        {{PixelFormat::RGB24, 640, 480, fps30, true}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DShow::acceptable_request(camera_list(), std::nullopt, c.requested), c.taken)
            << c.requested.width << "x" << c.requested.height << " " << c.requested.interval;
    }
}

TEST(VideoFormatTest, BoundPinTakesItsOwnFormatAlone) {
    const VideoFormat bound{PixelFormat::YUY2, 640, 480, fps30};
    const struct {
        VideoFormat requested;
        bool taken;
    } cases[] = {
        {bound, true},
        {{PixelFormat::YUY2, 640, 480, 0}, true},  // no rate means the bound one
        {{PixelFormat::YUY2, 640, 480, fps15}, false},
        {{PixelFormat::NV12, 640, 480, fps30}, false},
        {{PixelFormat::NV12, 1280, 720, fps30}, false},  // offered, but not what the pin is
    };
    for (const auto& c : cases) {
        const std::optional<VideoFormat> taken = DShow::acceptable_request(camera_list(), bound, c.requested);
        EXPECT_EQ(taken.has_value(), c.taken) << c.requested.width << "x" << c.requested.height;
        if (taken) {
            EXPECT_EQ(*taken, bound);
        }
    }
}

TEST(VideoFormatTest, FrameRateListsAreTheUsualRatesInTheEntrysRangeFastestFirst) {
    const VideoFormatRange any_rate{{PixelFormat::NV12, 640, 480, fps30},
                                    {640, 480, 640, 480, 0, 0, 166'666, 10'000'000, PixelFormat::NV12}};
    EXPECT_EQ(DShow::offered_frame_intervals(any_rate, 640, 480),
              (std::vector<std::int64_t>{166'666, 200'000, 333'333, 400'000, 416'666, 500'000, 666'666, 1'000'000,
                                         2'000'000, 10'000'000}));
    EXPECT_TRUE(DShow::offered_frame_intervals(any_rate, 320, 240).empty());  // not a size it covers

    // One rate, not a usual one: that rate alone.
    const VideoFormatRange one_rate = DShow::single_format_entry({PixelFormat::YUY2, 320, 240, 555'555});
    EXPECT_EQ(DShow::offered_frame_intervals(one_rate, 320, 240), (std::vector<std::int64_t>{555'555}));

    // A range from 30 down to 10 whose own rate is 12.5: in its place.
    const VideoFormatRange some_rates{{PixelFormat::NV12, 2, 2, 800'000},
                                      {2, 2, 3840, 2160, 2, 2, fps30, 1'000'000, PixelFormat::NV12}};
    EXPECT_EQ(DShow::offered_frame_intervals(some_rates, 1920, 1080),
              (std::vector<std::int64_t>{fps30, 400'000, 416'666, 500'000, fps15, 800'000, 1'000'000}));
}

}  // namespace
