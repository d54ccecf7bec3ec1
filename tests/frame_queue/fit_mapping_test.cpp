#include "frame_queue/fit_mapping.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/win/win_handles.h"
#include "frame_queue/fit_block.h"

namespace {

// Instances 140 and up: the Windows tests' own.

TEST(FitMapping, TheModuleReadsWhatTheForwarderCreatedWhileItLives) {
    EXPECT_EQ(read_fit_mapping(140), FrameFit::Stretch) << "no block: stretch";
    {
        const UniqueHandle crop(create_fit_mapping(140, FrameFit::Crop));
        ASSERT_TRUE(crop);
        EXPECT_EQ(read_fit_mapping(140), FrameFit::Crop);
        EXPECT_EQ(read_fit_mapping(141), FrameFit::Stretch) << "each instance has its own";
    }
    EXPECT_EQ(read_fit_mapping(140), FrameFit::Stretch) << "the block goes with its forwarder";
}

// A block that outlived its forwarder (a reader had it open) is taken over
// by the next one, whose choice then holds.
TEST(FitMapping, ANewForwarderWritesOverALeftoverBlock) {
    const UniqueHandle first(create_fit_mapping(142, FrameFit::Crop));
    ASSERT_TRUE(first);
    const UniqueHandle second(create_fit_mapping(142, FrameFit::Stretch));
    ASSERT_TRUE(second);
    EXPECT_EQ(read_fit_mapping(142), FrameFit::Stretch);
}

// Something else holding the name with bytes of its own: stretch.
TEST(FitMapping, AForeignBlockReadsAsStretch) {
    const UniqueHandle foreign(
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, L"ZAVVirtualCamFit_143"));
    ASSERT_TRUE(foreign);
    void* view = MapViewOfFile(foreign.get(), FILE_MAP_WRITE, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    std::memset(view, 0x01, 4096);
    EXPECT_EQ(read_fit_mapping(143), FrameFit::Stretch);
    fit_block_write(view, FrameFit::Crop);
    EXPECT_EQ(read_fit_mapping(143), FrameFit::Crop) << "the block's own layout is read wherever it was made";
    UnmapViewOfFile(view);
}

}  // namespace
