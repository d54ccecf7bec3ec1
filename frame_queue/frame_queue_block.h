// The frame queue's portable core: the block layout, the header a writer
// creates, publication of a frame and the validated converting read, all over
// a block that is already mapped into memory. The Win32 layer
// (frame_queue_win32.cpp) adds only the named mapping and its view, so all of
// this can also be tested over ordinary memory with threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame_queue/frame_queue.h"
#include "pixels/frame_scaler.h"

// Where the three slots lie for one frame_size, and how large the block is.
struct FrameQueueLayout {
    std::uint32_t slot_offset[3];
    std::uint32_t block_size;
};

// Bytes of a slot's own header (timestamp and 24 reserved bytes) before its frame data.
inline constexpr std::uint32_t frame_queue_slot_header_size = 32;

// Fills `layout` for slots of `frame_size` bytes. False when the block would
// reach 4 GiB: the offsets are 32-bit and would wrap round to a block too
// small for its slots.
bool frame_queue_layout(std::uint32_t frame_size, FrameQueueLayout& layout);

// Frame numbers run from 1 to frame_queue_last_sequence and then start again
// at 1. Frame n lies in slot n mod 3 and is announced by publication event
// n mod 2; plain 32-bit wrapping would put frames 4294967295 and 0 one after
// the other into slot 0 (2^32 is no multiple of 3), so the writer turns at a
// multiple of 6 instead, where both rules carry on unbroken.
inline constexpr std::uint32_t frame_queue_last_sequence = 4'294'967'292u;
static_assert(frame_queue_last_sequence % 6 == 0, "the turn keeps slots and events in step");

// The number the writer gives the frame after frame `sequence`.
constexpr std::uint32_t frame_queue_next_sequence(std::uint32_t sequence) {
    return sequence >= frame_queue_last_sequence ? 1 : sequence + 1;
}

// Reader: whether the slot of frame `sequence` is still as it was published
// while the writer has begun frame `written` (its write_sequence). The writer
// reuses the slot three frames on. A read across the turn of the numbers
// counts as overtaken (it is converted again): a writer that wraps plainly at
// 2^32 reuses the slot of frame 4294967295 at once, and this rule has to hold
// for any writer that follows the block layout.
constexpr bool frame_queue_slot_kept(std::uint32_t sequence, std::uint32_t written) {
    return written >= sequence && written - sequence < 3;
}

// What one side keeps of its block besides the OS objects that map it.
// A reader's view is read-only: nothing here writes through `base` unless
// `owner` is set.
struct FrameQueueSide {
    std::uint8_t* base = nullptr;  // the FrameQueueHeader at the start of the view
    std::size_t view_size = 0;     // bytes of the view that may be read
    bool owner = false;            // the writer's side; only it writes and marks Stopped
    bool slots_ready = false;      // slot pointers taken and checked against the view
    const std::uint8_t* slot_timestamp[3] = {};
    const std::uint8_t* slot_data[3] = {};
    // The writer's own frame height, format and size, or for a reader the
    // frame_size that was checked with the slot pointers. The shared header
    // can be changed by any process at any moment; these copies cannot.
    std::uint32_t height = 0;
    FrameQueueFormat format = FrameQueueFormat::NV12;
    std::uint32_t frame_size = 0;
    std::uint32_t last_sequence = 0;
    std::uint32_t repeat_count = 0;
    // The writer took the slot of write_sequence and has not published it.
    bool slot_taken = false;
};

// Writer: writes the header of a fresh, zero-filled block of
// `layout.block_size` bytes (state Starting) and makes `side` its owner.
void frame_queue_block_create(FrameQueueSide& side, std::uint8_t* block, const FrameQueueLayout& layout,
                              std::uint32_t width, std::uint32_t height, std::int64_t interval, FrameQueueFormat format,
                              std::uint32_t frame_size);

// Reader: takes a view of `view_size` bytes that somebody else's header
// describes. Looks at nothing yet; false only when the view cannot even hold
// a header.
bool frame_queue_block_attach(FrameQueueSide& side, const std::uint8_t* view, std::size_t view_size);

// Writer, on the capture thread: stores the next frame and publishes it.
void frame_queue_block_write(FrameQueueSide& side, const std::uint8_t* luma, const std::uint8_t* chroma,
                             std::uint32_t luma_line_size, std::uint32_t chroma_line_size, std::int64_t timestamp);

// Writer, on the capture thread: the frame data of the slot the next
// publication names (taking it announces the frame through write_sequence,
// as frame_queue_block_write does before its copy), or the one already
// taken and not published. Null for a reader.
std::uint8_t* frame_queue_block_take_slot(FrameQueueSide& side);
// Writer: stamps the taken slot and publishes it; false (and nothing
// published) when no slot was taken.
bool frame_queue_block_publish(FrameQueueSide& side, std::int64_t timestamp);

// The state word; takes and checks the slot pointers the first time it reads Ready.
FrameQueueState frame_queue_block_state(FrameQueueSide& side);
// Zeros (and NV12) for a side with no block.
FrameQueueInfo frame_queue_block_info(const FrameQueueSide& side);
// The newest published frame's number alone, for a frame thread that checks
// it every round; 0 for a side with no block.
std::uint32_t frame_queue_block_published_sequence(const FrameQueueSide& side);
bool frame_queue_block_read(FrameQueueSide& side, const FrameScaler& scaler, std::uint8_t* destination,
                            std::size_t destination_size, std::int64_t* timestamp,
                            FrameQueueReadFailure* failure = nullptr);

// The writer's close: no frame comes through this block any more.
void frame_queue_block_mark_stopped(FrameQueueSide& side);
