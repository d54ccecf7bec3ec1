/*
 * Keeps the layout of the shared block and the handshake by which a writer and a reader in
 * different processes agree on it. The creator stamps the header, a writer lays out the queue
 * block behind it, and the reader attaches once the writer's generation is even. After that, two
 * header counters carry the news: the beat tells the writer that somebody reads, the generation
 * tells the reader that the queue was laid out anew. Frames themselves pass through the frame
 * queue's own functions.
 */
#include "frame_bridge/frame_bridge_block.h"

#include <atomic>
#include <cstring>

namespace {

// Both processes touch these counters while the other runs, so they are reached atomically. The
// offset must keep 4-byte alignment, as 16 and 20 do.
std::atomic_ref<std::uint32_t> word(std::uint8_t* base, std::size_t offset) {
    return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(base + offset));
}

FrameBridgeHeader header_of(const std::uint8_t* base) {
    FrameBridgeHeader header;
    std::memcpy(&header, base, sizeof header);
    return header;
}

}  // namespace

std::uint32_t frame_bridge_section_size() {
    FrameQueueLayout layout{};
    frame_queue_layout(frame_bridge_max_frame_size, layout);
    return frame_bridge_queue_offset + layout.block_size;
}

void frame_bridge_block_init(std::uint8_t* base) {
    FrameBridgeHeader header{};
    header.magic = frame_bridge_magic;
    header.version = frame_bridge_version;
    header.queue_offset = frame_bridge_queue_offset;
    header.queue_capacity = frame_bridge_section_size() - frame_bridge_queue_offset;
    std::memcpy(base, &header, sizeof header);
}

// The sum is taken in 64 bits: a capacity of 4294967295 plus 64 would wrap to 63 in 32 bits and
// seem to fit.
bool frame_bridge_block_valid(const std::uint8_t* base, std::size_t view_size) {
    if (base == nullptr || view_size < sizeof(FrameBridgeHeader)) return false;
    const FrameBridgeHeader header = header_of(base);
    return header.magic == frame_bridge_magic && header.version == frame_bridge_version &&
           header.queue_offset == frame_bridge_queue_offset &&
           std::uint64_t{header.queue_offset} + header.queue_capacity <= view_size &&
           header.queue_capacity >= sizeof(FrameQueueHeader);
}

bool frame_bridge_writer_begin(FrameBridgeWriterSide& side, std::uint8_t* base, std::size_t view_size,
                               std::uint32_t width, std::uint32_t height, std::int64_t interval) {
    // Emptied first, so that after a failed begin the null base makes write and end do nothing.
    side = {};
    if (!frame_bridge_block_valid(base, view_size) || width == 0 || height == 0 || width % 2 != 0 || height % 2 != 0) {
        return false;
    }
    const std::uint64_t frame_size = std::uint64_t{width} * height * 3 / 2;
    FrameQueueLayout layout{};
    const FrameBridgeHeader header = header_of(base);
    // The size limit is tested before the casts to 32 bits. 3840 x 2160 gives 12441600 bytes,
    // exactly the limit, and passes; 4096 x 2160 gives 13271040 and is refused.
    if (frame_size > frame_bridge_max_frame_size ||
        !frame_queue_layout(static_cast<std::uint32_t>(frame_size), layout) ||
        layout.block_size > header.queue_capacity) {
        return false;
    }
    // Odd while the queue header is written: a reader attaches only to an
    // even generation that it has not attached to yet.
    std::atomic_ref<std::uint32_t> generation = word(base, offsetof(FrameBridgeHeader, writer_generation));
    std::uint32_t now = generation.load();
    // A fresh section goes 0, 1, 2. One left at 1 is taken as 2, so this writer stores 3 and then
    // 4, a number no reader has attached to.
    if (now % 2 != 0) ++now;  // a writer that died half-way
    generation.store(now + 1);
    std::uint8_t* block = base + frame_bridge_queue_offset;
    // The queue block as a new one is: zero header, then the writer's header.
    std::memset(block, 0, sizeof(FrameQueueHeader));
    frame_queue_block_create(side.queue, block, layout, width, height, interval, FrameQueueFormat::NV12,
                             static_cast<std::uint32_t>(frame_size));
    generation.store(now + 2);
    side.base = base;
    side.frame_size = static_cast<std::uint32_t>(frame_size);
    side.width = width;
    return true;
}

void frame_bridge_writer_write(FrameBridgeWriterSide& side, const std::uint8_t* frame, std::int64_t timestamp) {
    if (side.base == nullptr || frame == nullptr) return;
    // Two thirds of a packed NV12 frame are luma: 320 x 240 has 115200 bytes, so chroma starts at
    // 76800. Both planes have rows of width bytes.
    const std::size_t luma = side.frame_size / 3 * 2;
    frame_queue_block_write(side.queue, frame, frame + luma, side.width, side.width, timestamp);
}

void frame_bridge_writer_end(FrameBridgeWriterSide& side) {
    if (side.base != nullptr) frame_queue_block_mark_stopped(side.queue);
    side = {};
}

std::uint32_t frame_bridge_reader_beat(const std::uint8_t* base) {
    return word(const_cast<std::uint8_t*>(base), offsetof(FrameBridgeHeader, reader_beat)).load();
}

void frame_bridge_reader_init(FrameBridgeReaderSide& side, std::uint8_t* base, std::size_t view_size) {
    side = {};
    side.base = base;
    side.view_size = view_size;
}

FrameQueueState frame_bridge_reader_state(FrameBridgeReaderSide& side) {
    if (!frame_bridge_block_valid(side.base, side.view_size)) return FrameQueueState::Unavailable;
    // Beats before looking at the generation, so the source counts as alive even while no queue is
    // ready.
    word(side.base, offsetof(FrameBridgeHeader, reader_beat)).fetch_add(1);
    const std::uint32_t generation = word(side.base, offsetof(FrameBridgeHeader, writer_generation)).load();
    if (generation == 0 || generation % 2 != 0) {
        side.attached = false;
        return FrameQueueState::Unavailable;
    }
    if (!side.attached || generation != side.generation) {
        // A new writer: its block from the start, as a new queue handle.
        side.queue = {};
        const FrameBridgeHeader header = header_of(side.base);
        side.attached = frame_queue_block_attach(side.queue, side.base + header.queue_offset, header.queue_capacity);
        side.generation = generation;
        if (!side.attached) return FrameQueueState::Unavailable;
    }
    return frame_queue_block_state(side.queue);
}
