// A test's own read-only view of an instance's frame queue block, mapped by
// name the way any other process would, to check what zav-vcam published
// without going through the module's reader. Windows only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/closer.h"
#include "frame_queue/frame_queue.h"

struct QueueView;
void close_queue_view(QueueView* view);
using QueueViewHandle = std::unique_ptr<QueueView, Closer<close_queue_view>>;

// Null while no block of that name exists.
QueueViewHandle open_queue_view(std::int32_t instance);

// Retries open_queue_view until the block exists or `timeout_ms` has passed.
QueueViewHandle wait_for_queue_view(std::int32_t instance, unsigned timeout_ms);

// The header as it is now (each word read whole).
FrameQueueHeader read_queue_header(const QueueView& view);

// Polls the state word until it equals `state` or `timeout_ms` has passed.
bool wait_for_queue_state(const QueueView& view, FrameQueueState state, unsigned timeout_ms);

struct QueueFrame {
    std::uint32_t sequence = 0;
    std::int64_t timestamp = 0;
    std::vector<std::uint8_t> data;  // frame_size bytes of slot sequence mod 3
};

// Copies the newest published frame. False when the writer began to reuse
// its slot before the copy was done (the copy may then be torn).
bool copy_newest_frame(const QueueView& view, QueueFrame& frame);
