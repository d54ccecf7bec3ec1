// The bridge block over ordinary memory: the source's header, writers that
// lay out its queue block one after another, and the reader that follows
// them; views and headers that are no bridge.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame_bridge/frame_bridge_block.h"
#include "tests/virtualcam/test_pattern.h"

namespace {

// Runs both sides of the bridge in one process over a plain byte vector, with no shared memory or
// second process. Section supplies the memory, frame_bridge_block_init writes the source's header
// into it, and writer and reader sides are then set up on the same base. The tests cover a reader
// that outlives several writers, sizes and views a writer must refuse, and headers a reader must
// not accept.
struct Section {
    Section() : bytes(frame_bridge_section_size() + 64) {}
    std::uint8_t* base() {
        // Rounds up to a multiple of 64: 0x1010 + 63 = 0x104F, masked to 0x1040. This skips at
        // most 63 bytes, which the 64 extra ones in the constructor cover.
        return reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(bytes.data()) + 63) &
                                               ~std::uintptr_t{63});
    }
    std::vector<std::uint8_t> bytes;
};

// Reads at the frame's own size, so the result can equal the pattern exactly. A failed read gives
// an empty vector, which fails the comparison.
std::vector<std::uint8_t> read_nv12(FrameBridgeReaderSide& reader, std::int32_t width, std::int32_t height) {
    FrameScaler scaler;
    frame_scaler_init(scaler, ScalerTargetFormat::NV12, width, height, width, height);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 3 / 2);
    std::int64_t timestamp = 0;
    if (!frame_queue_block_read(reader.queue, scaler, out.data(), out.size(), &timestamp)) return {};
    return out;
}

TEST(FrameBridgeBlock, ReaderFollowsEachWriterThatLaysOutTheBlockAnew) {
    Section section;
    frame_bridge_block_init(section.base());
    FrameBridgeReaderSide reader;
    // Set up once, before any writer exists, and not again: the reader has to notice each new
    // layout by itself.
    frame_bridge_reader_init(reader, section.base(), frame_bridge_section_size());
    EXPECT_EQ(frame_bridge_reader_state(reader), FrameQueueState::Unavailable) << "no writer yet";

    struct Writer {
        std::int32_t width, height;
        std::uint32_t seed;
    };
    // The sizes shrink and then grow, so each writer's layout differs from the one before and a
    // reader that kept the old one would report a wrong width and height.
    for (const Writer w : {Writer{64, 48, 1}, Writer{32, 16, 2}, Writer{3840, 2160, 3}}) {
        FrameBridgeWriterSide writer;
        ASSERT_TRUE(
            frame_bridge_writer_begin(writer, section.base(), frame_bridge_section_size(), w.width, w.height, 333'333));
        // The queue is laid out but holds no frame yet. This call also takes the reader from the
        // previous writer's Stopped queue to the new one.
        EXPECT_EQ(frame_bridge_reader_state(reader), FrameQueueState::Starting);
        const std::vector<std::uint8_t> pattern = make_test_pattern(w.width, w.height, w.seed);
        frame_bridge_writer_write(writer, pattern.data(), 1);
        ASSERT_EQ(frame_bridge_reader_state(reader), FrameQueueState::Ready);
        const FrameQueueInfo info = frame_queue_block_info(reader.queue);
        EXPECT_TRUE(info.valid);
        EXPECT_EQ(info.width, w.width);
        EXPECT_EQ(info.height, w.height);
        EXPECT_TRUE(read_nv12(reader, w.width, w.height) == pattern);
        frame_bridge_writer_end(writer);
        EXPECT_EQ(frame_bridge_reader_state(reader), FrameQueueState::Stopped);
    }
    // One state read before the loop and three for each of the three writers: 1 + 3 * 3 = 10.
    // Another call to frame_bridge_reader_state above would change this number.
    EXPECT_EQ(frame_bridge_reader_beat(section.base()), 10u) << "one beat per state read";
}

TEST(FrameBridgeBlock, WriterRefusesWhatTheBridgeCannotCarry) {
    Section section;
    frame_bridge_block_init(section.base());
    FrameBridgeWriterSide writer;
    struct Case {
        std::uint32_t width, height;
        std::size_t view;
    };
    // In turn: wider than the 3840 accepted above, an odd height, no width, a view one byte short,
    // and a view of just 32 bytes. The last two use a good frame size, so only the view can be the
    // reason to refuse.
    for (const Case c :
         {Case{3842, 2160, frame_bridge_section_size()}, Case{64, 47, frame_bridge_section_size()},
          Case{0, 48, frame_bridge_section_size()}, Case{64, 48, frame_bridge_section_size() - 1}, Case{64, 48, 32}}) {
        EXPECT_FALSE(frame_bridge_writer_begin(writer, section.base(), c.view, c.width, c.height, 333'333))
            << c.width << "x" << c.height << " in " << c.view;
    }
}

TEST(FrameBridgeBlock, ReaderSeesNothingInHeadersThatAreNoBridgeOrHalfWritten) {
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
    };
    // Each case gives one header word, by its byte offset, a value the reader must reject. An odd
    // generation stands for a header still being written.
    for (const Case c : {Case{"magic", 0, 0x12345678}, Case{"version", 4, 2}, Case{"offset", 8, 4096},
                         Case{"capacity", 12, 0xFFFFFF00u}, Case{"generation odd", 20, 3}}) {
        SCOPED_TRACE(c.what);
        Section section;
        frame_bridge_block_init(section.base());
        FrameBridgeWriterSide writer;
        ASSERT_TRUE(frame_bridge_writer_begin(writer, section.base(), frame_bridge_section_size(), 64, 48, 333'333));
        const std::vector<std::uint8_t> pattern = make_test_pattern(64, 48, 9);
        frame_bridge_writer_write(writer, pattern.data(), 1);
        // Overwritten only after a frame was published, when the state would otherwise be Ready,
        // so Unavailable can come only from this word.
        std::memcpy(section.base() + c.offset, &c.value, sizeof c.value);
        FrameBridgeReaderSide reader;
        frame_bridge_reader_init(reader, section.base(), frame_bridge_section_size());
        EXPECT_EQ(frame_bridge_reader_state(reader), FrameQueueState::Unavailable);
    }
}

}  // namespace
