// The writer's one-pass pair: a frame written straight into the slot it took
// and then published leaves the block exactly as frame_queue_block_write
// does, and a slot taken but never published shows nothing to readers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame_queue/frame_queue_block.h"
#include "tests/frame_queue/created_block.h"

namespace {

// An 8 x 8 NV12 frame is 64 luma bytes followed by 32 chroma bytes, so frame_bytes is 96 and the
// chroma plane starts at byte 64.
constexpr std::uint32_t width = 8;
constexpr std::uint32_t height = 8;
constexpr std::size_t frame_bytes = width * height * 3 / 2;

// Byte i is value + i, cut to eight bits, so a shifted or misplaced byte shows, which a uniform
// frame would hide. frame_of(1) and frame_of(2) differ in every byte, so one can't pass for the
// other.
std::vector<std::uint8_t> frame_of(std::uint8_t value) {
    std::vector<std::uint8_t> frame(frame_bytes);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<std::uint8_t>(value + i);
    }
    return frame;
}

// One memcpy fills both planes, since the slot holds chroma directly after luma. A failed ASSERT
// here leaves only this helper; the calling test goes on.
void take_and_publish(FrameQueueSide& writer, const std::vector<std::uint8_t>& frame, std::int64_t timestamp) {
    std::uint8_t* slot = frame_queue_block_take_slot(writer);
    ASSERT_NE(slot, nullptr);
    std::memcpy(slot, frame.data(), frame.size());
    ASSERT_TRUE(frame_queue_block_publish(writer, timestamp));
}

// Source and target have the same size and format, so the result can be compared byte for byte
// with frame_of. The 0xEE fill keeps a refused read from looking like a frame.
std::vector<std::uint8_t> read_frame(FrameQueueSide& reader, std::int64_t* timestamp) {
    FrameScaler scaler;
    frame_scaler_init(scaler, ScalerTargetFormat::NV12, width, height, width, height);
    std::vector<std::uint8_t> out(frame_bytes, 0xEE);
    EXPECT_EQ(frame_queue_block_state(reader), FrameQueueState::Ready);
    EXPECT_TRUE(frame_queue_block_read(reader, scaler, out.data(), out.size(), timestamp));
    return out;
}

TEST(FrameQueueTakeSlot, LeavesTheBlockAsTheCopyingWriteDoes) {
    FrameQueueSide copying;
    FrameQueueSide taking;
    std::vector<std::uint8_t> copied = created_block(copying, width, height);
    std::vector<std::uint8_t> taken = created_block(taking, width, height);
    // Five frames: every slot, and two of them a second time.
    for (std::uint8_t k = 1; k <= 5; ++k) {
        const std::vector<std::uint8_t> frame = frame_of(static_cast<std::uint8_t>(16 * k));
        frame_queue_block_write(copying, frame.data(), frame.data() + width * height, width, width, 1000 + k);
        take_and_publish(taking, frame, 1000 + k);
        // Compares the whole block, header and slots alike, after each frame, so the first frame
        // at which the two ways part is the one reported.
        ASSERT_EQ(taken, copied) << "after frame " << int{k};
    }
}

TEST(FrameQueueTakeSlot, AnUnpublishedSlotShowsNothingAndIsTakenAgain) {
    FrameQueueSide writer;
    std::vector<std::uint8_t> block = created_block(writer, width, height);
    FrameQueueSide reader;
    ASSERT_TRUE(frame_queue_block_attach(reader, block.data(), block.size()));
    take_and_publish(writer, frame_of(1), 11);
    take_and_publish(writer, frame_of(2), 22);

    // A frame that failed half-way: scribbled over, not published.
    std::uint8_t* abandoned = frame_queue_block_take_slot(writer);
    ASSERT_NE(abandoned, nullptr);
    // Only the first 48 of the 96 bytes are spoiled. Frame 2 lies in another slot, so the reader
    // must still get it whole.
    std::memset(abandoned, 0x5A, frame_bytes / 2);
    EXPECT_EQ(frame_queue_block_published_sequence(reader), 2u);
    std::int64_t stamp = 0;
    EXPECT_EQ(read_frame(reader, &stamp), frame_of(2));
    EXPECT_EQ(stamp, 22);

    // The next frame goes where the abandoned one was, under its number.
    EXPECT_EQ(frame_queue_block_take_slot(writer), abandoned);
    std::memcpy(abandoned, frame_of(3).data(), frame_bytes);
    ASSERT_TRUE(frame_queue_block_publish(writer, 33));
    EXPECT_EQ(frame_queue_block_published_sequence(reader), 3u);
    EXPECT_EQ(read_frame(reader, &stamp), frame_of(3));
    EXPECT_EQ(stamp, 33);
}

TEST(FrameQueueTakeSlot, OnlyTheWriterTakesAndOnlyATakenSlotIsPublished) {
    FrameQueueSide writer;
    std::vector<std::uint8_t> block = created_block(writer, width, height);
    // Copied before the reader attaches, so the last comparison covers the attach as well as the
    // three refused calls.
    const std::vector<std::uint8_t> before = block;
    FrameQueueSide reader;
    ASSERT_TRUE(frame_queue_block_attach(reader, block.data(), block.size()));
    EXPECT_EQ(frame_queue_block_take_slot(reader), nullptr);
    EXPECT_FALSE(frame_queue_block_publish(reader, 1));
    EXPECT_FALSE(frame_queue_block_publish(writer, 1));
    EXPECT_EQ(block, before) << "the block still Starting, untouched";
}

}  // namespace
