/*
 * Reads an instance's queue block straight from shared memory through a read-only mapping. A view
 * comes from open_queue_view, directly or through the retries of wait_for_queue_view, and the
 * other functions then take header words from it with load_word. Nothing here holds the writer
 * back, so the block can change during a read; copy_newest_frame therefore checks after its copy
 * whether the slot was still its own. The handle's deleter calls close_queue_view, after which no
 * pointer into the view may be used.
 */
#include "tests/forwarder/queue_view.h"

#include <atomic>
#include <cstring>

#include <windows.h>

struct QueueView {
    HANDLE mapping = nullptr;
    const std::uint8_t* base = nullptr;
};

namespace {

std::uint32_t load_word(const QueueView& view, std::size_t offset) {
    // The volatile access makes each call load the word again, which the polling loop depends on.
    // The fence after it keeps later reads, such as a slot's pixels, from being done ahead of this
    // one.
    const auto value = *reinterpret_cast<const volatile std::uint32_t*>(view.base + offset);
    std::atomic_thread_fence(std::memory_order_acquire);
    return value;
}

}  // namespace

QueueViewHandle open_queue_view(std::int32_t instance) {
    wchar_t name[64];
    frame_queue_mapping_name(instance, name);
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, name);
    if (mapping == nullptr) {
        return nullptr;
    }
    void* base = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (base == nullptr) {
        CloseHandle(mapping);
        return nullptr;
    }
    QueueViewHandle view(new QueueView);
    view->mapping = mapping;
    view->base = static_cast<const std::uint8_t*>(base);
    return view;
}

QueueViewHandle wait_for_queue_view(std::int32_t instance, unsigned timeout_ms) {
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    for (;;) {
        // Tried before the deadline is looked at, so a timeout of 0 still makes one attempt.
        if (auto view = open_queue_view(instance)) {
            return view;
        }
        if (GetTickCount64() >= deadline) {
            return nullptr;
        }
        Sleep(2);
    }
}

FrameQueueHeader read_queue_header(const QueueView& view) {
    FrameQueueHeader header{};
    std::uint32_t words[sizeof header / 4];
    for (std::size_t i = 0; i < sizeof header / 4; ++i) {
        // Each word is whole, but the header is no snapshot: a later word may be newer than an
        // earlier one.
        words[i] = load_word(view, i * 4);
    }
    std::memcpy(&header, words, sizeof header);
    return header;
}

bool wait_for_queue_state(const QueueView& view, FrameQueueState state, unsigned timeout_ms) {
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    for (;;) {
        if (load_word(view, offsetof(FrameQueueHeader, state)) == static_cast<std::uint32_t>(state)) {
            return true;
        }
        if (GetTickCount64() >= deadline) {
            return false;
        }
        Sleep(1);
    }
}

bool copy_newest_frame(const QueueView& view, QueueFrame& frame) {
    const FrameQueueHeader header = read_queue_header(view);
    const std::uint32_t sequence = load_word(view, offsetof(FrameQueueHeader, published_sequence));
    // Sequence 7 lies in slot 7 % 3 = 1. A slot starts with its timestamp, and the pixels follow
    // at byte 32.
    const std::uint8_t* slot = view.base + header.slot_offset[sequence % 3];
    std::memcpy(&frame.timestamp, slot, sizeof frame.timestamp);
    frame.data.assign(slot + 32, slot + 32 + header.frame_size);
    frame.sequence = sequence;
    // The writer announces frame n + 3, which reuses this slot, in
    // write_sequence before touching the slot.
    std::atomic_thread_fence(std::memory_order_acquire);
    const std::uint32_t writing = load_word(view, offsetof(FrameQueueHeader, write_sequence));
    // For sequence 7, a write_sequence of 7 to 9 leaves slot 1 alone; at 10 the difference is 3
    // and the copy is refused.
    return writing - sequence < 3;
}

void close_queue_view(QueueView* view) {
    if (view == nullptr) {
        return;
    }
    UnmapViewOfFile(view->base);
    CloseHandle(view->mapping);
    delete view;
}
