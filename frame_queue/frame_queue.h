// Shared-memory frame queue: one named block per virtual-camera instance,
// one writer (zav-vcam), any number of read-only readers (the module).
// The block layout is an external interface: see FrameQueueHeader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixels/frame_scaler.h"

enum class FrameQueueState : std::uint32_t {
    Unavailable = 0,
    Starting = 1,
    Ready = 2,
    Stopped = 3,
};

// Bytes 0..95 of the block, little-endian. Each slot i starts at
// slot_offset[i] with a 32-byte slot header (timestamp, then 24 reserved
// bytes) followed by frame_size bytes of frame data.
struct FrameQueueHeader {
    std::uint32_t write_sequence;      // 0
    std::uint32_t published_sequence;  // 4
    std::uint32_t state;               // 8
    std::uint32_t slot_offset[3];      // 12
    std::uint32_t reserved0;           // 24
    std::uint32_t width;               // 28
    std::uint32_t height;              // 32
    std::uint32_t reserved1;           // 36
    std::int64_t interval;             // 40
    std::uint32_t format;              // 48
    std::uint32_t frame_size;          // 52
    std::uint8_t reserved2[8];         // 56
    std::uint8_t reserved3[16];        // 64
    std::uint8_t reserved4[16];        // 80
};
static_assert(sizeof(FrameQueueHeader) == 96, "the header is 96 bytes");
static_assert(offsetof(FrameQueueHeader, interval) == 40, "interval at byte 40");
static_assert(offsetof(FrameQueueHeader, frame_size) == 52, "frame_size at byte 52");

struct FrameQueue;  // process-local handle of one side; opaque to callers

// "ZAVVirtualCamVideo_<instance>" into a buffer of 64 UTF-16 units.
void frame_queue_mapping_name(std::int32_t instance, wchar_t (&name)[64]);

// Writer side (zav-vcam). Create gives null while any handle to a block of
// that name is open anywhere (also to a writer that started at the same
// moment), and for a frame_size whose block would reach 4 GiB. The write
// never copies more than frame_size bytes into a slot.
FrameQueue* frame_queue_create(std::uint32_t width, std::uint32_t height, std::int64_t interval,
                               std::uint32_t format, std::uint32_t frame_size, std::int32_t instance);
void frame_queue_write(FrameQueue* queue, const std::uint8_t* luma, const std::uint8_t* chroma,
                       std::uint32_t luma_line_size, std::uint32_t chroma_line_size, std::int64_t timestamp);

// Reader side (the virtual camera module).
FrameQueue* frame_queue_open(std::int32_t instance);
// Unavailable for null and for a state word outside the four states.
FrameQueueState frame_queue_state(FrameQueue* queue);
void frame_queue_get_info(FrameQueue* queue, std::int32_t* width, std::int32_t* height, std::int64_t* interval);
std::uint32_t frame_queue_format(FrameQueue* queue);
// Converts the newest frame through `scaler` into `destination`, which holds
// `destination_size` bytes. False writes nothing, with one exception: when
// the writer reused the slot during every attempt to convert it, the
// destination holds a discarded conversion and must not be delivered as is.
// A block whose header does not describe frames inside the mapped view, or
// a scaler whose source is not the block's size, gives false.
bool frame_queue_read(FrameQueue* queue, const FrameScaler& scaler, std::uint8_t* destination,
                      std::size_t destination_size, std::int64_t* timestamp);

// Reader side: the sequence of the newest published frame, 0 before the
// first and for null.
std::uint32_t frame_queue_published_sequence(FrameQueue* queue);
// Reader side: an event (a HANDLE) that the writer sets when it publishes
// the frame after `sequence`, or null when the block's writer signals no
// publications (a writer that only follows the block layout). The writer
// of this queue has two manual-reset events named after the block,
// "<name>_published0" and "_published1": publishing frame n it resets event
// (n + 1) % 2 and then sets event n % 2. A reader that has seen frame n
// waits on event (n + 1) % 2, having checked published_sequence first; the
// handle lives as long as the queue handle.
void* frame_queue_publication_event(FrameQueue* queue, std::uint32_t sequence);

// Both sides; null is ignored. Only the writer's close marks the block Stopped.
void frame_queue_close(FrameQueue* queue);
