/*
 * Packs a fit choice into a self-checking 16-byte record and unpacks it again, falling back to
 * Stretch whenever a check fails.
 */
#include "frame_queue/fit_block.h"

#include <cstring>

namespace {

struct FitBlock {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t fit;
    std::uint32_t check;
};
static_assert(sizeof(FitBlock) == kFitBlockSize);

}  // namespace

void fit_block_write(void* block, FrameFit fit) {
    const auto value = static_cast<std::uint32_t>(fit);
    // For Crop, stored as 1, check is 0x4656415A ^ 1 = 0x4656415B.
    const FitBlock written{kFitBlockMagic, kFitBlockVersion, value, kFitBlockMagic ^ value};
    std::memcpy(block, &written, sizeof written);
}

FrameFit fit_block_read(const void* block, std::size_t size) {
    if (block == nullptr || size < kFitBlockSize) {
        return FrameFit::Stretch;
    }
    FitBlock read;
    std::memcpy(&read, block, sizeof read);
    if (read.magic != kFitBlockMagic || read.version != kFitBlockVersion || read.check != (kFitBlockMagic ^ read.fit)) {
        return FrameFit::Stretch;
    }
    // A fit of 2 with a matching check gets this far; it still becomes Stretch.
    return read.fit == static_cast<std::uint32_t>(FrameFit::Crop) ? FrameFit::Crop : FrameFit::Stretch;
}
