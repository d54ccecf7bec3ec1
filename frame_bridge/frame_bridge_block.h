// The bridge that carries the forwarder's frames to a camera source in
// another session (the Windows camera pipeline runs sources in session 0,
// where the forwarder's session-local queue cannot be named). The source
// creates the bridge, the forwarder writes each frame into it as well as
// into its queue. The block: a 64-byte bridge header, then one frame queue
// block (the queue's own layout and publication) with room for frames up to
// 3840 x 2160. The layout of the block over memory is portable, so it is
// tested natively too; see docs/media-foundation.md for the whole design.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame_queue/frame_queue_block.h"

struct FrameBridgeHeader {
    std::uint32_t magic;              // 0: frame_bridge_magic
    std::uint32_t version;            // 4: 1
    std::uint32_t queue_offset;       // 8: where the queue block starts (64)
    std::uint32_t queue_capacity;     // 12: bytes the queue block may take
    std::uint32_t reader_beat;        // 16: the source adds 1 each tick it reads
    std::uint32_t writer_generation;  // 20: odd while a writer lays out the queue block
    std::uint8_t reserved[40];        // 24
};
static_assert(sizeof(FrameBridgeHeader) == 64, "the bridge header is 64 bytes");

inline constexpr std::uint32_t frame_bridge_magic = 0x4256415A;  // "ZAVB"
inline constexpr std::uint32_t frame_bridge_version = 1;
inline constexpr std::uint32_t frame_bridge_queue_offset = 64;
// The largest frame the bridge carries: 2160p NV12. A forwarder of larger
// frames does not bridge them.
inline constexpr std::uint32_t frame_bridge_max_frame_size = 3840u * 2160u * 3u / 2u;

// Bytes of a bridge section.
std::uint32_t frame_bridge_section_size();

// Creator (the source): writes the bridge header into a fresh, zero-filled
// section of frame_bridge_section_size() bytes.
void frame_bridge_block_init(std::uint8_t* base);

// Whether a view of `view_size` bytes holds a bridge whose queue block lies
// inside the view.
bool frame_bridge_block_valid(const std::uint8_t* base, std::size_t view_size);

// The forwarder's side of one bridge.
struct FrameBridgeWriterSide {
    std::uint8_t* base = nullptr;
    FrameQueueSide queue;
    std::uint32_t frame_size = 0;
    std::uint32_t width = 0;
};

// Lays out the queue block for NV12 frames of width x height (each new
// writer lays it out anew, under an odd generation) and makes `side` its
// writer. False when the view is no bridge or the frames do not fit.
bool frame_bridge_writer_begin(FrameBridgeWriterSide& side, std::uint8_t* base, std::size_t view_size,
                               std::uint32_t width, std::uint32_t height, std::int64_t interval);
// One NV12 frame of the size begun with (frame_size bytes, packed).
void frame_bridge_writer_write(FrameBridgeWriterSide& side, const std::uint8_t* frame, std::int64_t timestamp);
// The writer's close: Stopped, as a queue's.
void frame_bridge_writer_end(FrameBridgeWriterSide& side);
// The source's beat, read by the writer to tell a bridge nobody reads.
std::uint32_t frame_bridge_reader_beat(const std::uint8_t* base);

// The source's side: a queue reader over the bridge's queue block, attached
// again whenever a new writer has laid it out.
struct FrameBridgeReaderSide {
    std::uint8_t* base = nullptr;  // the creator's read-write view
    std::size_t view_size = 0;
    std::uint32_t generation = 0;
    bool attached = false;
    FrameQueueSide queue;
};

void frame_bridge_reader_init(FrameBridgeReaderSide& side, std::uint8_t* base, std::size_t view_size);
// Beats once and gives the queue block's state: Unavailable for a bridge no
// writer has laid out, or one being laid out.
FrameQueueState frame_bridge_reader_state(FrameBridgeReaderSide& side);
