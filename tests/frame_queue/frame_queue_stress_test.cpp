// One writer thread writing flat out and reader threads converting at their
// own speed, over a block in ordinary memory. Every byte of frame n is n's low
// byte and its timestamp is n, so a reader that converted a slot while the
// writer reused it gets a destination that is not uniform (the destination
// is private to the reader, so a mixed source shows there). Built natively
// with ThreadSanitizer as well, for the header's publication protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include "frame_queue/frame_queue_block.h"
#include "tests/frame_queue/created_block.h"

#if defined(__SANITIZE_THREAD__)
// A reader converts a slot that the writer may be overwriting at that moment:
// the read finds out afterwards from write_sequence and throws the result
// away, which is what this test checks. These two functions are the only
// places that touch frame bytes; every header word is atomic.
extern "C" const char* __tsan_default_suppressions() {
    return "race:frame_queue_copy_into_slot\n"
           "race:frame_queue_convert_slot\n";
}
#endif

namespace {

constexpr std::uint32_t width = 320;
constexpr std::uint32_t height = 240;
constexpr std::uint32_t frame_size = width * height * 3 / 2;

struct ReaderOutcome {
    long delivered = 0;
    long mixed = 0;
    long out_of_order = 0;
};

// Runs on a reader thread; reopens after every refused read as the virtual
// camera does.
// `written`, where given, counts the frames the writer has written. The test
// that sets the writer's numbers back every 16 frames makes each number come
// again 16 frames later (which a writer that only counts on never does), so
// a read that spans that many frames is not judged.
ReaderOutcome read_until(const std::vector<std::uint8_t>& block, const FrameScaler& scaler,
                         std::chrono::steady_clock::time_point deadline, long enough,
                         const std::atomic<bool>* writer_done = nullptr, const std::atomic<long>* written = nullptr) {
    ReaderOutcome outcome;
    std::vector<std::uint8_t> frame(frame_scaler_target_size(scaler));
    FrameQueueSide side;
    bool attached = false;
    std::int64_t newest = 0;
    while (outcome.delivered < enough && std::chrono::steady_clock::now() < deadline &&
           !(writer_done != nullptr && writer_done->load(std::memory_order_relaxed))) {
        if (!attached) {
            attached = frame_queue_block_attach(side, block.data(), block.size());
        }
        if (frame_queue_block_state(side) != FrameQueueState::Ready) {
            std::this_thread::yield();
            continue;
        }
        std::int64_t timestamp = 0;
        const long written_before = written != nullptr ? written->load() : 0;
        if (!frame_queue_block_read(side, scaler, frame.data(), frame.size(), &timestamp)) {
            attached = false;
            continue;
        }
        if (written != nullptr && written->load() - written_before >= 12) {
            continue;
        }
        ++outcome.delivered;
        const auto expected = static_cast<std::uint8_t>(timestamp);
        for (std::uint8_t byte : frame) {
            if (byte != expected) {
                ++outcome.mixed;
                break;
            }
        }
        if (timestamp < newest) {
            ++outcome.out_of_order;
        }
        newest = timestamp;
    }
    return outcome;
}

struct ReaderTarget {
    ScalerTargetFormat format;
    std::int32_t width, height;
};

// One reader thread a target, each running read_until over `block` (frames
// of width x height) into its own outcome, which is whole once it is joined.
struct Readers {
    std::vector<ReaderOutcome> outcomes;
    std::vector<std::thread> threads;
};

void start_readers(Readers& readers, const std::vector<ReaderTarget>& targets, const std::vector<std::uint8_t>& block,
                   std::uint32_t width, std::uint32_t height, std::chrono::steady_clock::time_point deadline,
                   long enough, const std::atomic<bool>* writer_done = nullptr,
                   const std::atomic<long>* written = nullptr) {
    readers.outcomes.assign(targets.size(), ReaderOutcome{});
    for (std::size_t r = 0; r < targets.size(); ++r) {
        readers.threads.emplace_back(
            [&readers, &block, target = targets[r], r, width, height, deadline, enough, writer_done, written] {
                FrameScaler scaler;
                frame_scaler_init(scaler, target.format, target.width, target.height, width, height);
                readers.outcomes[r] = read_until(block, scaler, deadline, enough, writer_done, written);
            });
    }
}

void join_readers(Readers& readers) {
    for (std::thread& reader : readers.threads) {
        reader.join();
    }
}

// No reader delivered a mixed frame (nor, with `in_order`, went back to an
// older one), and one at least got a frame.
void expect_whole_frames(const Readers& readers, bool in_order) {
    long delivered = 0;
    for (std::size_t r = 0; r < readers.outcomes.size(); ++r) {
        EXPECT_EQ(readers.outcomes[r].mixed, 0) << "reader " << r << " delivered mixed frames";
        if (in_order) {
            EXPECT_EQ(readers.outcomes[r].out_of_order, 0) << "reader " << r << " went back to an older frame";
        }
        delivered += readers.outcomes[r].delivered;
    }
    EXPECT_GT(delivered, 0) << "no reader got a frame at all";
}

TEST(FrameQueueConcurrency, ReadersNeverDeliverAMixedFrame) {
    FrameQueueSide writer;
    std::vector<std::uint8_t> block = created_block(writer, width, height);
    ASSERT_FALSE(block.empty());

    // Readers from as fast as the writer (a same-size copy) to several times
    // slower (resizing up), so that the writer overtakes some conversions.
    const std::vector<ReaderTarget> targets = {
        {ScalerTargetFormat::NV12, 320, 240},
        {ScalerTargetFormat::YUY2, 320, 240},
        {ScalerTargetFormat::I420, 160, 120},
        {ScalerTargetFormat::YUY2, 640, 480},
    };
    std::atomic<bool> stop{false};

    std::thread writer_thread([&] {
        std::vector<std::uint8_t> frame(frame_size);
        for (std::int64_t sequence = 1; !stop.load(std::memory_order_relaxed); ++sequence) {
            std::fill(frame.begin(), frame.end(), static_cast<std::uint8_t>(sequence));
            frame_queue_block_write(writer, frame.data(), frame.data() + width * height, width, width, sequence);
        }
    });
    Readers readers;
    start_readers(readers, targets, block, width, height, std::chrono::steady_clock::now() + std::chrono::seconds(3),
                  20000);
    join_readers(readers);
    stop = true;
    writer_thread.join();
    expect_whole_frames(readers, true);
}

// Frame numbers turn over once every 2^32 frames or so; here the writer is
// brought back close to the top every 16 frames, so that a million frames
// cross it tens of thousands of times, with readers slower and faster than it.
TEST(FrameQueueConcurrency, NoMixedFrameAcrossTheTopOfTheFrameNumbers) {
    constexpr std::uint32_t small_width = 64;
    constexpr std::uint32_t small_height = 48;
    constexpr std::uint32_t small_size = small_width * small_height * 3 / 2;
    FrameQueueSide writer;
    std::vector<std::uint8_t> block = created_block(writer, small_width, small_height);
    ASSERT_FALSE(block.empty());
    auto* const header = reinterpret_cast<FrameQueueHeader*>(block.data());

    const std::vector<ReaderTarget> targets = {
        {ScalerTargetFormat::NV12, 64, 48},
        {ScalerTargetFormat::YUY2, 320, 240},
        {ScalerTargetFormat::I420, 640, 480},
    };
    std::atomic<bool> done{false};
    std::atomic<long> written{0};
    Readers readers;
    start_readers(readers, targets, block, small_width, small_height,
                  std::chrono::steady_clock::now() + std::chrono::minutes(2), std::numeric_limits<long>::max(), &done,
                  &written);
    std::vector<std::uint8_t> frame(small_size);
    for (std::int64_t n = 1; n <= 1'000'000; ++n) {
        if (n % 16 == 0) {
            // As the writer itself would store them: the frame being
            // written first, then the one published.
            const std::uint32_t near_top = frame_queue_last_sequence - 9;
            std::atomic_ref<std::uint32_t>(header->write_sequence).store(near_top, std::memory_order_relaxed);
            std::atomic_ref<std::uint32_t>(header->published_sequence).store(near_top, std::memory_order_release);
        }
        std::fill(frame.begin(), frame.end(), static_cast<std::uint8_t>(n));
        frame_queue_block_write(writer, frame.data(), frame.data() + small_width * small_height, small_width,
                                small_width, n);
        ++written;
    }
    done = true;
    join_readers(readers);
    expect_whole_frames(readers, false);
}

}  // namespace
