// A video format as a pin offers, binds and connects it, and the rules that
// say which requested formats an offered list meets. Portable: the pin's
// negotiation decisions are tested natively.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/pixel_format.h"
#include "dshow/format_caps.h"

namespace DShow {

struct VideoFormat {
    PixelFormat format = PixelFormat::NV12;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int64_t interval = 0;  // 100 ns units
    // RGB rows stored top row first, as a DIB with a negative height has
    // them; RGB is bottom row first otherwise. YUV rows are always top row
    // first and never set it.
    bool top_down = false;

    friend bool operator==(const VideoFormat&, const VideoFormat&) = default;
};

// An entry of the offered list that covers sizes and rates (`caps`, whose
// format is the preferred one's). Its media type, in the enumeration and in
// GetStreamCaps, is `preferred`: what a client that names only some of the
// values gets for the others. A single-size entry has min == max, steps of
// 0 and one interval.
struct VideoFormatRange {
    VideoFormat preferred;
    FormatCaps caps;
};

// An entry of exactly one format.
VideoFormatRange single_format_entry(const VideoFormat& format);

// The entry made well-formed: its caps carry its format, and no max is
// below its min.
VideoFormatRange normalized_entry(VideoFormatRange entry);

// Whether the entry offers the format: same pixel format and row order, width and height
// within min..max on the entry's steps, and the interval within its range
// (an interval of 0 or less is the client's "any rate" and always fits).
bool entry_covers(const VideoFormatRange& entry, const VideoFormat& format);

// The format a client's request becomes against the offered list: the first
// entry that covers it decides, and a request without a rate takes that
// entry's preferred rate. Nothing when no entry covers it.
std::optional<VideoFormat> resolve_requested_format(const std::vector<VideoFormatRange>& offered,
                                                    const VideoFormat& requested);

// What the pin takes from a client (SetFormat, QueryAccept, Connect with a
// complete type). Once a format is bound (by SetFormat, or by the connection
// in force) the pin is that format: a request is taken only when it is the
// same picture at the same rate (a request without a rate means the bound
// one). Unbound, any format the offered list covers.
std::optional<VideoFormat> acceptable_request(const std::vector<VideoFormatRange>& offered,
                                              const std::optional<VideoFormat>& bound, const VideoFormat& requested);

// The frame intervals an entry gives at a size, as IAMVideoControl lists
// them, fastest first: the usual camera rates (60, 50, 30, 25, 24, 20, 15,
// 10, 5 and 1 frames per second) within the entry's range, and its own
// preferred interval; an entry of one rate gives that rate. Empty when the
// entry does not cover the size.
std::vector<std::int64_t> offered_frame_intervals(const VideoFormatRange& entry, std::int32_t width,
                                                  std::int32_t height);

}  // namespace DShow
