// The other process of the cross-process frame queue tests: a writer or a
// reader driven by the words of its command line, run in order.
//   create I W H   create the queue of instance I for W x H NV12 (exit 3 if refused)
//   write V        write a frame whose every byte is V, with timestamp V
//   open I         open a reader handle on instance I
//   state S        the handle's state must be S
//   read V         a read must deliver a frame whose every byte is V
//   close          close the handle
//   signal NAME    set the named event
//   wait NAME      wait for the named event
// Exit 0 when every word did what it says, 3 when create was refused, and
// 10 + the word's position for any other failure.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "frame_queue/frame_queue.h"

namespace {

constexpr DWORD wait_limit_ms = 60000;

bool wait_for(const wchar_t* name) {
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name);
    if (event == nullptr) {
        return false;
    }
    const bool ok = WaitForSingleObject(event, wait_limit_ms) == WAIT_OBJECT_0;
    CloseHandle(event);
    return ok;
}

bool signal(const wchar_t* name) {
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
    if (event == nullptr) {
        return false;
    }
    const bool ok = SetEvent(event) != 0;
    CloseHandle(event);
    return ok;
}

bool read_uniform(FrameQueue* queue, unsigned value) {
    const FrameQueueInfo info = frame_queue_info(queue);
    FrameScaler scaler;
    frame_scaler_init(scaler, ScalerTargetFormat::NV12, info.width, info.height, info.width, info.height);
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(info.width) * info.height * 3 / 2, 0);
    std::int64_t timestamp = -1;
    if (!frame_queue_read(queue, scaler, frame.data(), frame.size(), &timestamp)) {
        return false;
    }
    for (std::uint8_t byte : frame) {
        if (byte != value) {
            return false;
        }
    }
    return timestamp == static_cast<std::int64_t>(value);
}

int run(int argc, wchar_t** argv) {
    FrameQueue* queue = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int status = 0;
    for (int i = 1; i < argc && status == 0; ++i) {
        const std::wstring word = argv[i];
        const int position = i;
        auto number = [&](int offset) { return i + offset < argc ? std::wcstol(argv[i + offset], nullptr, 10) : 0L; };
        auto text = [&](int offset) { return i + offset < argc ? argv[i + offset] : L""; };
        bool ok = true;
        if (word == L"create") {
            width = static_cast<std::uint32_t>(number(2));
            height = static_cast<std::uint32_t>(number(3));
            queue = frame_queue_create(width, height, 333333, FrameQueueFormat::NV12, width * height * 3 / 2,
                                       static_cast<std::int32_t>(number(1)));
            if (queue == nullptr) {
                status = 3;
            }
            i += 3;
        } else if (word == L"write") {
            const auto value = static_cast<std::uint8_t>(number(1));
            std::vector<std::uint8_t> frame(std::size_t{width} * height * 3 / 2, value);
            frame_queue_write(queue, frame.data(), frame.data() + std::size_t{width} * height, width, width, value);
            i += 1;
        } else if (word == L"open") {
            queue = frame_queue_open(static_cast<std::int32_t>(number(1)));
            ok = queue != nullptr;
            i += 1;
        } else if (word == L"state") {
            ok = static_cast<long>(frame_queue_state(queue)) == number(1);
            i += 1;
        } else if (word == L"read") {
            ok = read_uniform(queue, static_cast<unsigned>(number(1)));
            i += 1;
        } else if (word == L"close") {
            frame_queue_close(queue);
            queue = nullptr;
        } else if (word == L"signal") {
            ok = signal(text(1));
            i += 1;
        } else if (word == L"wait") {
            ok = wait_for(text(1));
            i += 1;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fwprintf(stderr, L"frame_queue_peer: word %d (%ls) failed\n", position, word.c_str());
            status = 10 + position;
        }
    }
    frame_queue_close(queue);
    return status;
}

}  // namespace

int main() {
    // The words arrive as UTF-16 whatever the compiler's entry point.
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) {
        return 2;
    }
    const int status = run(argc, argv);
    LocalFree(argv);
    return status;
}
