/*
 * Checks, with tables of literal values, the pure functions that choose a scaler target, accept or
 * refuse an output format and size, compute a frame's bytes and bound the frame interval. The
 * tests share no state and need neither a filter nor a queue. Each table row is checked with
 * EXPECT, so one failing row does not hide the rest.
 */
#include "virtualcam/produced_formats.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// A format outside the five produced ones, even a value cast from -5, falls back to NV12 instead
// of signalling an error, so the target alone does not tell whether a format is supported.
TEST(ProducedFormats, ScalerTargetFollowsTheOutputFormat) {
    const struct {
        PixelFormat format;
        ScalerTargetFormat target;
    } cases[] = {
        {PixelFormat::NV12, ScalerTargetFormat::NV12},
        {PixelFormat::I420, ScalerTargetFormat::I420},
        {PixelFormat::YUY2, ScalerTargetFormat::YUY2},
        {PixelFormat::RGB24, ScalerTargetFormat::RGB24},
        {PixelFormat::XRGB, ScalerTargetFormat::RGB32},
        {PixelFormat::ARGB, ScalerTargetFormat::NV12},
        {PixelFormat::YV12, ScalerTargetFormat::NV12},
        {PixelFormat::UYVY, ScalerTargetFormat::NV12},
        {PixelFormat::Any, ScalerTargetFormat::NV12},
        {static_cast<PixelFormat>(-5), ScalerTargetFormat::NV12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scaler_target_for(c.format), c.target) << static_cast<int>(c.format);
    }
}

TEST(ProducedFormats, OnlyTheProducedFormatsAtPositiveEvenSizesAreUsable) {
    const struct {
        PixelFormat format;
        std::int32_t width;
        std::int32_t height;
        bool usable;
        // Bytes, held in 64 bits because a refused row can reach 2^31: XRGB at 32768x16384 is
        // 32768 * 16384 * 4 = 2,147,483,648. RGB24 at 2x2 has 6-byte rows padded to 8, hence 16.
        std::int64_t frame_size;
    } cases[] = {
        {PixelFormat::NV12, 1280, 720, true, 1'382'400},
        {PixelFormat::I420, 640, 480, true, 460'800},
        {PixelFormat::YUY2, 2, 2, true, 8},
        {PixelFormat::YUY2, 32768, 32766, true, 2'147'352'576},   // just below 2 GiB
        {PixelFormat::NV12, 32768, 32768, false, 1'610'612'736},  // as YUY2 it would pass 2 GiB
        {PixelFormat::NV12, 641, 480, false, 461'520},
        {PixelFormat::NV12, 640, 481, false, 461'760},
        {PixelFormat::NV12, 0, 480, false, 0},
        {PixelFormat::I420, 640, -480, false, 0},
        {PixelFormat::YV12, 640, 480, false, 0},
        {PixelFormat::RGB24, 640, 480, true, 921'600},
        {PixelFormat::RGB24, 2, 2, true, 16},                       // DIB rows padded to 4 bytes
        {PixelFormat::XRGB, 320, 240, true, 307'200},
        {PixelFormat::XRGB, 32768, 16384, false, 2'147'483'648},    // one byte past 2 GiB as RGB32
        {PixelFormat::ARGB, 320, 240, false, 0},
        {PixelFormat::MJPEG, 640, 480, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.format) << " " << c.width << "x" << c.height);
        EXPECT_EQ(usable_output_format(c.format, c.width, c.height), c.usable);
        // The size is checked on refused rows too: 641x480 NV12 still gives 641 * 480 * 3 / 2 =
        // 461,520, while a format not produced or a dimension of zero or less gives 0. A nonzero
        // size therefore does not mean usable.
        EXPECT_EQ(produced_frame_size(c.format, c.width, c.height), c.frame_size);
    }
}

// Intervals outside 1 ms to 10 s (none a camera has; a client's or a broken
// header's) pace at 30 frames per second: shorter ones would spin, longer
// ones freeze delivery, and 2^32 ms + 50 ms once ended in a spin too.
TEST(ProducedFormats, IntervalsOutsideOneMillisecondToTenSecondsPaceAtThirtyFramesPerSecond) {
    // Units are 100 ns, so 10,000 is 1 ms and 100,000,000 is 10 s; both limits are themselves
    // accepted. The 2^32 ms row would look like a valid 50 ms if its milliseconds were cut to 32
    // bits, so the range must be tested at full width.
    const struct {
        std::int64_t interval;
        std::int64_t used;
    } cases[] = {{333'333, 333'333},
                 {1, 333'333},
                 {9'999, 333'333},
                 {10'000, 10'000},
                 {400'000, 400'000},
                 {100'000'000, 100'000'000},
                 {100'000'001, 333'333},
                 {(std::int64_t{1} << 32) * 10'000 + 500'000, 333'333},
                 {10'000'000'000, 333'333},
                 {0, 333'333},
                 {-1, 333'333},
                 {INT64_MIN, 333'333},
                 {INT64_MAX, 333'333}};
    for (const auto& c : cases) {
        EXPECT_EQ(usable_interval(c.interval), c.used) << c.interval;
    }
}

}  // namespace
