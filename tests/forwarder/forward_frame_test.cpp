// The frame callback against a real queue created here: which counter each
// kind of frame lands in, and that only whole frames of the queue's own size
// reach the slots.
#include "forwarder/profile_forwarder.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "frame_queue/frame_queue.h"
#include "pixels/mjpeg_decoder.h"
#include "pixels/nv12_conversion.h"
#include "tests/forwarder/queue_view.h"
#include "tools/test_camera/test_jpeg.h"

namespace {

// Instances of this test executable only: far from 0/1 and from the
// instances the program-level tests use.
constexpr std::int32_t kInstance = 7301;
constexpr std::int32_t kWidth = 4;
constexpr std::int32_t kHeight = 2;

enum class Outcome { Forwarded, Dropped, ConversionFailed };

struct FrameCase {
    const char* what;
    PixelFormat delivered;
    PixelFormat requested;
    std::int32_t width;
    std::int32_t height;
    std::size_t size;
    bool null_data;
    Outcome outcome;
    PixelFormat last_format;
};

const FrameCase kFrameCases[] = {
    {"whole YUY2 frame", PixelFormat::YUY2, PixelFormat::YUY2, 4, 2, 16, false, Outcome::Forwarded, PixelFormat::YUY2},
    {"longer than a frame", PixelFormat::YUY2, PixelFormat::YUY2, 4, 2, 40, false, Outcome::Forwarded,
     PixelFormat::YUY2},
    {"delivered Any takes the requested format", PixelFormat::Any, PixelFormat::NV12, 4, 2, 12, false,
     Outcome::Forwarded, PixelFormat::NV12},
    {"RGB24", PixelFormat::RGB24, PixelFormat::RGB24, 4, 2, 24, false, Outcome::Forwarded, PixelFormat::RGB24},
    {"no NV12 path", PixelFormat::ARGB, PixelFormat::ARGB, 4, 2, 32, false, Outcome::Dropped, PixelFormat::ARGB},
    {"Any and Any", PixelFormat::Any, PixelFormat::Any, 4, 2, 16, false, Outcome::Dropped, PixelFormat::Any},
    {"one byte short", PixelFormat::YUY2, PixelFormat::YUY2, 4, 2, 15, false, Outcome::Dropped, PixelFormat::YUY2},
    {"wider than the queue", PixelFormat::YUY2, PixelFormat::YUY2, 8, 2, 32, false, Outcome::Dropped,
     PixelFormat::YUY2},
    {"taller than the queue", PixelFormat::NV12, PixelFormat::NV12, 4, 4, 24, false, Outcome::Dropped,
     PixelFormat::NV12},
    {"smaller than the queue", PixelFormat::I420, PixelFormat::I420, 2, 2, 6, false, Outcome::Dropped,
     PixelFormat::I420},
    {"no data", PixelFormat::YUY2, PixelFormat::YUY2, 4, 2, 16, true, Outcome::ConversionFailed, PixelFormat::YUY2},
};

TEST(ForwardFrame, EachFrameCountsOnceAndOnlyWholeQueueSizedFramesAreWritten) {
    const QueueHandle queue(
        frame_queue_create(kWidth, kHeight, 333333, FrameQueueFormat::NV12, kWidth * kHeight * 3 / 2, kInstance));
    ASSERT_NE(queue, nullptr);
    const QueueViewHandle view = open_queue_view(kInstance);
    ASSERT_NE(view, nullptr);

    std::int64_t timestamp = 1000;
    for (const FrameCase& c : kFrameCases) {
        SCOPED_TRACE(c.what);
        zav::ForwardTarget target;
        target.queue = queue.get();
        target.width = kWidth;
        target.height = kHeight;
        DShow::VideoConfig config;
        config.deliveredFormat = c.delivered;
        config.requestedFormat = c.requested;
        config.width = c.width;
        config.height = c.height;
        std::vector<std::uint8_t> data(c.size);
        for (std::size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<std::uint8_t>(i * 37 + timestamp);
        }
        const std::uint32_t before = read_queue_header(*view).published_sequence;
        timestamp += 333333;

        zav::forward_frame(target, config, c.null_data ? nullptr : data.data(), data.size(), timestamp, 0, 0);

        const zav::FrameCounters& counters = target.counters;
        EXPECT_EQ(counters.received.load(), 1u);
        EXPECT_EQ(counters.forwarded.load(), c.outcome == Outcome::Forwarded ? 1u : 0u);
        EXPECT_EQ(counters.dropped.load(), c.outcome == Outcome::Dropped ? 1u : 0u);
        EXPECT_EQ(counters.conversion_failed.load(), c.outcome == Outcome::ConversionFailed ? 1u : 0u);
        EXPECT_EQ(counters.last_format.load(), c.last_format);

        QueueFrame frame;
        ASSERT_TRUE(copy_newest_frame(*view, frame));
        if (c.outcome != Outcome::Forwarded) {
            EXPECT_EQ(frame.sequence, before);
            continue;
        }
        EXPECT_EQ(frame.sequence, before + 1);
        EXPECT_EQ(frame.timestamp, timestamp);
        const PixelFormat format = c.delivered != PixelFormat::Any ? c.delivered : c.requested;
        // The type's height is positive here: an RGB24 frame is a bottom-up DIB.
        std::vector<std::uint8_t> expected;
        ASSERT_TRUE(convert_frame_to_nv12(nv12_source_kind(format), data.data(), data.size(), kWidth, kHeight, expected,
                                          source_row_order(format, false)));
        EXPECT_EQ(frame.data, expected);
    }
}

// The same RGB24 bytes under a type of positive height (bottom row stored
// first) and of negative height (top row first) reach the queue as the two
// pictures they are, each upright.
TEST(ForwardFrame, RgbFramesAreTurnedUprightByTheirTypesHeightSign) {
    const QueueHandle queue(
        frame_queue_create(kWidth, kHeight, 333333, FrameQueueFormat::NV12, kWidth * kHeight * 3 / 2, kInstance + 50));
    ASSERT_NE(queue, nullptr);
    const QueueViewHandle view = open_queue_view(kInstance + 50);
    ASSERT_NE(view, nullptr);
    // Top row black, bottom row white, as the picture is.
    std::vector<std::uint8_t> top_first(kWidth * kHeight * 3, 0);
    std::fill(top_first.begin() + kWidth * 3, top_first.end(), 255);
    std::vector<std::uint8_t> bottom_first(kWidth * kHeight * 3, 255);
    std::fill(bottom_first.begin() + kWidth * 3, bottom_first.end(), 0);
    const std::vector<std::uint8_t> upright{16, 16, 16, 16, 235, 235, 235, 235, 128, 128, 128, 128};
    for (const bool negative_height : {false, true}) {
        SCOPED_TRACE(negative_height ? "negative height" : "positive height");
        zav::ForwardTarget target;
        target.queue = queue.get();
        target.width = kWidth;
        target.height = kHeight;
        DShow::VideoConfig config;
        config.deliveredFormat = config.requestedFormat = PixelFormat::RGB24;
        config.width = kWidth;
        config.height = kHeight;
        config.flipped = negative_height;
        const std::vector<std::uint8_t>& data = negative_height ? top_first : bottom_first;
        zav::forward_frame(target, config, data.data(), data.size(), 1000, 0, 0);
        ASSERT_EQ(target.counters.forwarded.load(), 1u);
        QueueFrame frame;
        ASSERT_TRUE(copy_newest_frame(*view, frame));
        EXPECT_EQ(frame.data, upright);
    }
}

// MJPEG frames, decoded straight into the slot: a damaged frame or one of
// another size is counted and never published, so the queue keeps the last
// whole frame, and the frames that follow are numbered on without a gap.
TEST(ForwardFrame, DecodedMjpegFramesAreWholeOrNotPublished) {
    constexpr std::int32_t w = 64;
    constexpr std::int32_t h = 48;
    const QueueHandle queue(frame_queue_create(w, h, 333333, FrameQueueFormat::NV12, w * h * 3 / 2, kInstance + 1));
    ASSERT_NE(queue, nullptr);
    const QueueViewHandle view = open_queue_view(kInstance + 1);
    ASSERT_NE(view, nullptr);
    zav::ForwardTarget target;
    target.queue = queue.get();
    target.width = w;
    target.height = h;
    target.decoder.reset(mjpeg_decoder_create());
    ASSERT_NE(target.decoder, nullptr);
    DShow::VideoConfig config;
    config.deliveredFormat = PixelFormat::MJPEG;
    config.width = w;
    config.height = h;

    const MjpegDecoderHandle reference_decoder(mjpeg_decoder_create());
    auto decoded = [&](const std::vector<std::uint8_t>& jpeg) {
        std::vector<std::uint8_t> nv12(w * h * 3 / 2);
        EXPECT_EQ(mjpeg_decode_to_nv12(*reference_decoder, jpeg.data(), jpeg.size(), w, h, nv12.data()),
                  MjpegDecodeResult::Ok);
        return nv12;
    };
    TestJpegOptions bare;
    bare.huffman_tables = false;
    const std::vector<std::uint8_t> first = test_pattern_jpeg(w, h, 1, TestJpegOptions{});
    const std::vector<std::uint8_t> second = test_pattern_jpeg(w, h, 2, bare);
    const std::vector<std::uint8_t> cut(second.begin(),
                                        second.begin() + static_cast<std::ptrdiff_t>(second.size() / 2));
    const std::vector<std::uint8_t> larger = test_pattern_jpeg(2 * w, h, 3, TestJpegOptions{});

    struct Step {
        const std::vector<std::uint8_t>* jpeg;
        const std::vector<std::uint8_t>* shown;  // what the queue's newest frame is afterwards
        std::uint32_t sequence;
    };
    const Step steps[] = {{&first, &first, 1}, {&cut, &first, 1}, {&larger, &first, 1}, {&second, &second, 2}};
    for (const Step& step : steps) {
        zav::forward_frame(target, config, step.jpeg->data(), step.jpeg->size(), 1000 + step.sequence, 0, 0);
        QueueFrame frame;
        ASSERT_TRUE(copy_newest_frame(*view, frame));
        EXPECT_EQ(frame.sequence, step.sequence);
        EXPECT_EQ(frame.timestamp, 1000 + static_cast<std::int64_t>(step.sequence));
        EXPECT_TRUE(frame.data == decoded(*step.shown));
    }
    const zav::FrameCounters& counters = target.counters;
    EXPECT_EQ(counters.received.load(), 4u);
    EXPECT_EQ(counters.forwarded.load(), 2u);
    EXPECT_EQ(counters.conversion_failed.load(), 1u) << "the damaged frame";
    EXPECT_EQ(counters.damaged.load(), 1u);
    EXPECT_EQ(counters.dropped.load(), 1u) << "the frame of another size";
    EXPECT_EQ(counters.wrong_size.load(), 1u);

    // A kind libjpeg-turbo does not decode (12-bit samples): refused as
    // unsupported, not as damaged.
    std::vector<std::uint8_t> twelve_bit = first;
    for (std::size_t i = 0; i + 4 < twelve_bit.size(); ++i) {
        if (twelve_bit[i] == 0xFF && twelve_bit[i + 1] == 0xC0) {  // SOF0: length (2 bytes), then the precision
            twelve_bit[i + 4] = 12;
            break;
        }
    }
    zav::forward_frame(target, config, twelve_bit.data(), twelve_bit.size(), 1500, 0, 0);
    EXPECT_EQ(counters.conversion_failed.load(), 2u);
    EXPECT_EQ(counters.unsupported.load(), 1u);
    EXPECT_EQ(counters.damaged.load(), 1u);

    // Without the decoder, MJPEG has no NV12 path.
    target.decoder.reset();
    zav::forward_frame(target, config, first.data(), first.size(), 2000, 0, 0);
    EXPECT_EQ(counters.dropped.load(), counters.wrong_size.load() + 1);
    EXPECT_GE(counters.unsupported.load(), 1u);
}

struct SizeCase {
    std::int32_t width;
    std::int32_t height;
    bool fits;
    std::uint32_t frame_size;
};

const SizeCase kSizeCases[] = {
    {2, 2, true, 6},                   // the smallest frame
    {1920, 1080, true, 3110400},       // a common one
    {0, 2, false, 0},                  // no width
    {2, -2, false, 0},                 // a negative height
    {32768, 29126, true, 1431601152},  // three slots just below 4 GiB
    {32768, 29128, false, 0},          // three slots just above
    {65536, 43691, false, 0},          // 32-bit arithmetic would have made this 65,536 bytes
};

TEST(Nv12QueueFrameSize, OnlySizesWhoseQueueStaysBelowFourGiB) {
    for (const SizeCase& c : kSizeCases) {
        std::uint32_t frame_size = 0;
        EXPECT_EQ(zav::nv12_queue_frame_size(c.width, c.height, frame_size), c.fits) << c.width << "x" << c.height;
        if (c.fits) {
            EXPECT_EQ(frame_size, c.frame_size) << c.width << "x" << c.height;
        }
    }
}

}  // namespace
