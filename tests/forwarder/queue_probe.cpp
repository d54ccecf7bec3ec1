// zav_vcam_queue_probe <instance> <timeout-ms> [<frames> | exists]: exits 0
// once the instance's queue holds a forwarded frame (with <frames>, once
// that many more have been published after the probe first saw the queue
// Ready; with "exists", once the queue is there at all), 1 if that does not
// happen in time. Lets a shell test know that zav-vcam is forwarding (or
// has started capture) before it interrupts it, or that it goes on
// forwarding.
#include <cstdlib>
#include <cstring>

#include <windows.h>

#include "frame_queue/frame_queue.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        return 2;
    }
    const auto instance = static_cast<std::int32_t>(std::atoi(argv[1]));
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(std::atoll(argv[2]));
    const bool exists = argc == 4 && std::strcmp(argv[3], "exists") == 0;
    const auto frames = static_cast<std::uint32_t>(argc == 4 && !exists ? std::atoll(argv[3]) : 0);
    FrameQueue* queue = nullptr;
    std::uint32_t first = 0;
    int code = 1;
    while (GetTickCount64() < deadline) {
        if (queue == nullptr) {
            queue = frame_queue_open(instance);
        }
        if (queue != nullptr && exists) {
            code = 0;
            break;
        }
        if (queue != nullptr && frame_queue_state(queue) == FrameQueueState::Ready) {
            // Sequence numbers wrap, so the count is a difference.
            const std::uint32_t published = frame_queue_published_sequence(queue);
            if (first == 0) first = published;
            if (published - first >= frames) {
                code = 0;
                break;
            }
        } else if (queue != nullptr && frames == 0) {
            // A Starting queue is opened again, as the probe always did.
            frame_queue_close(queue);
            queue = nullptr;
        }
        Sleep(10);
    }
    if (queue != nullptr) frame_queue_close(queue);
    return code;
}
