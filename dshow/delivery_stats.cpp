#include "dshow/delivery_stats.h"

#include <algorithm>

namespace {

// An eighth of each new step: steady within a second at 30 frames per
// second, and a stall shows at once.
constexpr std::int64_t smoothing = 8;

}  // namespace

void delivery_stats_delivered(DeliveryStats& stats, std::int64_t now) {
    if (stats.last_delivery >= 0 && now > stats.last_delivery) {
        const std::int64_t step = now - stats.last_delivery;
        stats.smoothed_interval =
            stats.smoothed_interval == 0 ? step : stats.smoothed_interval + (step - stats.smoothed_interval) / smoothing;
    }
    stats.last_delivery = now;
    ++stats.delivered;
}

void delivery_stats_dropped(DeliveryStats& stats, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t number = stats.delivered + stats.dropped;
        stats.recent_dropped[static_cast<std::size_t>(stats.dropped) % stats.recent_dropped.size()] = number;
        ++stats.dropped;
    }
}

std::size_t delivery_stats_dropped_numbers(const DeliveryStats& stats, std::int64_t* numbers, std::size_t size) {
    const std::size_t ring = stats.recent_dropped.size();
    const std::size_t kept = static_cast<std::size_t>(std::min<std::int64_t>(stats.dropped, static_cast<std::int64_t>(ring)));
    const std::size_t copied = std::min(kept, size);
    // The oldest kept, then on in order.
    const std::size_t first = static_cast<std::size_t>(stats.dropped) - kept;
    for (std::size_t i = 0; i < copied; ++i) {
        numbers[i] = stats.recent_dropped[(first + i) % ring];
    }
    return copied;
}
