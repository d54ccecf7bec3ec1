/*
 * Rewrites a video media type in place for a chosen size and interval, and copies what a media
 * type describes into a VideoConfig. Both ways parse the type first and return before writing
 * anything if that fails, so a false result leaves the type or the record as it was.
 */
#include "capture/capture_graph_media.h"

#include <dvdmedia.h>

namespace DShow {
namespace {

template <class Header>
void resize_header(Header* header, std::int32_t width, std::int32_t height, std::int64_t interval,
                   std::size_t frame_size) {
    header->rcSource = RECT{};
    header->rcTarget = RECT{};
    header->AvgTimePerFrame = interval;
    header->bmiHeader.biWidth = width;
    // The sign holds the row order: -480 resized to 720 becomes -720, while 480 becomes 720.
    header->bmiHeader.biHeight = header->bmiHeader.biHeight < 0 ? -height : height;
    if (frame_size > 0) header->bmiHeader.biSizeImage = static_cast<DWORD>(frame_size);
}

}  // namespace

bool resize_video_media_type(MediaType* type, std::int32_t width, std::int32_t height, std::int64_t interval) {
    VideoFormat format;
    if (!parse_video_media_type(*type->get(), &format)) return false;
    AM_MEDIA_TYPE& media = *type->get();
    const std::size_t frame_size = pixel_format_frame_size(format.format, width, height);
    // The parser vouched for the format type and the block's length.
    if (media.formattype == FORMAT_VideoInfo2) {
        resize_header(reinterpret_cast<VIDEOINFOHEADER2*>(media.pbFormat), width, height, interval, frame_size);
    } else {
        resize_header(reinterpret_cast<VIDEOINFOHEADER*>(media.pbFormat), width, height, interval, frame_size);
    }
    if (frame_size > 0) media.lSampleSize = static_cast<ULONG>(frame_size);
    return true;
}

bool write_delivered_format(const AM_MEDIA_TYPE& type, VideoConfig* config) {
    VideoFormat format;
    bool flipped = false;
    if (!parse_video_media_type(type, &format, &flipped)) return false;
    config->width = format.width;
    config->height = format.height;
    config->flipped = flipped;
    config->frameInterval = format.interval;
    // Must run before deliveredFormat is overwritten. Equal fields mean no separate wish is on
    // record, so both move to the new format; a differing request stays.
    if (config->requestedFormat == config->deliveredFormat) config->requestedFormat = format.format;
    config->deliveredFormat = format.format;
    return true;
}

}  // namespace DShow
