#include "frame_queue/frame_queue_block.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>

#include "frame_queue/shared_words.h"

static_assert(std::endian::native == std::endian::little,
              "the block's integers are little-endian and are stored as native words");

// The two functions that touch frame bytes a writer may be overwriting at the
// same moment keep their own names in every stack (see the thread-sanitizer
// suppressions of the stress test).
#if defined(_MSC_VER)
#define ZAV_NOINLINE __declspec(noinline)
#else
#define ZAV_NOINLINE __attribute__((noinline))
#endif

namespace {

constexpr std::uint32_t header_size = sizeof(FrameQueueHeader);
constexpr std::uint32_t slot_count = 3;

// A read that the writer overtook is converted again from the newest frame,
// once: a writer that overtakes two conversions in a row publishes faster
// than the reader converts, and more attempts would only cut the reader's
// own rate (the reader shows its last good frame instead).
constexpr int conversion_attempts = 2;

// Every header word goes through shared_load and shared_store:
// published_sequence, state and write_sequence are the publication protocol,
// and the other fields may be changed under a reader by any process that
// opened the block writable, so each is loaded exactly once and used from
// the local copy.
// 32-bit apps load the module's i686 build: there too the 64-bit interval
// has to be one load, never two halves of two different headers. x86 does
// that without a lock for an aligned 8-byte word, and the header is 8-byte
// aligned at the start of its page-aligned view (attach checks it).
static_assert(std::atomic_ref<std::int64_t>::is_always_lock_free, "the interval is loaded whole, in 32 bits too");
static_assert(alignof(FrameQueueHeader) >= std::atomic_ref<std::int64_t>::required_alignment &&
                  offsetof(FrameQueueHeader, interval) % std::atomic_ref<std::int64_t>::required_alignment == 0,
              "the interval is aligned for a whole load");

FrameQueueHeader& header_of(const FrameQueueSide& side) {
    return *reinterpret_cast<FrameQueueHeader*>(side.base);
}

// Runs on the writer's capture thread. The copy is clamped to the slot's
// frame_size: a line size wider than the frame would otherwise run into the
// next slot, or past the end of the view for slot 2.
ZAV_NOINLINE void frame_queue_copy_into_slot(const FrameQueueSide& side, std::uint32_t slot, const std::uint8_t* luma,
                                             const std::uint8_t* chroma, std::uint32_t luma_line_size,
                                             std::int64_t timestamp) {
    // The writer's own view is writable; the pointers are const only because
    // readers share the record type.
    auto* timestamp_field = const_cast<std::uint8_t*>(side.slot_timestamp[slot]);
    auto* data = const_cast<std::uint8_t*>(side.slot_data[slot]);
    std::memcpy(timestamp_field, &timestamp, sizeof timestamp);

    const std::uint64_t frame_size = side.frame_size;
    std::uint64_t luma_bytes = frame_size;
    std::uint64_t chroma_bytes = 0;
    // Format 1 has always been copied as two planes as well; every other
    // value but NV12 as one block of frame_size bytes.
    if (side.format == FrameQueueFormat::NV12 || static_cast<std::uint32_t>(side.format) == 1) {
        const std::uint64_t plane = std::uint64_t{luma_line_size} * side.height;
        luma_bytes = std::min(plane, frame_size);
        chroma_bytes = std::min(plane / 2, frame_size - luma_bytes);
    }
    if (luma_bytes != 0) {
        std::memcpy(data, luma, static_cast<std::size_t>(luma_bytes));
    }
    if (chroma_bytes != 0) {
        std::memcpy(data + luma_bytes, chroma, static_cast<std::size_t>(chroma_bytes));
    }
}

// Runs on the reader's thread, straight out of the shared slot. What it reads
// may be overwritten meanwhile; the caller finds that out afterwards from
// write_sequence and throws the result away. That covers the time stamp as
// well, which a 32-bit reader loads in two halves: the writer announces the
// slot's reuse before it stores a new stamp there.
ZAV_NOINLINE std::int64_t frame_queue_convert_slot(const FrameQueueSide& side, std::uint32_t slot,
                                                   const FrameScaler& scaler, std::uint8_t* destination) {
    std::int64_t timestamp = 0;
    std::memcpy(&timestamp, side.slot_timestamp[slot], sizeof timestamp);
    frame_scaler_scale(scaler, destination, side.slot_data[slot]);
    return timestamp;
}

// Takes the slot pointers once the block is Ready. The header may come from
// any process of the session, so the slots are only used if all three lie
// where the layout puts them for frame_size, inside the view. A header that
// says otherwise is not latched: the slots are taken once it is sane, so a
// writer that fixes its header is read again, and never through pointers
// its broken header gave (slot offsets of 0 made header bytes the picture).
void take_slots(FrameQueueSide& side) {
    const FrameQueueHeader& header = header_of(side);
    const std::uint32_t frame_size = shared_load(header.frame_size);
    FrameQueueLayout layout{};
    if (!frame_queue_layout(frame_size, layout) || layout.block_size > side.view_size) {
        return;
    }
    for (std::uint32_t i = 0; i < slot_count; ++i) {
        if (shared_load(header.slot_offset[i]) != layout.slot_offset[i]) {
            return;
        }
    }
    for (std::uint32_t i = 0; i < slot_count; ++i) {
        side.slot_timestamp[i] = side.base + layout.slot_offset[i];
        side.slot_data[i] = side.base + layout.slot_offset[i] + frame_queue_slot_header_size;
    }
    side.frame_size = frame_size;
    side.slots_ready = true;
}

// The frame the header describes now must be NV12 of an even, positive size
// that fits in the frame_size checked with the slots, and the scaler must
// read exactly that size: the scaler trusts its source size.
bool frame_is_convertible(const FrameQueueSide& side, const FrameScaler& scaler) {
    const FrameQueueHeader& header = header_of(side);
    const std::uint32_t width = shared_load(header.width);
    const std::uint32_t height = shared_load(header.height);
    constexpr std::uint32_t int32_max = std::numeric_limits<std::int32_t>::max();
    if (width == 0 || height == 0 || width % 2 != 0 || height % 2 != 0 || width > int32_max || height > int32_max) {
        return false;
    }
    if (std::uint64_t{width} * height * 3 / 2 > side.frame_size) {
        return false;
    }
    return scaler.source_width == static_cast<std::int32_t>(width) &&
           scaler.source_height == static_cast<std::int32_t>(height);
}

bool target_fits(const FrameScaler& scaler, std::size_t destination_size) {
    // The scaler writes nothing for a size that is no NV12 frame, or a
    // stride its rows do not fit; a read must not then report a frame it
    // never wrote.
    const std::uint64_t size = frame_scaler_target_size(scaler);
    return frame_scaler_can_scale(scaler) && size != 0 && size <= destination_size;
}

}  // namespace

bool frame_queue_layout(std::uint32_t frame_size, FrameQueueLayout& layout) {
    // The same formulas in 64 bits first: in 32 bits they are exact only
    // while the block stays below 4 GiB.
    constexpr std::uint64_t align = ~std::uint64_t{31};
    const std::uint64_t b = frame_size;
    const std::uint64_t second = (b + 159) & align;
    const std::uint64_t third = (b + second + 63) & align;
    const std::uint64_t block_size = (b + third + 63) & align;
    if (block_size > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    layout.slot_offset[0] = header_size;
    layout.slot_offset[1] = (frame_size + 159) & ~31u;
    layout.slot_offset[2] = (frame_size + layout.slot_offset[1] + 63) & ~31u;
    layout.block_size = (frame_size + layout.slot_offset[2] + 63) & ~31u;
    return true;
}

void frame_queue_block_create(FrameQueueSide& side, std::uint8_t* block, const FrameQueueLayout& layout,
                              std::uint32_t width, std::uint32_t height, std::int64_t interval, FrameQueueFormat format,
                              std::uint32_t frame_size) {
    auto& header = *reinterpret_cast<FrameQueueHeader*>(block);
    // Bytes 0-63 in the order of their 16-byte blocks. A reader that opened
    // early may see any part of this; it takes nothing from the header until
    // the first frame is published, after a fence, in frame_queue_block_write.
    shared_store(header.write_sequence, 0u);
    shared_store(header.published_sequence, 0u);
    shared_store(header.state, static_cast<std::uint32_t>(FrameQueueState::Starting));
    shared_store(header.slot_offset[0], layout.slot_offset[0]);
    shared_store(header.slot_offset[1], layout.slot_offset[1]);
    shared_store(header.slot_offset[2], layout.slot_offset[2]);
    shared_store(header.reserved0, 0u);
    shared_store(header.width, width);
    shared_store(header.height, height);
    shared_store(header.reserved1, 0u);
    shared_store(header.interval, interval);
    shared_store(header.format, static_cast<std::uint32_t>(format));
    shared_store(header.frame_size, frame_size);
    std::memset(header.reserved2, 0, sizeof header.reserved2);
    std::memset(header.reserved3, 0, sizeof header.reserved3);
    // Bytes 80-95 are left as the fresh mapping has them: zero.

    side = FrameQueueSide{};
    side.base = block;
    side.view_size = layout.block_size;
    side.owner = true;
    for (std::uint32_t i = 0; i < slot_count; ++i) {
        side.slot_timestamp[i] = block + layout.slot_offset[i];
        side.slot_data[i] = block + layout.slot_offset[i] + frame_queue_slot_header_size;
    }
    side.slots_ready = true;
    side.height = height;
    side.format = format;
    side.frame_size = frame_size;
}

bool frame_queue_block_attach(FrameQueueSide& side, const std::uint8_t* view, std::size_t view_size) {
    if (view == nullptr || view_size < header_size ||
        reinterpret_cast<std::uintptr_t>(view) % alignof(FrameQueueHeader) != 0) {
        return false;
    }
    side = FrameQueueSide{};
    // Never written through: owner stays false.
    side.base = const_cast<std::uint8_t*>(view);
    side.view_size = view_size;
    return true;
}

void frame_queue_block_write(FrameQueueSide& side, const std::uint8_t* luma, const std::uint8_t* chroma,
                             std::uint32_t luma_line_size, std::uint32_t chroma_line_size, std::int64_t timestamp) {
    (void)chroma_line_size;  // chroma rows are as long as luma rows
    if (!side.owner) {
        return;
    }
    FrameQueueHeader& header = header_of(side);
    const std::uint32_t sequence = frame_queue_next_sequence(shared_load(header.write_sequence));
    shared_store(header.write_sequence, sequence);
    // A reader tells a reused slot by write_sequence: it has to be visible
    // before the first byte of this frame can be.
    std::atomic_thread_fence(std::memory_order_release);
    frame_queue_copy_into_slot(side, sequence % slot_count, luma, chroma, luma_line_size, timestamp);
    // Every byte of the frame before the sequence that names it.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    shared_store(header.published_sequence, sequence, std::memory_order_release);
    shared_store(header.state, static_cast<std::uint32_t>(FrameQueueState::Ready), std::memory_order_release);
}

std::uint8_t* frame_queue_block_take_slot(FrameQueueSide& side) {
    if (!side.owner) {
        return nullptr;
    }
    FrameQueueHeader& header = header_of(side);
    std::uint32_t sequence = shared_load(header.write_sequence);
    // A slot taken again keeps its number: write_sequence never goes back,
    // so a reader still converting what the slot held before sees it
    // overtaken, and the frames that are published stay consecutive.
    if (!side.slot_taken) {
        sequence = frame_queue_next_sequence(sequence);
        shared_store(header.write_sequence, sequence);
        std::atomic_thread_fence(std::memory_order_release);
        side.slot_taken = true;
    }
    // The writer's own view is writable; see frame_queue_copy_into_slot.
    return const_cast<std::uint8_t*>(side.slot_data[sequence % slot_count]);
}

bool frame_queue_block_publish(FrameQueueSide& side, std::int64_t timestamp) {
    if (!side.owner || !side.slot_taken) {
        return false;
    }
    FrameQueueHeader& header = header_of(side);
    const std::uint32_t sequence = shared_load(header.write_sequence);
    std::memcpy(const_cast<std::uint8_t*>(side.slot_timestamp[sequence % slot_count]), &timestamp, sizeof timestamp);
    // Every byte of the frame before the sequence that names it.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    shared_store(header.published_sequence, sequence, std::memory_order_release);
    shared_store(header.state, static_cast<std::uint32_t>(FrameQueueState::Ready), std::memory_order_release);
    side.slot_taken = false;
    return true;
}

FrameQueueState frame_queue_block_state(FrameQueueSide& side) {
    if (side.base == nullptr) {
        return FrameQueueState::Unavailable;
    }
    const std::uint32_t state = shared_load(header_of(side).state, std::memory_order_acquire);
    if (state > static_cast<std::uint32_t>(FrameQueueState::Stopped)) {
        // No writer of this queue stores such a value; callers get the four
        // states they know, and a block that says nothing usable is as good
        // as none.
        return FrameQueueState::Unavailable;
    }
    if (state == static_cast<std::uint32_t>(FrameQueueState::Ready) && !side.slots_ready) {
        take_slots(side);
    }
    return static_cast<FrameQueueState>(state);
}

FrameQueueInfo frame_queue_block_info(const FrameQueueSide& side) {
    FrameQueueInfo info;
    if (side.base == nullptr) {
        return info;
    }
    const FrameQueueHeader& header = header_of(side);
    const std::uint32_t width = shared_load(header.width);
    const std::uint32_t height = shared_load(header.height);
    const std::uint32_t frame_size = shared_load(header.frame_size);
    info.width = static_cast<std::int32_t>(width);
    info.height = static_cast<std::int32_t>(height);
    info.interval = shared_load(header.interval);
    info.format = static_cast<FrameQueueFormat>(shared_load(header.format));
    info.sequence = shared_load(header.published_sequence, std::memory_order_acquire);

    // Each word is loaded once; a header that another process changes while
    // it is read can only look insane, never make a read step outside.
    constexpr std::uint32_t int32_max = std::numeric_limits<std::int32_t>::max();
    FrameQueueLayout layout{};
    const bool size_fits = width >= 2 && height >= 2 && width % 2 == 0 && height % 2 == 0 && width <= int32_max &&
                           height <= int32_max && std::uint64_t{width} * height * 3 / 2 <= frame_size;
    bool slots_as_laid_out = frame_queue_layout(frame_size, layout) && layout.block_size <= side.view_size;
    for (std::uint32_t i = 0; i < slot_count && slots_as_laid_out; ++i) {
        slots_as_laid_out = shared_load(header.slot_offset[i]) == layout.slot_offset[i];
    }
    info.valid = info.format == FrameQueueFormat::NV12 && size_fits && slots_as_laid_out &&
                 info.interval >= frame_queue_min_interval && info.interval <= frame_queue_max_interval;
    return info;
}

std::uint32_t frame_queue_block_published_sequence(const FrameQueueSide& side) {
    return side.base == nullptr ? 0 : shared_load(header_of(side).published_sequence, std::memory_order_acquire);
}

// Runs on the reader's frame thread. Every check happens before the
// destination is touched, so a refused read leaves it as it was.
bool frame_queue_block_read(FrameQueueSide& side, const FrameScaler& scaler, std::uint8_t* destination,
                            std::size_t destination_size, std::int64_t* timestamp, FrameQueueReadFailure* failure) {
    FrameQueueReadFailure ignored;
    FrameQueueReadFailure& why = failure != nullptr ? *failure : ignored;
    why = FrameQueueReadFailure::Refused;
    if (!side.slots_ready || destination == nullptr) {
        return false;
    }
    const FrameQueueHeader& header = header_of(side);
    // The sequence first: the slot it names is read only after this load.
    std::uint32_t sequence = shared_load(header.published_sequence, std::memory_order_acquire);
    if (shared_load(header.format) != static_cast<std::uint32_t>(FrameQueueFormat::NV12)) {
        return false;
    }
    if (shared_load(header.state) == static_cast<std::uint32_t>(FrameQueueState::Stopped)) {
        return false;
    }
    const FrameScaler checked = scaler;
    if (!frame_is_convertible(side, checked) || !target_fits(checked, destination_size)) {
        return false;
    }
    if (sequence == side.last_sequence) {
        if (++side.repeat_count == 10) {
            why = FrameQueueReadFailure::Repeated;
            return false;
        }
    } else {
        side.repeat_count = 0;
        side.last_sequence = sequence;
    }

    // With three slots the writer reuses this one when it starts frame
    // sequence + 3; it stores write_sequence before the first byte of that
    // frame. Seeing the slot still kept after the conversion means no byte
    // converted came from a newer frame. Otherwise the newest frame, which
    // is complete by then, is converted again.
    for (int attempt = 0; attempt < conversion_attempts; ++attempt) {
        const std::int64_t stamp = frame_queue_convert_slot(side, sequence % slot_count, checked, destination);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (frame_queue_slot_kept(sequence, shared_load(header.write_sequence))) {
            if (timestamp != nullptr) {
                *timestamp = stamp;
            }
            why = FrameQueueReadFailure::None;
            return true;
        }
        sequence = shared_load(header.published_sequence, std::memory_order_acquire);
        side.repeat_count = 0;
        side.last_sequence = sequence;
    }
    // The destination holds a conversion that the writer overtook.
    why = FrameQueueReadFailure::Overtaken;
    return false;
}

void frame_queue_block_mark_stopped(FrameQueueSide& side) {
    if (side.owner) {
        // No fence: nothing else is published with it.
        shared_store(header_of(side).state, static_cast<std::uint32_t>(FrameQueueState::Stopped),
                     std::memory_order_release);
    }
}
