#include "virtualcam/frame_pacing.h"

std::uint64_t frame_pacing_advance(FramePacing& pacing, std::int64_t interval, std::uint64_t now) {
    // The filter's interval is always positive; a zero step would spin.
    const std::int64_t step = interval > 0 ? interval : 1;
    pacing.deadline += static_cast<std::uint64_t>(step);
    pacing.stamp += step;
    return pacing.deadline > now ? pacing.deadline - now : 0;
}
