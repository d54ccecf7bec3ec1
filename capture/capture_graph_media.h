// The capture graph's media type chores: giving a device's media type the
// size and interval chosen for it, and writing what a media type delivers
// into the kit's record. Windows only.
#pragma once

#include <dshow.h>

#include "capture/capture_kit.h"
#include "dshow/media_type.h"

namespace DShow {

// Sets width, height (keeping the sign of the height), frame interval and,
// for raw formats, image and sample size; the source and target rectangles
// become empty (the whole frame). False where the type is not a video type
// parse_video_media_type reads.
bool resize_video_media_type(MediaType* type, std::int32_t width, std::int32_t height, std::int64_t interval);

// Writes width, absolute height, flipped (the media type's height is
// negative), frame interval and delivered format; requestedFormat follows
// where it equalled deliveredFormat. False (and nothing written) where the
// type does not parse.
bool write_delivered_format(const AM_MEDIA_TYPE& type, VideoConfig* config);

}  // namespace DShow
