// The fit block of an instance (fit_block.h) as a named mapping beside its
// frame queue: "ZAVVirtualCamFit_<n>". Windows only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/frame_fit.h"

// Creates the instance's fit block with the instance's object security (the
// queue's) and writes `fit` into it; the block lives while the handle is
// open. Null on failure. The caller creates it only once it holds the
// instance's queue, so a name that exists already is a block that outlived
// its forwarder (a reader still has it open) or one made by someone else: it
// is written all the same when it is large enough, and refused otherwise.
HANDLE create_fit_mapping(std::int32_t instance, FrameFit fit);

// The fit the instance's block holds; Stretch when there is none, when it
// cannot be read, or when it holds anything fit_block_write did not write.
FrameFit read_fit_mapping(std::int32_t instance);
