// Shared-memory frame queue: one named block per virtual-camera instance,
// one writer (zav-vcam), any number of read-only readers (the module).
// The block layout is an external interface: see FrameQueueHeader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/closer.h"
#include "pixels/frame_scaler.h"

enum class FrameQueueState : std::uint32_t { Unavailable = 0, Starting = 1, Ready = 2, Stopped = 3 };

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

// The header's format word. NV12 is the only layout a reader converts; a
// block may hold any other value, which readers then refuse.
enum class FrameQueueFormat : std::uint32_t {
    NV12 = 0,
};

// What the header says about the frames, read in one go.
struct FrameQueueInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int64_t interval = 0;  // 100 ns units
    FrameQueueFormat format = FrameQueueFormat::NV12;
    std::uint32_t sequence = 0;  // the newest published frame's number
    // The header describes frames a reader can take: NV12 of an even size
    // that fits frame_size, an interval of 1 ms to 10 s, and slots where the
    // layout puts them inside the view. Any other header is written by
    // something that is not a forwarder, or is broken; readers treat it as
    // no live source until it is sane again.
    bool valid = false;
};

// The intervals a header may hold and still describe a live source: what a
// camera can have, 1 ms to 10 s.
inline constexpr std::int64_t frame_queue_min_interval = 10'000;
inline constexpr std::int64_t frame_queue_max_interval = 100'000'000;

// Why a read gave false.
enum class FrameQueueReadFailure : std::uint32_t {
    None = 0,
    Refused = 1,    // the block or the scaler is not fit to read; nothing written
    Repeated = 2,   // the tenth read of the same frame; nothing written
    Overtaken = 3,  // the writer reused the slot during every attempt: the destination is torn
};

struct FrameQueue;  // process-local handle of one side; opaque to callers

// "ZAVVirtualCamVideo_<instance>" into a buffer of 64 UTF-16 units.
void frame_queue_mapping_name(std::int32_t instance, wchar_t (&name)[64]);

// Writer side (zav-vcam). Create gives null while any handle to a block of
// that name is open anywhere (also to a writer that started at the same
// moment), and for a frame_size whose block would reach 4 GiB. The write
// never copies more than frame_size bytes into a slot.
FrameQueue* frame_queue_create(std::uint32_t width, std::uint32_t height, std::int64_t interval,
                               FrameQueueFormat format, std::uint32_t frame_size, std::int32_t instance);
// As frame_queue_create, but a block of the name that no writer feeds any
// more (Stopped, or its newest frame number standing still: a writer that
// died) is waited for, up to `wait_ms`, while its readers let go of it. A
// block whose frames still advance is a live writer's: null at once.
FrameQueue* frame_queue_create_once_free(std::uint32_t width, std::uint32_t height, std::int64_t interval,
                                         FrameQueueFormat format, std::uint32_t frame_size, std::int32_t instance,
                                         std::uint32_t wait_ms);
void frame_queue_write(FrameQueue* queue, const std::uint8_t* luma, const std::uint8_t* chroma,
                       std::uint32_t luma_line_size, std::uint32_t chroma_line_size, std::int64_t timestamp);

// Writer side, one pass per frame: the frame is written straight into the
// slot the next publication names, instead of into a buffer of its own that
// frame_queue_write then copies. take_slot gives that slot's frame data
// (frame_size bytes), null for null or a reader's handle; readers see
// nothing of it until frame_queue_publish, which stamps and publishes it
// with the same order and events as frame_queue_write. A slot taken and
// never published (a frame that failed to convert) is the one the next
// take_slot gives again: its bytes are never published.
std::uint8_t* frame_queue_take_slot(FrameQueue* queue);
void frame_queue_publish(FrameQueue* queue, std::int64_t timestamp);

// Reader side (the virtual camera module).
FrameQueue* frame_queue_open(std::int32_t instance);
// Unavailable for null and for a state word outside the four states.
FrameQueueState frame_queue_state(FrameQueue* queue);
// The header's width, height, interval and format as they are now; zeros
// (and NV12) for null. Meaningful once the state has turned Ready.
FrameQueueInfo frame_queue_info(FrameQueue* queue);
// Converts the newest frame through `scaler` into `destination`, which holds
// `destination_size` bytes. False writes nothing, with one exception: when
// the writer reused the slot during every attempt to convert it, the
// destination holds a discarded conversion and must not be delivered as is.
// A block whose header does not describe frames inside the mapped view, or
// a scaler whose source is not the block's size, gives false.
bool frame_queue_read(FrameQueue* queue, const FrameScaler& scaler, std::uint8_t* destination,
                      std::size_t destination_size, std::int64_t* timestamp, FrameQueueReadFailure* failure = nullptr);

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

// The owner of either side's handle: closes it on destruction.
using QueueHandle = std::unique_ptr<FrameQueue, Closer<frame_queue_close>>;
