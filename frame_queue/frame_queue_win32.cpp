// The frame queue over Win32 named file mappings. Everything about the block
// itself lives in frame_queue_block.cpp; this file owns the mapping and the
// view of each handle. A failed system call leaves a trace; a name that does
// not exist (no writer) or is taken (another writer) is no failure but the
// answer, and leaves none.
#include "frame_queue/frame_queue_win32.h"

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <new>
#include <utility>

#include "common/win/object_security.h"
#include "common/win/trace.h"
#include "common/win/win_handles.h"

#include "frame_queue/frame_queue.h"
#include "frame_queue/frame_queue_block.h"

namespace {

struct ViewUnmapper {
    void operator()(void* view) const {
        if (view != nullptr) {
            UnmapViewOfFile(view);
        }
    }
};

using MappedView = std::unique_ptr<void, ViewUnmapper>;

// The size of the view as the system has it, page-rounded: the only size of
// a block opened by name that does not come from its (untrusted) header.
std::size_t view_size_of(const void* view) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(view, &info, sizeof info) != sizeof info) {
        trace_win32_failure("VirtualQuery of a frame queue view", GetLastError());
        return 0;
    }
    return info.RegionSize;
}

// "<call> ZAVVirtualCamVideo_<n>" for a trace; ASCII, as the name is.
void trace_queue_failure(const char* call, const wchar_t* name, DWORD error) {
    char what[128];
    std::snprintf(what, sizeof what, "%s %ls", call, name);
    trace_win32_failure(what, error);
}

// The writer's signal of each publication, for readers that would rather
// wake on it than poll: two manual-reset events named after the block. Two
// rather than one, so that a reader never misses a set that a reset right
// after it took back. Their absence (a writer that only follows the block
// layout) leaves readers on their own timers.
struct PublicationEvents {
    UniqueHandle event[2];
};

void publication_event_name(const wchar_t* queue_name, int index, wchar_t (&name)[96]) {
    std::swprintf(name, 96, L"%ls_published%d", queue_name, index);
}

// A missing event is left null: the queue works without it, and its
// readers wait on their timers.
HANDLE create_publication_event(const wchar_t* queue_name, int index, SECURITY_ATTRIBUTES* security) {
    wchar_t name[96];
    publication_event_name(queue_name, index, name);
    HANDLE event = CreateEventW(security, TRUE, FALSE, name);
    if (event != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        ResetEvent(event);  // left over, or somebody else's: start unset
    }
    return event;
}

HANDLE open_publication_event(const wchar_t* queue_name, int index) {
    wchar_t name[96];
    publication_event_name(queue_name, index, name);
    return OpenEventW(SYNCHRONIZE, FALSE, name);
}

PublicationEvents create_publication_events(const wchar_t* queue_name, SECURITY_ATTRIBUTES* security) {
    return PublicationEvents{{UniqueHandle(create_publication_event(queue_name, 0, security)),
                              UniqueHandle(create_publication_event(queue_name, 1, security))}};
}

PublicationEvents open_publication_events(const wchar_t* queue_name) {
    PublicationEvents events{
        {UniqueHandle(open_publication_event(queue_name, 0)), UniqueHandle(open_publication_event(queue_name, 1))}};
    if (events.event[0].get() == nullptr || events.event[1].get() == nullptr) {
        return PublicationEvents{};  // one alone cannot tell every publication
    }
    return events;
}

}  // namespace

// The members are released in reverse order: the view before its mapping.
struct FrameQueue {
    UniqueHandle mapping;
    MappedView view;
    FrameQueueSide side;
    PublicationEvents events;
    std::uint32_t written = 0;  // the number of the last frame the writer published
};

HANDLE frame_queue_create_mapping(const wchar_t* name, std::uint32_t size, SECURITY_ATTRIBUTES* security) {
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, security, PAGE_READWRITE, 0, size, name);
    if (mapping == nullptr) {
        trace_queue_failure("CreateFileMappingW", name, GetLastError());
        return nullptr;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        // Another writer (or a reader still holding an old block) has the
        // name: this handle is to their block, which is not ours to write.
        CloseHandle(mapping);
        return nullptr;
    }
    return mapping;
}

// Runs on the forwarder's main thread.
FrameQueue* frame_queue_create(std::uint32_t width, std::uint32_t height, std::int64_t interval,
                               FrameQueueFormat format, std::uint32_t frame_size, std::int32_t instance) {
    wchar_t name[64];
    frame_queue_mapping_name(instance, name);

    // A name that still exists, whoever holds it, is refused.
    if (HANDLE existing = OpenFileMappingW(FILE_MAP_READ, FALSE, name)) {
        CloseHandle(existing);
        return nullptr;
    }
    FrameQueueLayout layout{};
    if (!frame_queue_layout(frame_size, layout)) {
        return nullptr;
    }
    // Without its descriptor no block is made: one with the default security
    // would shut out unelevated apps when the forwarder runs elevated.
    ObjectSecurity security;
    if (!make_instance_object_security(security)) {
        return nullptr;
    }
    UniqueHandle mapping(frame_queue_create_mapping(name, layout.block_size, &security.attributes));
    if (mapping.get() == nullptr) {
        return nullptr;
    }
    MappedView view(MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (view.get() == nullptr) {
        trace_queue_failure("MapViewOfFile", name, GetLastError());
        return nullptr;
    }
    auto* queue = new (std::nothrow)
        FrameQueue{std::move(mapping), std::move(view), {}, create_publication_events(name, &security.attributes), 0};
    if (queue == nullptr) {
        return nullptr;
    }
    frame_queue_block_create(queue->side, static_cast<std::uint8_t*>(queue->view.get()), layout, width, height,
                             interval, format, frame_size);
    return queue;
}

// Runs on the capture thread; no allocation per frame, and two system calls
// when the publication events exist.
void frame_queue_write(FrameQueue* queue, const std::uint8_t* luma, const std::uint8_t* chroma,
                       std::uint32_t luma_line_size, std::uint32_t chroma_line_size, std::int64_t timestamp) {
    if (queue == nullptr) {
        return;
    }
    const std::uint32_t sequence = queue->written = frame_queue_next_sequence(queue->written);
    // The event of the next frame is reset before this frame is published:
    // a reader that sees this frame and then waits for the next cannot find
    // that event still set from two frames ago.
    if (HANDLE next = queue->events.event[(sequence + 1) % 2].get()) {
        ResetEvent(next);
    }
    frame_queue_block_write(queue->side, luma, chroma, luma_line_size, chroma_line_size, timestamp);
    if (HANDLE published = queue->events.event[sequence % 2].get()) {
        SetEvent(published);
    }
}

// Runs on the capture thread, as frame_queue_write.
std::uint8_t* frame_queue_take_slot(FrameQueue* queue) {
    return queue == nullptr ? nullptr : frame_queue_block_take_slot(queue->side);
}

void frame_queue_publish(FrameQueue* queue, std::int64_t timestamp) {
    if (queue == nullptr || !queue->side.slot_taken) {
        return;
    }
    // The events follow frame_queue_write's order: the next frame's reset
    // before this one is published, this one's set after.
    const std::uint32_t sequence = queue->written = frame_queue_next_sequence(queue->written);
    if (HANDLE next = queue->events.event[(sequence + 1) % 2].get()) {
        ResetEvent(next);
    }
    frame_queue_block_publish(queue->side, timestamp);
    if (HANDLE published = queue->events.event[sequence % 2].get()) {
        SetEvent(published);
    }
}

// Runs on the forwarder's main thread. Readers let go of a dead block within
// a tick or so of seeing it dead, so a short wait lets a restarted forwarder
// take over where apps still have the camera open.
FrameQueue* frame_queue_create_once_free(std::uint32_t width, std::uint32_t height, std::int64_t interval,
                                         FrameQueueFormat format, std::uint32_t frame_size, std::int32_t instance,
                                         std::uint32_t wait_ms) {
    const ULONGLONG until = GetTickCount64() + wait_ms;
    bool sequence_known = false;
    std::uint32_t first_sequence = 0;
    for (;;) {
        if (FrameQueue* queue = frame_queue_create(width, height, interval, format, frame_size, instance)) {
            return queue;
        }
        {
            const QueueHandle holder(frame_queue_open(instance));
            const FrameQueueState state = frame_queue_state(holder.get());
            if (state == FrameQueueState::Ready || state == FrameQueueState::Starting) {
                const std::uint32_t sequence = frame_queue_info(holder.get()).sequence;
                if (sequence_known && sequence != first_sequence) {
                    return nullptr;  // frames advance: a live writer has the name
                }
                sequence_known = true;
                first_sequence = sequence;
            }
        }
        if (GetTickCount64() >= until) {
            return nullptr;
        }
        Sleep(50);
    }
}

FrameQueue* frame_queue_open(std::int32_t instance) {
    wchar_t name[64];
    frame_queue_mapping_name(instance, name);
    UniqueHandle mapping(OpenFileMappingW(FILE_MAP_READ, FALSE, name));
    if (mapping.get() == nullptr) {
        // Runs every frame while nothing forwards: only a failure other than
        // "no such name" is worth a trace, and a refusal only once: a process
        // that may not watch the camera (low integrity, another user's
        // block) is refused at every tick for as long as it runs.
        const DWORD error = GetLastError();
        static std::atomic<bool> refusal_traced{false};
        if (error == ERROR_ACCESS_DENIED) {
            if (!refusal_traced.exchange(true)) trace_queue_failure("OpenFileMappingW", name, error);
        } else if (error != ERROR_FILE_NOT_FOUND) {
            trace_queue_failure("OpenFileMappingW", name, error);
        }
        return nullptr;
    }
    MappedView view(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
    if (view.get() == nullptr) {
        trace_queue_failure("MapViewOfFile", name, GetLastError());
        return nullptr;
    }
    const std::size_t view_size = view_size_of(view.get());
    auto* queue =
        new (std::nothrow) FrameQueue{std::move(mapping), std::move(view), {}, open_publication_events(name), 0};
    if (queue == nullptr) {
        return nullptr;
    }
    if (!frame_queue_block_attach(queue->side, static_cast<const std::uint8_t*>(queue->view.get()), view_size)) {
        delete queue;
        return nullptr;
    }
    return queue;
}

FrameQueueState frame_queue_state(FrameQueue* queue) {
    return queue == nullptr ? FrameQueueState::Unavailable : frame_queue_block_state(queue->side);
}

FrameQueueInfo frame_queue_info(FrameQueue* queue) {
    return queue == nullptr ? FrameQueueInfo{} : frame_queue_block_info(queue->side);
}

bool frame_queue_read(FrameQueue* queue, const FrameScaler& scaler, std::uint8_t* destination,
                      std::size_t destination_size, std::int64_t* timestamp, FrameQueueReadFailure* failure) {
    if (queue == nullptr) {
        if (failure != nullptr) *failure = FrameQueueReadFailure::Refused;
        return false;
    }
    return frame_queue_block_read(queue->side, scaler, destination, destination_size, timestamp, failure);
}

std::uint32_t frame_queue_published_sequence(FrameQueue* queue) {
    return queue == nullptr ? 0 : frame_queue_block_published_sequence(queue->side);
}

void* frame_queue_publication_event(FrameQueue* queue, std::uint32_t sequence) {
    return queue == nullptr ? nullptr : queue->events.event[(sequence + 1) % 2].get();
}

void frame_queue_close(FrameQueue* queue) {
    if (queue == nullptr) {
        return;
    }
    frame_queue_block_mark_stopped(queue->side);
    delete queue;
}
