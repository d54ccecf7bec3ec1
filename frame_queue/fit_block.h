// The fit block of an instance: how the virtual camera fits the forwarded
// picture to a size of another shape (common/frame_fit.h). A forwarder
// started with --fit crop creates it beside the instance's frame queue and
// keeps it while it forwards; the module reads it whenever it takes up a
// forwarder's queue. The block over memory, portable; fit_mapping.h maps it
// by name.
//
// Layout (little-endian), 16 bytes:
//   0  u32 magic "ZAVF" (0x4656415A)
//   4  u32 version 1
//   8  u32 fit     0 stretch, 1 crop
//   12 u32 check   magic ^ fit
// Anything else (a short block, another magic or version, a fit outside the
// enumeration, a check that does not match) reads as stretch: the block is
// a wish about the picture, and whoever can write it can only choose
// between two pictures of the same frames.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/frame_fit.h"

inline constexpr std::uint32_t kFitBlockMagic = 0x4656415A;
inline constexpr std::uint32_t kFitBlockVersion = 1;
inline constexpr std::size_t kFitBlockSize = 16;

// Writes the whole block for `fit` into `block` (kFitBlockSize bytes).
void fit_block_write(void* block, FrameFit fit);

// The fit `size` bytes at `block` hold; Stretch for a null or short block and
// for anything that is not a block fit_block_write wrote. The bytes are
// copied once before they are judged, so a writer changing them meanwhile
// cannot make the judged and the used values differ.
FrameFit fit_block_read(const void* block, std::size_t size);
