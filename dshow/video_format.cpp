/*
 * Decides which formats a client can have from a list of offered entries. It all rests on one
 * coverage test: a request is tried against the entries in list order, and the first match
 * supplies a missing rate. Once a format is bound, the list is no longer consulted and the request
 * is compared with that format alone. The interval listing uses the same test to turn away sizes
 * before it looks at rates. No state is kept between calls.
 */
#include "dshow/video_format.h"

#include <algorithm>

namespace DShow {
namespace {

bool on_grid(std::int32_t value, std::int32_t min, std::int32_t max, std::int32_t step) {
    if (value < min || value > max) return false;
    // A step of 0 or less leaves just the two ends of the range, and keeps the modulo from
    // dividing by zero. With min 160, max 640 and step 160, 480 fits, but 500 does not: (500 -
    // 160) % 160 is 20.
    return step <= 0 ? (value == min || value == max) : (value - min) % step == 0;
}

}  // namespace

VideoFormatRange single_format_entry(const VideoFormat& format) {
    return {format,
            {format.width, format.height, format.width, format.height, 0, 0, format.interval, format.interval,
             format.format}};
}

VideoFormatRange normalized_entry(VideoFormatRange entry) {
    FormatCaps& caps = entry.caps;
    caps.format = entry.preferred.format;
    // A max is raised to its min and a min is left alone, so 640 with a max of 0 becomes the
    // single size 640.
    caps.maxWidth = std::max(caps.maxWidth, caps.minWidth);
    caps.maxHeight = std::max(caps.maxHeight, caps.minHeight);
    caps.maxInterval = std::max(caps.maxInterval, caps.minInterval);
    return entry;
}

bool entry_covers(const VideoFormatRange& entry, const VideoFormat& format) {
    const FormatCaps& caps = entry.caps;
    if (entry.preferred.format != format.format || entry.preferred.top_down != format.top_down) return false;
    if (!on_grid(format.width, caps.minWidth, caps.maxWidth, caps.widthStep) ||
        !on_grid(format.height, caps.minHeight, caps.maxHeight, caps.heightStep)) {
        return false;
    }
    return format.interval <= 0 || (format.interval >= caps.minInterval && format.interval <= caps.maxInterval);
}

std::optional<VideoFormat> resolve_requested_format(const std::vector<VideoFormatRange>& offered,
                                                    const VideoFormat& requested) {
    for (const VideoFormatRange& entry : offered) {
        if (!entry_covers(entry, requested)) continue;
        VideoFormat resolved = requested;
        if (resolved.interval <= 0) resolved.interval = entry.preferred.interval;
        return resolved;
    }
    return std::nullopt;
}

std::optional<VideoFormat> acceptable_request(const std::vector<VideoFormatRange>& offered,
                                              const std::optional<VideoFormat>& bound, const VideoFormat& requested) {
    if (!bound) return resolve_requested_format(offered, requested);
    VideoFormat wanted = requested;
    // Filled in before the comparison, because equality covers the interval too: a request left at
    // 0 would not match a bound 333333.
    if (wanted.interval <= 0) wanted.interval = bound->interval;
    if (!(wanted == *bound)) return std::nullopt;
    return wanted;
}

std::vector<std::int64_t> offered_frame_intervals(const VideoFormatRange& entry, std::int32_t width,
                                                  std::int32_t height) {
    std::vector<std::int64_t> intervals;
    if (!entry_covers(entry, {entry.preferred.format, width, height, 0})) return intervals;
    const FormatCaps& caps = entry.caps;
    constexpr std::int64_t usual_rates[] = {60, 50, 30, 25, 24, 20, 15, 10, 5, 1};
    for (const std::int64_t rate : usual_rates) {
        // Whole-number division, so 60 fps is 166666 and 30 fps is 333333; the range test below
        // uses these rounded values.
        const std::int64_t interval = 10'000'000 / rate;
        if (interval >= caps.minInterval && interval <= caps.maxInterval) intervals.push_back(interval);
    }
    const std::int64_t own = entry.preferred.interval;
    if (own >= caps.minInterval && own <= caps.maxInterval &&
        std::find(intervals.begin(), intervals.end(), own) == intervals.end()) {
        // Intervals rise as rates fall, so inserting at the upper bound keeps the list sorted:
        // 333667 lands between 333333 and 400000.
        intervals.insert(std::upper_bound(intervals.begin(), intervals.end(), own), own);
    }
    return intervals;
}

}  // namespace DShow
