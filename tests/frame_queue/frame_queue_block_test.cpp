// The frame queue's block over ordinary memory: the layout to the byte (read
// back from the raw bytes, never through the queue's own accessors), the
// publication of frames, the reader's rules and its defence against headers
// that point outside the block. Blocks are heap buffers of exactly the view's
// size, so under AddressSanitizer any read past the view fails the test.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "frame_queue/frame_queue.h"
#include "frame_queue/frame_queue_block.h"

namespace {

// Puts the value together byte by byte, lowest first, so neither the alignment of the offset nor
// the byte order of the machine matters. The offset must leave four bytes in the buffer.
std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 |
           std::uint32_t{bytes[offset + 2]} << 16 | std::uint32_t{bytes[offset + 3]} << 24;
}

// The halves are joined as unsigned and made signed only at the end, so a low half with its top
// bit set does not spill into the high half.
std::int64_t le64(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return static_cast<std::int64_t>(std::uint64_t{le32(bytes, offset)} | std::uint64_t{le32(bytes, offset + 4)} << 32);
}

// Changes the block without the queue's knowledge, as another process could. The lowest byte goes
// first: 0x12345678 is stored as 78 56 34 12.
void put32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// A count of 0 gives true, so callers must pass the length they mean to check.
bool all_equal(const std::uint8_t* bytes, std::size_t count, std::uint8_t value) {
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] != value) {
            return false;
        }
    }
    return true;
}

// Header offsets, written out here rather than taken from the header struct.
constexpr std::size_t at_write_sequence = 0;
constexpr std::size_t at_published_sequence = 4;
// Reads 1 once the block is created and 2 from the first published frame on.
constexpr std::size_t at_state = 8;
// The first of three 32-bit offsets, at 12, 16 and 20, one for each slot. They count from the
// start of the block to the slot's header, not to its frame data.
constexpr std::size_t at_slot_offset = 12;
constexpr std::size_t at_width = 28;
constexpr std::size_t at_height = 32;
// 64 bits wide, so bytes 40 to 47, in units of 100 ns: 333333 is about 33.3 ms.
constexpr std::size_t at_interval = 40;
constexpr std::size_t at_format = 48;
// The bytes of frame data in one slot, without the slot's 32-byte header.
constexpr std::size_t at_frame_size = 52;

// A writer's block of exactly block_size bytes (plus `guard` bytes after it,
// outside the view, for tests that watch for writes past the end).
struct TestBlock {
    std::uint32_t width;
    std::uint32_t height;
    FrameQueueLayout layout{};
    std::vector<std::uint8_t> bytes;
    FrameQueueSide writer;

    // Gives create a block already filled with `fill`, so a test can tell the bytes it writes from
    // those it leaves. The layout passed on knows nothing of the guard bytes. For 8 x 8 the frame
    // size is 96 and the block 480 bytes.
    TestBlock(std::uint32_t w, std::uint32_t h, std::uint8_t fill = 0, std::size_t guard = 0,
              FrameQueueFormat format = FrameQueueFormat::NV12)
        : width(w), height(h) {
        const std::uint32_t frame_size = w * h * 3 / 2;
        EXPECT_TRUE(frame_queue_layout(frame_size, layout));
        bytes.assign(layout.block_size + guard, fill);
        frame_queue_block_create(writer, bytes.data(), layout, w, h, 333333, format, frame_size);
    }

    std::size_t frame_bytes() const { return std::size_t{width} * height * 3 / 2; }

    // Writes a frame whose luma bytes are `value` and chroma bytes value + 1,
    // from two separate planes, with the timestamp `value`.
    void write(std::uint8_t value) {
        // Two vectors, so the planes don't follow each other in memory: a copy that ran on from
        // the luma to find the chroma would bring the wrong bytes.
        const std::vector<std::uint8_t> luma(std::size_t{width} * height, value);
        const std::vector<std::uint8_t> chroma(std::size_t{width} * height / 2, static_cast<std::uint8_t>(value + 1));
        frame_queue_block_write(writer, luma.data(), chroma.data(), width, width, value);
    }

    // A view_size of 0 stands for the whole block without the guard bytes. Each call gives a fresh
    // side that has taken no slots yet: that happens when frame_queue_block_state finds the block
    // Ready, which is why tests ask for the state before they read.
    FrameQueueSide reader(std::size_t view_size = 0) {
        FrameQueueSide side;
        EXPECT_TRUE(frame_queue_block_attach(side, bytes.data(), view_size == 0 ? layout.block_size : view_size));
        return side;
    }
};

// Source and target are the same size and format, so a frame read through this scaler can be
// compared directly with the bytes that were written.
FrameScaler nv12_scaler(std::int32_t width, std::int32_t height) {
    FrameScaler scaler;
    frame_scaler_init(scaler, ScalerTargetFormat::NV12, width, height, width, height);
    return scaler;
}

// The smallest instance is listed because its digits, 2147483648, do not fit a positive 32-bit
// integer; a conversion that negated the number first would overflow.
TEST(FrameQueueName, IsBaseNameUnderscoreAndDecimalInstance) {
    const struct {
        std::int32_t instance;
        const wchar_t* name;
    } cases[] = {
        {0, L"ZAVVirtualCamVideo_0"},
        {1, L"ZAVVirtualCamVideo_1"},
        {100, L"ZAVVirtualCamVideo_100"},
        {-7, L"ZAVVirtualCamVideo_-7"},
        {INT32_MAX, L"ZAVVirtualCamVideo_2147483647"},
        {INT32_MIN, L"ZAVVirtualCamVideo_-2147483648"},
    };
    for (const auto& c : cases) {
        wchar_t name[64];
        // With no zero left in the buffer, the name ends in the right place only if the function
        // writes the terminator itself.
        std::wmemset(name, L'#', 64);
        frame_queue_mapping_name(c.instance, name);
        EXPECT_EQ(std::wstring(name), std::wstring(c.name)) << "instance " << c.instance;
    }
}

// A slot takes its 32-byte header plus the frame, rounded up to a multiple of 32, and the first
// starts at 96. For a frame of 96 bytes that is 128 a slot, giving 224, 352 and a block of 480.
// For 1 byte, 33 rounds up to 64, giving 160, 224 and 288.
TEST(FrameQueueLayout, SlotOffsetsAndBlockSizeFollowFrameSize) {
    const struct {
        std::uint32_t frame_size;
        std::uint32_t slot1, slot2, block;
    } cases[] = {
        {96, 224, 352, 480},  // 8 x 8 NV12
        {0, 128, 160, 192},
        {1, 160, 224, 288},                    // every slot still starts on a 32-byte boundary
        {3110400, 3110528, 6220960, 9331392},  // 1920 x 1080 NV12
        {1u << 30, (1u << 30) + 128, (1u << 31) + 160, 3 * (1u << 30) + 192},
        {1431655680, 1431655808, 2863311520, 4294967232},  // the largest block below 4 GiB
    };
    for (const auto& c : cases) {
        FrameQueueLayout layout{};
        ASSERT_TRUE(frame_queue_layout(c.frame_size, layout)) << c.frame_size;
        EXPECT_EQ(layout.slot_offset[0], 96u) << c.frame_size;
        EXPECT_EQ(layout.slot_offset[1], c.slot1) << c.frame_size;
        EXPECT_EQ(layout.slot_offset[2], c.slot2) << c.frame_size;
        EXPECT_EQ(layout.block_size, c.block) << c.frame_size;
    }
}

TEST(FrameQueueLayout, RefusesBlocksThatWouldReach4GiB) {
    // In 32 bits these would wrap round to a block far smaller than its slots.
    for (std::uint32_t frame_size : {1431655681u, 0x80000000u, 0xFFFFFFFFu}) {
        FrameQueueLayout layout{};
        EXPECT_FALSE(frame_queue_layout(frame_size, layout)) << frame_size;
    }
}

TEST(FrameQueueBlock, CreateWritesTheHeaderToTheByte) {
    // The buffer stands for a fresh mapping but is filled with 0xEE, to show
    // which bytes create writes and which it leaves alone.
    TestBlock block(8, 8, 0xEE);
    const auto& b = block.bytes;
    EXPECT_EQ(le32(b, at_write_sequence), 0u);
    EXPECT_EQ(le32(b, at_published_sequence), 0u);
    EXPECT_EQ(le32(b, at_state), 1u);
    EXPECT_EQ(le32(b, at_slot_offset), 96u);
    EXPECT_EQ(le32(b, at_slot_offset + 4), 224u);
    EXPECT_EQ(le32(b, at_slot_offset + 8), 352u);
    // The word between the last slot offset and the width, written as 0 like the one at 36, which
    // keeps the 64-bit interval on an 8-byte boundary.
    EXPECT_EQ(le32(b, 24), 0u);
    EXPECT_EQ(le32(b, at_width), 8u);
    EXPECT_EQ(le32(b, at_height), 8u);
    EXPECT_EQ(le32(b, 36), 0u);
    EXPECT_EQ(le64(b, at_interval), 333333);
    EXPECT_EQ(le32(b, at_format), 0u);
    EXPECT_EQ(le32(b, at_frame_size), 96u);
    EXPECT_TRUE(all_equal(b.data() + 56, 24, 0)) << "bytes 56-79 are zeroed";
    EXPECT_TRUE(all_equal(b.data() + 80, 16, 0xEE)) << "bytes 80-95 are never written";
    EXPECT_TRUE(all_equal(b.data() + 96, b.size() - 96, 0xEE)) << "create touches no slot";
}

// Frame numbers start at 1, so the first frame goes to slot 1 and slot 0 stays empty until frame
// 3. Slot 1 starts at 224 and its data 32 bytes later at 256: 64 bytes of luma, then 32 of chroma
// from 320.
TEST(FrameQueueBlock, FrameNLandsInSlotNModThree) {
    TestBlock block(8, 8);
    const auto& b = block.bytes;
    block.write(0x10);
    EXPECT_EQ(le32(b, at_write_sequence), 1u);
    EXPECT_EQ(le32(b, at_published_sequence), 1u);
    EXPECT_EQ(le32(b, at_state), 2u);
    EXPECT_EQ(le64(b, 224), 0x10) << "slot 1 timestamp";
    EXPECT_TRUE(all_equal(b.data() + 256, 64, 0x10)) << "luma at slot 1 data offset 256";
    EXPECT_TRUE(all_equal(b.data() + 320, 32, 0x11)) << "chroma right after the luma";
    EXPECT_TRUE(all_equal(b.data() + 96, 128, 0)) << "slot 0 untouched";
    EXPECT_TRUE(all_equal(b.data() + 232, 24, 0)) << "slot header's reserved bytes never written";
    EXPECT_TRUE(all_equal(b.data() + 352, 128, 0)) << "slot 2 untouched";

    // Frames 2 to 5. Frames 4 and 5 go over frames 1 and 2, so the slots end up holding the last
    // three.
    for (std::uint8_t value : {0x20, 0x30, 0x40, 0x50}) {
        block.write(value);
    }
    EXPECT_EQ(le32(b, at_write_sequence), 5u);
    EXPECT_EQ(le32(b, at_published_sequence), 5u);
    const struct {
        std::size_t slot_offset;
        std::uint8_t value;  // frames 3, 4, 5 in slots 0, 1, 2
    } slots[] = {{96, 0x30}, {224, 0x40}, {352, 0x50}};
    for (const auto& s : slots) {
        EXPECT_EQ(le64(b, s.slot_offset), s.value) << "slot at " << s.slot_offset;
        EXPECT_TRUE(all_equal(b.data() + s.slot_offset + 32, 64, s.value)) << "slot at " << s.slot_offset;
        EXPECT_TRUE(all_equal(b.data() + s.slot_offset + 96, 32, s.value + 1)) << "slot at " << s.slot_offset;
    }
}

// Near the top of the frame numbers, for our writer (which turns at a
// multiple of 6) and for a writer that only follows the block layout (which
// wraps at 2^32): a read is kept only while its slot has not been written
// again, and our writer's frames take the slots and the two publication
// events in turn across the top as everywhere else.
TEST(FrameQueueBlock, SlotsAndEventsStayInTurnAcrossTheTopOfTheFrameNumbers) {
    // The two writers differ in where the numbers turn. With a wrap at 2^32, 0xFFFFFFFF and the 0
    // after it are both multiples of 3, so slot 0 is written twice in a row there and the distance
    // between frame numbers no longer tells which slot was hit.
    const struct {
        const char* writer;
        std::uint32_t (*next)(std::uint32_t);
        std::uint32_t first;  // the first frame a reader reads
    } writers[] = {
        {"ours", frame_queue_next_sequence, frame_queue_last_sequence - 8},
        {"wrapping at 2^32", [](std::uint32_t n) { return n + 1; }, 0xFFFFFFF0u},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.writer);
        std::uint32_t read = w.first;
        // 24 frames are enough to carry both writers from below their top to well past it.
        for (int r = 0; r < 24; ++r, read = w.next(read)) {
            SCOPED_TRACE(testing::Message() << "frame read " << read);
            std::uint32_t written = read;
            bool rewritten = false;
            // Six frames go round the three slots twice. Once the slot has been hit, `rewritten`
            // stays set, since later frames in other slots don't bring the old one back. With
            // frame 4 read, frame 7 is the first to tear it, and 8 and 9 must be refused too.
            for (int step = 1; step <= 6; ++step) {
                written = w.next(written);
                rewritten = rewritten || written % 3 == read % 3;
                if (rewritten) {
                    // Only this direction is demanded. Before the slot is hit nothing is asserted,
                    // so the function is free to give up a frame early but not to keep a torn one.
                    EXPECT_FALSE(frame_queue_slot_kept(read, written)) << "torn by frame " << written;
                }
            }
            EXPECT_TRUE(frame_queue_slot_kept(read, read));
        }
    }
    // Runs through the turn, from 12 frames before the last number up to frame 11. As the last
    // number is a multiple of 6 and 1 follows it, both the remainder by 3, which picks the slot,
    // and the one by 2, which picks the event, go on in step.
    for (std::uint32_t n = frame_queue_last_sequence - 12; n != 12; n = frame_queue_next_sequence(n)) {
        const std::uint32_t next = frame_queue_next_sequence(n);
        EXPECT_EQ(next % 3, (n + 1) % 3) << "after frame " << n;
        EXPECT_NE(next % 2, n % 2) << "after frame " << n;
        EXPECT_NE(next, 0u) << "0 means no frame yet";
    }

    // The writer turns there too.
    TestBlock block(8, 8);
    // The counters are set in the raw bytes, since getting there by writing would take billions of
    // frames.
    put32(block.bytes, at_write_sequence, frame_queue_last_sequence);
    put32(block.bytes, at_published_sequence, frame_queue_last_sequence);
    block.write(0x10);
    EXPECT_EQ(le32(block.bytes, at_write_sequence), 1u);
    EXPECT_EQ(le32(block.bytes, at_published_sequence), 1u);
    EXPECT_EQ(le64(block.bytes, 224), 0x10) << "frame 1 in slot 1";

    // So does a writer that converts straight into the slot it takes.
    TestBlock taken(8, 8);
    put32(taken.bytes, at_write_sequence, frame_queue_last_sequence);
    put32(taken.bytes, at_published_sequence, frame_queue_last_sequence);
    // Taking a slot gives the address of its frame data, past the 32-byte slot header at 224. The
    // frame is counted as published only by the call that follows.
    EXPECT_EQ(frame_queue_block_take_slot(taken.writer), taken.bytes.data() + 256) << "slot 1's frame data";
    EXPECT_TRUE(frame_queue_block_publish(taken.writer, 0x20));
    EXPECT_EQ(le32(taken.bytes, at_write_sequence), 1u);
    EXPECT_EQ(le32(taken.bytes, at_published_sequence), 1u);
}

TEST(FrameQueueBlock, WriteStaysInsideItsSlot) {
    // A luma line size twice the width would copy 128 + 64 bytes into a
    // 96-byte slot: the copy stops at frame_size.
    TestBlock block(8, 8, 0, 64);
    const std::vector<std::uint8_t> luma(16 * 8, 0x61);
    const std::vector<std::uint8_t> chroma(16 * 4, 0x62);
    frame_queue_block_write(block.writer, luma.data(), chroma.data(), 16, 16, 1);  // slot 1
    // All 96 bytes are luma: the limit is reached within the first plane, so nothing of the chroma
    // is copied.
    EXPECT_TRUE(all_equal(block.bytes.data() + 256, 96, 0x61));
    EXPECT_TRUE(all_equal(block.bytes.data() + 352, 128, 0)) << "slot 2 untouched";
    // Slot 2's data runs from 384 to 480, the very end of the block, so one byte too many would
    // land in the 64 guard bytes.
    frame_queue_block_write(block.writer, luma.data(), chroma.data(), 16, 16, 2);  // slot 2, the last
    EXPECT_TRUE(all_equal(block.bytes.data() + 480, 64, 0)) << "nothing past the block";
}

TEST(FrameQueueBlock, OtherFormatsCopyOneBlockOfFrameSize) {
    // Any format value other than NV12 will do. There are no planes then, so the null chroma
    // pointer and the line sizes of 0 must not matter.
    TestBlock block(8, 8, 0, 0, static_cast<FrameQueueFormat>(7));
    std::vector<std::uint8_t> frame(96);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<std::uint8_t>(i);
    }
    frame_queue_block_write(block.writer, frame.data(), nullptr, 0, 0, 5);
    EXPECT_EQ(std::vector<std::uint8_t>(block.bytes.begin() + 256, block.bytes.begin() + 352), frame);
}

TEST(FrameQueueRead, SlotsAreTakenOnlyOnceTheBlockIsReady) {
    TestBlock block(8, 8);
    FrameQueueSide reader = block.reader();
    const FrameScaler scaler = nv12_scaler(8, 8);
    // The 0xAB filling shows that a refused read leaves the caller's buffer alone rather than
    // clearing it or copying part of a frame.
    std::vector<std::uint8_t> frame(96, 0xAB);
    std::int64_t timestamp = -1;

    EXPECT_EQ(frame_queue_block_state(reader), FrameQueueState::Starting);
    EXPECT_FALSE(frame_queue_block_read(reader, scaler, frame.data(), frame.size(), &timestamp));
    EXPECT_TRUE(all_equal(frame.data(), frame.size(), 0xAB));

    block.write(0x30);
    EXPECT_EQ(frame_queue_block_state(reader), FrameQueueState::Ready);
    const FrameQueueInfo info = frame_queue_block_info(reader);
    EXPECT_EQ(info.width, 8);
    EXPECT_EQ(info.height, 8);
    EXPECT_EQ(info.interval, 333333);
    EXPECT_EQ(info.format, FrameQueueFormat::NV12);
    ASSERT_TRUE(frame_queue_block_read(reader, scaler, frame.data(), frame.size(), &timestamp));
    EXPECT_EQ(timestamp, 0x30);
    EXPECT_TRUE(all_equal(frame.data(), 64, 0x30));
    EXPECT_TRUE(all_equal(frame.data() + 64, 32, 0x31));

    frame_queue_block_mark_stopped(block.writer);
    // The last frame still lies whole in its slot at this point; it is the state alone that makes
    // the read below fail.
    EXPECT_EQ(frame_queue_block_state(reader), FrameQueueState::Stopped);
    std::fill(frame.begin(), frame.end(), 0xAB);
    EXPECT_FALSE(frame_queue_block_read(reader, scaler, frame.data(), frame.size(), &timestamp));
    EXPECT_TRUE(all_equal(frame.data(), frame.size(), 0xAB));
}

// Without a new frame a reader may take the same one ten times. The limit is counted in the
// reader's side and not in the block, so a fresh reader of the same block starts again from the
// first read.
TEST(FrameQueueRead, TenReadsOfOneFrameThenTheEleventhFails) {
    TestBlock block(8, 8);
    block.write(0x40);
    FrameQueueSide reader = block.reader();
    ASSERT_EQ(frame_queue_block_state(reader), FrameQueueState::Ready);
    const FrameScaler scaler = nv12_scaler(8, 8);
    std::vector<std::uint8_t> frame(96);
    std::int64_t timestamp = 0;
    for (int read = 1; read <= 10; ++read) {
        EXPECT_TRUE(frame_queue_block_read(reader, scaler, frame.data(), frame.size(), &timestamp)) << read;
    }
    std::fill(frame.begin(), frame.end(), 0xAB);
    EXPECT_FALSE(frame_queue_block_read(reader, scaler, frame.data(), frame.size(), &timestamp));
    EXPECT_TRUE(all_equal(frame.data(), frame.size(), 0xAB));

    FrameQueueSide fresh = block.reader();
    ASSERT_EQ(frame_queue_block_state(fresh), FrameQueueState::Ready);
    EXPECT_TRUE(frame_queue_block_read(fresh, scaler, frame.data(), frame.size(), &timestamp));
    EXPECT_TRUE(all_equal(frame.data(), 64, 0x40));
}

TEST(FrameQueueRead, ConvertsStraightFromTheSlotThroughTheScaler) {
    TestBlock block(8, 8);
    // A frame of all different bytes, so a wrong offset or plane shows.
    std::vector<std::uint8_t> source(96);
    for (std::size_t i = 0; i < source.size(); ++i) {
        // The values pass 255 and wrap, yet all 96 differ, because 3 has no factor in common with
        // 256.
        source[i] = static_cast<std::uint8_t>(3 * i + 1);
    }
    // The chroma pointer is just behind the luma in one buffer, so `source` can also be handed
    // whole to the scaler further down.
    frame_queue_block_write(block.writer, source.data(), source.data() + 64, 8, 8, 77);
    // A stride set on the scaler travels with it into the read.
    const struct {
        // Where a stride is given it is wider than the row: 80 for 16 RGB32 pixels of 4 bytes,
        // which need 64, and 12 for an I420 row of 8.
        ScalerTargetFormat format;
        std::int32_t width, height, stride;
    } targets[] = {
        {ScalerTargetFormat::NV12, 8, 8, 0},   {ScalerTargetFormat::I420, 8, 8, 0},
        {ScalerTargetFormat::YUY2, 8, 8, 0},   {ScalerTargetFormat::YUY2, 4, 6, 0},
        {ScalerTargetFormat::NV12, 16, 12, 0}, {ScalerTargetFormat::RGB24, 8, 8, 0},
        {ScalerTargetFormat::RGB24, 6, 4, 0},  {ScalerTargetFormat::RGB32, 16, 12, 80},
        {ScalerTargetFormat::I420, 8, 8, 12},
    };
    for (const auto& t : targets) {
        FrameScaler scaler;
        frame_scaler_init(scaler, t.format, t.width, t.height, 8, 8);
        scaler.target_stride = t.stride;
        std::vector<std::uint8_t> expected(frame_scaler_target_size(scaler));
        // The expected picture comes from the scaler itself, run on the source outside the queue.
        // The test therefore asks only that a read gives the same result, whatever the scaler
        // makes of the picture.
        frame_scaler_scale(scaler, expected.data(), source.data());

        // A new reader for each target, so that reads made for earlier targets don't count towards
        // the limit on repeated ones.
        FrameQueueSide reader = block.reader();
        ASSERT_EQ(frame_queue_block_state(reader), FrameQueueState::Ready);
        std::vector<std::uint8_t> frame(expected.size());
        std::int64_t timestamp = 0;
        ASSERT_TRUE(frame_queue_block_read(reader, scaler, frame.data(), frame.size(), &timestamp))
            << static_cast<int>(t.format) << " " << t.width << "x" << t.height;
        EXPECT_EQ(frame, expected) << static_cast<int>(t.format) << " " << t.width << "x" << t.height;
        EXPECT_EQ(timestamp, 77);
    }
}

TEST(FrameQueueRead, RefusedReadsWriteNothing) {
    // Each case has one reason to be refused. For the sizes: YUY2 takes 2 bytes a pixel, so 8 x 8
    // needs 128 bytes and its rows 16, more than the stride of 12; a 16 x 16 NV12 target needs
    // 384, more than the 200 given.
    const struct {
        const char* what;
        std::uint32_t header_format;
        ScalerTargetFormat target;
        std::int32_t source_width, source_height, target_width, target_height;
        std::size_t destination_size;
        std::int32_t target_stride = 0;
    } cases[] = {
        {"format other than NV12", 1, ScalerTargetFormat::NV12, 8, 8, 8, 8, 96},
        {"destination one byte short", 0, ScalerTargetFormat::NV12, 8, 8, 8, 8, 95},
        {"YUY2 needs 128 bytes", 0, ScalerTargetFormat::YUY2, 8, 8, 8, 8, 96},
        {"resize target larger than destination", 0, ScalerTargetFormat::NV12, 8, 8, 16, 16, 200},
        {"scaler source is not the queue's size", 0, ScalerTargetFormat::NV12, 8, 6, 8, 8, 96},
        {"scaler source larger than the queue's frame", 0, ScalerTargetFormat::NV12, 16, 16, 8, 8, 96},
        {"zero target width", 0, ScalerTargetFormat::NV12, 8, 8, 0, 8, 96},
        {"negative target size", 0, ScalerTargetFormat::NV12, 8, 8, -8, -8, 96},
        {"odd target width, which the scaler leaves unwritten", 0, ScalerTargetFormat::NV12, 8, 8, 7, 8, 96},
        {"a stride narrower than the rows, which the scaler refuses", 0, ScalerTargetFormat::YUY2, 8, 8, 8, 8, 128,
         12},
        {"an odd I420 stride, which the scaler refuses", 0, ScalerTargetFormat::I420, 8, 8, 8, 8, 200, 9},
    };
    for (const auto& c : cases) {
        TestBlock block(8, 8);
        block.write(0x20);
        put32(block.bytes, at_format, c.header_format);
        FrameQueueSide reader = block.reader();
        // The block must be Ready in every case, or the read would fail for want of slots and the
        // refusal under test would never be reached.
        ASSERT_EQ(frame_queue_block_state(reader), FrameQueueState::Ready);
        FrameScaler scaler;
        frame_scaler_init(scaler, c.target, c.target_width, c.target_height, c.source_width, c.source_height);
        scaler.target_stride = c.target_stride;
        std::vector<std::uint8_t> frame(c.destination_size, 0xAB);
        std::int64_t timestamp = -1;
        EXPECT_FALSE(frame_queue_block_read(reader, scaler, frame.data(), frame.size(), &timestamp)) << c.what;
        EXPECT_TRUE(all_equal(frame.data(), frame.size(), 0xAB)) << c.what;
        // The timestamp is checked too: a caller must not be left with the time of a frame it
        // didn't get.
        EXPECT_EQ(timestamp, -1) << c.what;
    }
}

TEST(FrameQueueRead, ReaderLeavesEveryByteOfTheBlockAsItWas) {
    TestBlock block(8, 8);
    block.write(0x20);
    const std::vector<std::uint8_t> before = block.bytes;
    FrameQueueSide reader = block.reader();
    const FrameScaler scaler = nv12_scaler(8, 8);
    std::vector<std::uint8_t> frame(96);
    std::int64_t timestamp = 0;
    // Twelve rounds go past the limit of ten reads of one frame, so both reads that deliver and
    // reads that are refused are shown to write nothing.
    for (int read = 0; read < 12; ++read) {
        frame_queue_block_state(reader);
        frame_queue_block_read(reader, scaler, frame.data(), frame.size(), &timestamp);
    }
    // The writer's calls made on a reader's side must do nothing; otherwise one reader closing
    // would stop the source for all the others.
    frame_queue_block_mark_stopped(reader);  // a reader's close
    frame_queue_block_write(reader, frame.data(), frame.data() + 64, 8, 8, 1);
    EXPECT_EQ(block.bytes, before);
}

// Any process of the session can put a block under the queue's name with
// any header, or change the header under a reader. Nothing outside the view
// may be read; such a block gives no frame.
TEST(FrameQueueHostileHeader, NothingOutsideTheViewIsRead) {
    // Says whether the header is changed before the reader's first state call, which checks the
    // slots and takes them, or between that call and the read.
    enum When { BeforeSlotsAreTaken, AfterSlotsAreTaken };
    struct Field {
        std::size_t offset;
        std::uint32_t value;
    };
    // The near misses are off by one byte. Slot 2's data starts at 384, so a frame of 97 ends at
    // 481 in a block of 480; a slot at 353 ends there too. The offset 0xFFFFFFE0 plus the 32-byte
    // slot header comes to 0 in 32 bits, which would pass a check that let the sum wrap.
    const struct {
        const char* what;
        When when;
        std::vector<Field> fields;
        // The scaler's source follows the false header, so a read can't be refused merely because
        // the two sizes disagree.
        std::int32_t scaler_width, scaler_height;
        // True only where the offsets move after the check: the reader keeps to the offsets it has
        // already taken, so the frame still arrives whole.
        bool delivers;
    } cases[] = {
        {"frame_size far past the view", BeforeSlotsAreTaken, {{at_frame_size, 0x7FFFFFFF}}, 8, 8, false},
        {"frame_size one byte too large for slot 2", BeforeSlotsAreTaken, {{at_frame_size, 97}}, 8, 8, false},
        {"slot 2 ends one byte past the view", BeforeSlotsAreTaken, {{at_slot_offset + 8, 353}}, 8, 8, false},
        {"slot offset that wraps in 32 bits", BeforeSlotsAreTaken, {{at_slot_offset + 4, 0xFFFFFFE0}}, 8, 8, false},
        {"odd width", BeforeSlotsAreTaken, {{at_width, 7}}, 7, 8, false},
        {"odd height", BeforeSlotsAreTaken, {{at_height, 5}}, 8, 5, false},
        {"zero width", BeforeSlotsAreTaken, {{at_width, 0}}, 0, 8, false},
        {"zero height", BeforeSlotsAreTaken, {{at_height, 0}}, 8, 0, false},
        {"frame_size below width x height x 3/2", BeforeSlotsAreTaken, {{at_frame_size, 95}}, 8, 8, false},
        {"huge width", BeforeSlotsAreTaken, {{at_width, 0x7FFFFFFE}, {at_height, 2}}, 0x7FFFFFFE, 2, false},
        {"width beyond 31 bits", BeforeSlotsAreTaken, {{at_width, 0x80000000}, {at_height, 2}}, INT32_MIN, 2, false},
        {"larger frame once the slots were checked",
         AfterSlotsAreTaken,
         {{at_width, 64}, {at_height, 64}, {at_frame_size, 6144}},
         64,
         64,
         false},
        {"slots moved once they were checked",
         AfterSlotsAreTaken,
         {{at_slot_offset, 0xFFFFFF00}, {at_slot_offset + 4, 0xFFFFFF00}, {at_slot_offset + 8, 0xFFFFFF00}},
         8,
         8,
         true},
    };
    for (const auto& c : cases) {
        TestBlock block(8, 8);
        block.write(0x5A);
        FrameQueueSide reader = block.reader();
        if (c.when == BeforeSlotsAreTaken) {
            for (const Field& f : c.fields) {
                put32(block.bytes, f.offset, f.value);
            }
        }
        // State reports Ready even for the headers spoiled beforehand; the refusal has to come
        // from the read.
        ASSERT_EQ(frame_queue_block_state(reader), FrameQueueState::Ready) << c.what;
        if (c.when == AfterSlotsAreTaken) {
            for (const Field& f : c.fields) {
                put32(block.bytes, f.offset, f.value);
            }
        }
        // Source size as the caller took it from get_info; a small target, so
        // only the source side can reach outside the view.
        FrameScaler scaler;
        frame_scaler_init(scaler, ScalerTargetFormat::NV12, 8, 8, c.scaler_width, c.scaler_height);
        std::vector<std::uint8_t> frame(96, 0xAB);
        std::int64_t timestamp = -1;
        const bool delivered = frame_queue_block_read(reader, scaler, frame.data(), frame.size(), &timestamp);
        EXPECT_EQ(delivered, c.delivers) << c.what;
        if (c.delivers) {
            EXPECT_TRUE(all_equal(frame.data(), 64, 0x5A)) << c.what;
        } else {
            EXPECT_TRUE(all_equal(frame.data(), frame.size(), 0xAB)) << c.what;
        }
    }
}

// What a reader takes as a live source: a header a forwarder would write.
// Anything else counts as no source until the header is sane again.
TEST(FrameQueueHostileHeader, InfoIsValidOnlyForAHeaderAForwarderWouldWrite) {
    // The value is 64 bits wide for the sake of the interval; the other fields use only its low
    // half.
    struct Field {
        std::size_t offset;
        std::uint64_t value;
        bool wide = false;  // the 64-bit interval
    };
    // Some of these look sane at first sight. An interval of 2^32 + 50 ms would pass as 50 if its
    // milliseconds were cut to 32 bits. A width of 10 needs 120 bytes where frame_size says 96. A
    // frame_size of 200 makes each slot 256 bytes, which would put slot 1 at 352 and not at 224.
    const struct {
        const char* what;
        std::vector<Field> fields;
    } cases[] = {
        {"a size far larger than the slots", {{at_width, 32766}, {at_height, 32766}}},
        {"a size just past frame_size", {{at_width, 10}}},
        {"frame_size below the frame", {{at_frame_size, 95}}},
        {"frame_size that moves the slots", {{at_frame_size, 200}}},
        {"slot offsets of 0, over the header", {{at_slot_offset, 0}, {at_slot_offset + 4, 0}, {at_slot_offset + 8, 0}}},
        {"slot 1 not where the layout puts it", {{at_slot_offset + 4, 256}}},
        {"a format other than NV12", {{at_format, 7}}},
        {"an interval of 0", {{at_interval, 0, true}}},
        {"an interval below 1 ms", {{at_interval, 9'999, true}}},
        {"an interval of 2^32 ms + 50 ms", {{at_interval, (std::uint64_t{1} << 32) * 10'000 + 500'000, true}}},
        {"an interval of 10^10", {{at_interval, 10'000'000'000, true}}},
        {"a negative interval", {{at_interval, static_cast<std::uint64_t>(-333'333), true}}},
        {"an odd width", {{at_width, 7}}},
    };
    for (const auto& c : cases) {
        TestBlock block(8, 8);
        block.write(0x5A);
        FrameQueueSide reader = block.reader();
        ASSERT_EQ(frame_queue_block_state(reader), FrameQueueState::Ready) << c.what;
        // Valid before the change, so what is refused afterwards is due to the changed fields
        // alone.
        EXPECT_TRUE(frame_queue_block_info(reader).valid) << c.what;
        // The copy has the same length, so assigning it back below refills the storage the reader
        // is attached to and its view stays good.
        const std::vector<std::uint8_t> sane = block.bytes;
        for (const Field& f : c.fields) {
            if (f.wide) {
                // The interval is stored low half first, so the high half goes four bytes further
                // on.
                put32(block.bytes, f.offset, static_cast<std::uint32_t>(f.value));
                put32(block.bytes, f.offset + 4, static_cast<std::uint32_t>(f.value >> 32));
            } else {
                put32(block.bytes, f.offset, static_cast<std::uint32_t>(f.value));
            }
        }
        EXPECT_FALSE(frame_queue_block_info(reader).valid) << c.what;
        // Sane again: live again, through the same handle.
        block.bytes = sane;
        EXPECT_TRUE(frame_queue_block_info(reader).valid) << c.what;
    }
}

// Only the state word is wrong here; the header and the frame behind it are whole. A value the
// reader doesn't know must not be taken for Ready, and the read that follows must get nothing.
TEST(FrameQueueHostileHeader, UnknownStateWordReadsAsUnavailable) {
    TestBlock block(8, 8);
    block.write(0x5A);
    put32(block.bytes, at_state, 7);
    FrameQueueSide reader = block.reader();
    EXPECT_EQ(frame_queue_block_state(reader), FrameQueueState::Unavailable);
    std::vector<std::uint8_t> frame(96, 0xAB);
    std::int64_t timestamp = -1;
    EXPECT_FALSE(frame_queue_block_read(reader, nv12_scaler(8, 8), frame.data(), frame.size(), &timestamp));
}

}  // namespace
