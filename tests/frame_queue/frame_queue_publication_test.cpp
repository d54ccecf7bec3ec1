// Publication without overtaking: the writer starts frame n + 1 only after
// every reader has delivered frame n, so no slot is ever rewritten while a
// reader converts it. Then every frame a reader gets must be complete, and
// under ThreadSanitizer (this binary has no suppressions) every read of a
// slot must be ordered after the write of its bytes by the publication
// protocol alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "frame_queue/frame_queue_block.h"
#include "tests/frame_queue/created_block.h"

namespace {

constexpr std::uint32_t width = 64;
constexpr std::uint32_t height = 48;
constexpr std::uint32_t frame_size = width * height * 3 / 2;
constexpr std::uint32_t last_frame = 300;
constexpr int reader_count = 3;

TEST(FrameQueueConcurrency, EveryPublishedFrameIsCompleteForItsReaders) {
    FrameQueueSide writer;
    std::vector<std::uint8_t> block = created_block(writer, width, height);
    ASSERT_FALSE(block.empty());

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::atomic<std::uint32_t> delivered[reader_count] = {};
    std::atomic<int> incomplete{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < reader_count; ++r) {
        readers.emplace_back([&, r] {
            FrameScaler scaler;
            frame_scaler_init(scaler, ScalerTargetFormat::NV12, width, height, width, height);
            std::vector<std::uint8_t> frame(frame_size);
            FrameQueueSide side;
            bool attached = false;
            while (delivered[r].load(std::memory_order_relaxed) < last_frame &&
                   std::chrono::steady_clock::now() < deadline) {
                if (!attached) {
                    attached = frame_queue_block_attach(side, block.data(), block.size());
                }
                std::int64_t timestamp = 0;
                if (frame_queue_block_state(side) != FrameQueueState::Ready ||
                    !frame_queue_block_read(side, scaler, frame.data(), frame.size(), &timestamp)) {
                    attached = false;  // reopen, as the virtual camera does after a refused read
                    std::this_thread::yield();
                    continue;
                }
                const auto expected = static_cast<std::uint8_t>(timestamp);
                if (std::any_of(frame.begin(), frame.end(), [&](std::uint8_t b) { return b != expected; })) {
                    incomplete.fetch_add(1);
                }
                delivered[r].store(static_cast<std::uint32_t>(timestamp), std::memory_order_release);
            }
        });
    }

    std::vector<std::uint8_t> frame(frame_size);
    for (std::uint32_t sequence = 1; sequence <= last_frame; ++sequence) {
        std::fill(frame.begin(), frame.end(), static_cast<std::uint8_t>(sequence));
        frame_queue_block_write(writer, frame.data(), frame.data() + width * height, width, width, sequence);
        for (auto& reader : delivered) {
            while (reader.load(std::memory_order_acquire) < sequence && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
        }
    }
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(incomplete.load(), 0);
    for (auto& reader : delivered) {
        EXPECT_EQ(reader.load(), last_frame) << "a reader did not follow the writer to its last frame";
    }
}

}  // namespace
