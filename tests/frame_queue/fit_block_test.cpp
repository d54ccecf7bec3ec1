/*
 * Checks the fit block's reader and writer over plain byte arrays, with no mapping involved. Valid
 * blocks come from written(), and put_u32 then spoils chosen fields to show what the reader
 * refuses. A refusal gives Stretch, so the spoiled blocks start out as Crop: if a check were
 * skipped, the Crop would come through and be noticed.
 */
#include "frame_queue/fit_block.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace {

using Block = std::array<std::uint8_t, kFitBlockSize>;

Block written(FrameFit fit) {
    Block block{};
    fit_block_write(block.data(), fit);
    return block;
}

void put_u32(Block& block, std::size_t offset, std::uint32_t value) {
    std::memcpy(block.data() + offset, &value, sizeof value);
}

TEST(FitBlock, ReadsBackWhatWasWritten) {
    for (FrameFit fit : {FrameFit::Stretch, FrameFit::Crop}) {
        const Block block = written(fit);
        EXPECT_EQ(fit_block_read(block.data(), block.size()), fit);
    }
    // The layout peers rely on: "ZAVF", version 1, the fit, magic ^ fit.
    const Block crop = written(FrameFit::Crop);
    EXPECT_EQ(crop, (Block{0x5A, 0x41, 0x56, 0x46, 1, 0, 0, 0, 1, 0, 0, 0, 0x5B, 0x41, 0x56, 0x46}));
}

// Whatever else a block of that name holds, the picture is stretched, as
// with no block at all.
TEST(FitBlock, AnythingElseReadsAsStretch) {
    struct Case {
        const char* what;
        Block block;
        std::size_t size;
    };
    Block other_magic = written(FrameFit::Crop);
    put_u32(other_magic, 0, 0x5756415A);
    Block other_version = written(FrameFit::Crop);
    put_u32(other_version, 4, 2);
    Block unknown_fit = written(FrameFit::Crop);
    put_u32(unknown_fit, 8, 2);
    // The check word is made to match the fit of 2, so only the range of the fit itself is left to
    // refuse this block.
    put_u32(unknown_fit, 12, kFitBlockMagic ^ 2u);
    Block bad_check = written(FrameFit::Crop);
    // The bare magic is the right check for a fit of 0, since magic ^ 0 is the magic, but this
    // block's fit is 1.
    put_u32(bad_check, 12, kFitBlockMagic);
    Block ones;
    ones.fill(0xFF);
    const Case cases[] = {
        {"zeros (a block created, not yet written)", Block{}, kFitBlockSize},
        {"another magic", other_magic, kFitBlockSize},
        {"another version", other_version, kFitBlockSize},
        {"a fit outside the enumeration", unknown_fit, kFitBlockSize},
        {"a check that does not match", bad_check, kFitBlockSize},
        {"all ones", ones, kFitBlockSize},
        {"a crop block cut short", written(FrameFit::Crop), kFitBlockSize - 1},
        {"an empty view", written(FrameFit::Crop), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fit_block_read(c.block.data(), c.size), FrameFit::Stretch) << c.what;
    }
    // A null view is refused even when the size given with it is right.
    EXPECT_EQ(fit_block_read(nullptr, kFitBlockSize), FrameFit::Stretch);
}

}  // namespace
