// The formats a capture pin offers through IAMStreamConfig, and the choice
// of one by format and size. Windows only.
#pragma once

#include <dshow.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dshow/media_type.h"

struct OfferedFormat {
    DShow::VideoFormat format;
    DShow::MediaType media_type;  // as GetStreamCaps gave it, for SetFormat
};

// The pin's capabilities in its order; entries that are no video type the
// kit can parse are left out. The failure of the first call that failed.
HRESULT read_offered_formats(IAMStreamConfig* config, std::vector<OfferedFormat>& offered);

// Index of the first entry of `format` (Any: every format) and of
// width x height (0 x 0: every size); -1 when none matches.
int choose_offered_format(const std::vector<OfferedFormat>& offered, PixelFormat format, std::int32_t width,
                          std::int32_t height);

// "NV12 1280x720 @ 333333" for reports and messages.
std::string describe_video_format(const DShow::VideoFormat& format);
