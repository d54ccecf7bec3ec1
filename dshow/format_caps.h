// One entry of a pin's formats as IAMStreamConfig's caps describe it: the
// sizes from min to max in steps and the intervals from min to max. The kit
// lists a camera's formats in it (the listing, the forwarder's profiles and
// the format choice share it); our source pin offers its ranges in it.
// Portable.
#pragma once

#include <cstdint>

#include "common/pixel_format.h"

namespace DShow {

struct FormatCaps {
    std::int32_t minWidth = 0;
    std::int32_t minHeight = 0;
    std::int32_t maxWidth = 0;
    std::int32_t maxHeight = 0;
    std::int32_t widthStep = 0;
    std::int32_t heightStep = 0;
    std::int64_t minInterval = 0;  // 100 ns units
    std::int64_t maxInterval = 0;
    PixelFormat format = PixelFormat::Unknown;
};

}  // namespace DShow
