// Test writer of one instance's frame queue, standing in for a forwarder:
//   vcam_test_writer <instance> <width> <height> <interval> <write_ms> <stall_ms> <seed> [abandon]
// Creates the queue, writes the test pattern once per interval for write_ms,
// then keeps the queue open without writing for stall_ms, then closes it
// (or, with "abandon", ends without closing it, as a writer that crashed).
// An interval of 0 or less goes into the header as it is, for readers that
// must cope with it; the writer then writes every 40 ms.
// Exit 0 when done, 2 for bad arguments, 3 when the queue cannot be created.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frame_queue/frame_queue.h"
#include "tests/virtualcam/test_pattern.h"

int main(int argc, char** argv) {
    if (argc != 8 && !(argc == 9 && std::strcmp(argv[8], "abandon") == 0)) {
        return 2;
    }
    const bool abandon = argc == 9;
    const auto instance = static_cast<std::int32_t>(std::atoi(argv[1]));
    const auto width = static_cast<std::int32_t>(std::atoi(argv[2]));
    const auto height = static_cast<std::int32_t>(std::atoi(argv[3]));
    const std::int64_t interval = std::atoll(argv[4]);
    const DWORD write_ms = static_cast<DWORD>(std::atol(argv[5]));
    const DWORD stall_ms = static_cast<DWORD>(std::atol(argv[6]));
    const auto seed = static_cast<std::uint32_t>(std::atol(argv[7]));
    if (width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0) {
        return 2;
    }
    const std::vector<std::uint8_t> frame = make_test_pattern(width, height, seed);
    const auto frame_size = static_cast<std::uint32_t>(frame.size());
    FrameQueue* queue = frame_queue_create(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                           interval, FrameQueueFormat::NV12, frame_size, instance);
    if (queue == nullptr) {
        return 3;
    }
    const std::uint8_t* chroma = frame.data() + static_cast<std::size_t>(width) * height;
    const DWORD period_ms = static_cast<DWORD>(interval >= 10'000 ? interval / 10'000 : 40);
    const ULONGLONG start = GetTickCount64();
    std::int64_t timestamp = 0;
    do {
        frame_queue_write(queue, frame.data(), chroma, static_cast<std::uint32_t>(width),
                          static_cast<std::uint32_t>(width), timestamp);
        timestamp += interval;
        Sleep(period_ms);
    } while (GetTickCount64() - start < write_ms);
    Sleep(stall_ms);
    if (!abandon) {
        frame_queue_close(queue);
    }
    return 0;
}
