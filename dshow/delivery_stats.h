// What a pin's deliveries came to since streaming began: frames delivered
// and dropped (with the numbers of the last ones dropped), and the interval
// they really came at. Portable.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct DeliveryStats {
    std::int64_t delivered = 0;
    std::int64_t dropped = 0;
    // The stream's frame numbers (delivered and dropped counted together,
    // from 0) of the last dropped frames, a ring.
    std::array<std::int64_t, 64> recent_dropped{};
    std::int64_t last_delivery = -1;     // clock time of the last delivery, 100 ns units
    std::int64_t smoothed_interval = 0;  // between deliveries; 0 until there were two
};

void delivery_stats_delivered(DeliveryStats& stats, std::int64_t now);
void delivery_stats_dropped(DeliveryStats& stats, std::int64_t count);
// Copies the numbers of the last dropped frames, oldest first, at most
// `size`; returns how many it copied.
std::size_t delivery_stats_dropped_numbers(const DeliveryStats& stats, std::int64_t* numbers, std::size_t size);
