/*
 * Picks the entry of a device's format list that comes closest to a request. Each candidate's size
 * and interval are first fitted to the request within its own limits, then the result is ranked by
 * what it still misses, and the lowest rank wins. A requested size or interval of zero or less is
 * open; an empty list gives no choice.
 */
#include "capture/capture_device_format.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace DShow {
namespace {

// The value on the entry's grid (min, min + step, ... up to max) nearest to
// the request; the entry's own value where the request is open.
std::int32_t nearest_side(std::int32_t requested, std::int32_t own, std::int32_t low, std::int32_t high,
                          std::int32_t step) {
    if (requested <= 0 || low <= 0) return own;
    // std::clamp needs low <= high, so a maximum below the minimum is raised to it.
    high = std::max(high, low);
    const std::int64_t clamped = std::clamp(requested, low, high);
    if (step <= 0) return static_cast<std::int32_t>(clamped);
    // Rounds to the nearest step: 330 with low 160 and step 16 gives 160 + 178 / 16 * 16 = 336.
    std::int64_t value = low + (clamped - low + step / 2) / step * step;
    // Rounding up can pass a maximum that is off the grid: 160 to 170 by 16 gives 176 for 170, so
    // step back to 160.
    if (value > high) value -= step;
    return static_cast<std::int32_t>(value);
}

std::int64_t nearest_interval(std::int64_t requested, const FormatCandidate& candidate) {
    const std::int64_t own = candidate.interval > 0 ? candidate.interval : candidate.caps.minInterval;
    if (requested <= 0 || candidate.caps.minInterval <= 0) return own;
    const std::int64_t high = std::max(candidate.caps.maxInterval, candidate.caps.minInterval);
    return std::clamp(requested, candidate.caps.minInterval, high);
}

bool within(std::int32_t value, std::int32_t low, std::int32_t high) {
    return value >= low && value <= std::max(high, low);
}

}  // namespace

std::optional<FormatChoice> choose_capture_format(const std::vector<FormatCandidate>& candidates,
                                                  const FormatRequest& request) {
    using Rank = std::tuple<int, int, std::int64_t, std::int64_t, std::size_t>;
    std::optional<FormatChoice> best;
    Rank best_rank{};
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const FormatCandidate& candidate = candidates[i];
        const FormatCaps& caps = candidate.caps;
        FormatChoice choice;
        choice.index = i;
        choice.width = nearest_side(request.width, candidate.width, caps.minWidth, caps.maxWidth, caps.widthStep);
        choice.height = nearest_side(request.height, candidate.height, caps.minHeight, caps.maxHeight, caps.heightStep);
        choice.interval = nearest_interval(request.interval, candidate);

        const int format_miss = request.format != PixelFormat::Any && caps.format != request.format ? 1 : 0;
        const bool width_open = request.width <= 0;
        const bool height_open = request.height <= 0;
        const std::int64_t size_distance = (width_open ? 0 : std::llabs(std::int64_t{choice.width} - request.width)) +
                                           (height_open ? 0 : std::llabs(std::int64_t{choice.height} - request.height));
        int size_class = 0;  // exact
        if (size_distance != 0) {
            // Class 1 is a size within the limits but off the grid, class 2 one outside them.
            const bool inside = (width_open || within(request.width, caps.minWidth, caps.maxWidth)) &&
                                (height_open || within(request.height, caps.minHeight, caps.maxHeight));
            size_class = inside ? 1 : 2;
        }
        const std::int64_t interval_distance =
            request.interval > 0 && choice.interval > 0 ? std::llabs(choice.interval - request.interval) : 0;

        // Compared left to right, so the pixel format outweighs any size miss, and the index
        // settles ties for the earlier entry.
        const Rank rank{format_miss, size_class, size_distance, interval_distance, i};
        if (!best || rank < best_rank) {
            best = choice;
            best_rank = rank;
        }
    }
    return best;
}

}  // namespace DShow
