// zav_vcam_queue_probe <instance> <timeout-ms>: exits 0 once the instance's
// queue holds a forwarded frame, 1 if that does not happen in time. Lets a
// shell test know that zav-vcam is forwarding before it interrupts it.
#include <cstdlib>

#include <windows.h>

#include "frame_queue/frame_queue.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    const auto instance = static_cast<std::int32_t>(std::atoi(argv[1]));
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(std::atoll(argv[2]));
    while (GetTickCount64() < deadline) {
        if (FrameQueue* queue = frame_queue_open(instance)) {
            const FrameQueueState state = frame_queue_state(queue);
            frame_queue_close(queue);
            if (state == FrameQueueState::Ready) {
                return 0;
            }
        }
        Sleep(10);
    }
    return 1;
}
