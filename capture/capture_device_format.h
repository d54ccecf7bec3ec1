// How a capture device picks one of its formats for a request: the format
// first, then the size, then the frame interval. Portable: it works on the
// kit's FormatCaps records only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "dshow/format_caps.h"

namespace DShow {

// One entry of the device's list with the size and interval of its own
// media type, which are taken where the request leaves them open.
struct FormatCandidate {
    FormatCaps caps;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int64_t interval = 0;
};

struct FormatRequest {
    PixelFormat format = PixelFormat::Any;  // Any: no preference
    std::int32_t width = 0;                 // 0: the entry's own size
    std::int32_t height = 0;
    std::int64_t interval = 0;  // 0 or less: the entry's own interval
};

struct FormatChoice {
    std::size_t index = 0;  // into the candidates
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int64_t interval = 0;
};

// Ranks every entry by, in this order: its format equals the requested one;
// the size it can give is the requested size, else the requested size lies
// within its range (off its steps), else how far (in pixels, both sides
// added) its nearest size is; how far its nearest interval is; its place in
// the list. Empty only for an empty list.
std::optional<FormatChoice> choose_capture_format(const std::vector<FormatCandidate>& candidates,
                                                  const FormatRequest& request);

}  // namespace DShow
