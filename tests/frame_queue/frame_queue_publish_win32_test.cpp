// The writer's one-pass pair over a real named mapping: a reader that saw
// frame n is woken by the publication of frame n + 1 as frame_queue_write
// wakes it, also when a slot was taken and given up in between, and reads
// the frame that was published. Instances 160 and up.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame_queue/frame_queue.h"

namespace {

bool is_set(void* event) {
    return event != nullptr && WaitForSingleObject(static_cast<HANDLE>(event), 0) == WAIT_OBJECT_0;
}

void fill_slot(FrameQueue* writer, std::uint8_t value) {
    std::uint8_t* slot = frame_queue_take_slot(writer);
    ASSERT_NE(slot, nullptr);
    std::memset(slot, value, 96);
}

bool reads_uniform(FrameQueue* reader, std::uint8_t value, std::int64_t stamp) {
    FrameScaler scaler;
    frame_scaler_init(scaler, ScalerTargetFormat::NV12, 8, 8, 8, 8);
    std::vector<std::uint8_t> frame(96, static_cast<std::uint8_t>(~value));
    std::int64_t timestamp = -1;
    return frame_queue_read(reader, scaler, frame.data(), frame.size(), &timestamp) && timestamp == stamp &&
           frame == std::vector<std::uint8_t>(96, value);
}

TEST(FrameQueuePublish, WakesTheReaderAsTheCopyingWriteDoes) {
    const QueueHandle writer(frame_queue_create(8, 8, 333333, FrameQueueFormat::NV12, 96, 160));
    ASSERT_NE(writer, nullptr);
    const QueueHandle reader(frame_queue_open(160));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(frame_queue_take_slot(reader.get()), nullptr) << "a reader's view is not written";

    fill_slot(writer.get(), 0x11);
    void* first = frame_queue_publication_event(reader.get(), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(is_set(first)) << "taken is not published";
    frame_queue_publish(writer.get(), 11);
    EXPECT_TRUE(is_set(first));
    ASSERT_EQ(frame_queue_state(reader.get()), FrameQueueState::Ready);
    EXPECT_EQ(frame_queue_published_sequence(reader.get()), 1u);
    EXPECT_TRUE(reads_uniform(reader.get(), 0x11, 11));

    // A frame given up half-way wakes nobody; the next one does, under the
    // number that follows.
    void* second = frame_queue_publication_event(reader.get(), 1);
    fill_slot(writer.get(), 0x5A);
    EXPECT_FALSE(is_set(second));
    EXPECT_EQ(frame_queue_published_sequence(reader.get()), 1u);
    fill_slot(writer.get(), 0x22);
    frame_queue_publish(writer.get(), 22);
    EXPECT_TRUE(is_set(second));
    EXPECT_FALSE(is_set(first)) << "reset for the frame after";
    EXPECT_EQ(frame_queue_published_sequence(reader.get()), 2u);
    EXPECT_TRUE(reads_uniform(reader.get(), 0x22, 22));

    // Publishing with nothing taken publishes nothing.
    frame_queue_publish(writer.get(), 33);
    EXPECT_EQ(frame_queue_published_sequence(reader.get()), 2u);
    EXPECT_FALSE(is_set(first));
}

}  // namespace
