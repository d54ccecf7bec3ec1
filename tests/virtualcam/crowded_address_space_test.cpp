// A 32-bit app has 2 GiB of address space, much of it taken by its own
// DLLs and buffers: a large queue (3840 x 2160 takes 37 MB in one piece)
// may find no room to be mapped. The camera then gives the placeholder, and
// the forwarded frames once the room is there again; never a crash. Built in
// the 32-bit build only: a 64-bit process cannot be crowded so.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/virtualcam/camera_graph.h"
#include "tests/virtualcam/test_pattern.h"
#include "virtualcam/produced_formats.h"

namespace {

static_assert(sizeof(void*) == 4, "a test of the 32-bit module");

using DShow::VideoFormat;
using CrowdedAddressSpaceTest = ModuleTest;

// Reserves every free stretch of the address space of `smallest` bytes or
// more, so that nothing that large can be mapped any more, while the
// smaller gaps stay for the app's own allocations. Given back on destruction.
class AddressSpaceCrowd {
public:
    explicit AddressSpaceCrowd(SIZE_T smallest) {
        for (SIZE_T size = SIZE_T{1} << 30; size >= smallest; size /= 2) {
            while (void* block = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS)) {
                blocks_.push_back(block);
            }
        }
    }
    ~AddressSpaceCrowd() { release(); }
    AddressSpaceCrowd(const AddressSpaceCrowd&) = delete;
    AddressSpaceCrowd& operator=(const AddressSpaceCrowd&) = delete;

    void release() {
        for (void* block : blocks_) VirtualFree(block, 0, MEM_RELEASE);
        blocks_.clear();
    }

private:
    std::vector<void*> blocks_;
};

// The largest free stretch of this process's address space.
SIZE_T largest_free_stretch() {
    SIZE_T largest = 0;
    MEMORY_BASIC_INFORMATION info{};
    std::uintptr_t at = 0;
    while (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) == sizeof info && info.RegionSize != 0) {
        if (info.State == MEM_FREE && info.RegionSize > largest) largest = info.RegionSize;
        const std::uintptr_t next = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
        if (next <= at) break;  // the top of the address space
        at = next;
    }
    return largest;
}

TEST_F(CrowdedAddressSpaceTest, AQueueThereIsNoRoomToMapGivesThePlaceholderUntilThereIs) {
    constexpr std::int32_t width = 3840;
    constexpr std::int32_t height = 2160;
    constexpr std::int64_t interval = 400'000;
    const std::vector<std::uint8_t> pattern = make_test_pattern(width, height, 11);
    TestWriter writer(0, width, height, interval, 60'000, 0, 11);
    ASSERT_TRUE(writer.ready());

    const VideoFormat wanted{PixelFormat::NV12, 1280, 720, interval};
    const std::vector<std::uint8_t> expected =
        expected_from_pattern(pattern, width, height, scaler_target_for(wanted.format), wanted.width, wanted.height);
    CameraGraph graph;
    ASSERT_TRUE(graph.build(module_, 0, wanted));
    // Copies of the crowded samples would need room of their own: the log
    // keeps whether each was grey, and the pictures only from the end.
    graph.log.forget_pictures();

    // Room for the app's samples (1.4 MB each), none for the 37 MB queue.
    AddressSpaceCrowd crowd(16u << 20);
    ASSERT_LT(largest_free_stretch(), SIZE_T{16} << 20);
    ASSERT_EQ(graph.run(), S_OK);
    ASSERT_TRUE(graph.log.wait_for(15)) << "no samples while the queue could not be mapped";
    const std::vector<ReceivedSample> crowded = graph.log.snapshot();
    for (std::size_t i = 0; i < crowded.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "sample " << i);
        EXPECT_EQ(crowded[i].format, wanted);
        EXPECT_TRUE(crowded[i].grey) << "a frame although the queue cannot be mapped";
    }

    crowd.release();
    // The next rounds open the queue again and now map it.
    ASSERT_TRUE(graph.log.wait_for(crowded.size() + 40));
    const std::vector<ReceivedSample> after = graph.log.snapshot();
    ASSERT_FALSE(after.back().grey) << "still the placeholder with room for the queue";

    // And what comes is the forwarded picture, in a graph that keeps it.
    graph.stop();
    CameraGraph again;
    ASSERT_TRUE(again.build(module_, 0, wanted));
    ASSERT_EQ(again.run(), S_OK);
    ASSERT_TRUE(again.log.wait_for(5));
    again.stop();
    EXPECT_TRUE(again.log.snapshot().back().bytes == expected) << "not the forwarded frame";
}

}  // namespace
