/*
 * Reads the formats a capture pin offers into a list, then picks from that list by pixel format
 * and size. Indexes refer to the list, not to the pin's capabilities: a skipped capability shifts
 * the ones after it.
 */
#include "tools/vcam_client/format_choice.h"

#include <vector>

#include "tools/vcam_client/client_options.h"

HRESULT read_offered_formats(IAMStreamConfig* config, std::vector<OfferedFormat>& offered) {
    offered.clear();
    int count = 0;
    int caps_size = 0;
    HRESULT hr = config->GetNumberOfCapabilities(&count, &caps_size);
    if (FAILED(hr)) return hr;
    // Video pins fill a VIDEO_STREAM_CONFIG_CAPS; give at least that much room
    // whatever size the pin claims.
    std::vector<BYTE> caps(caps_size > static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS))
                               ? static_cast<std::size_t>(caps_size)
                               : sizeof(VIDEO_STREAM_CONFIG_CAPS));
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* type = nullptr;
        hr = config->GetStreamCaps(i, &type, caps.data());
        // Entries read before the failure stay in `offered`, so the result has to be checked
        // before the list is used.
        if (FAILED(hr)) return hr;
        if (type == nullptr) continue;
        OfferedFormat entry;
        if (DShow::parse_video_media_type(*type, &entry.format) && entry.media_type.Assign(*type))
            offered.push_back(std::move(entry));
        // GetStreamCaps allocates the media type for its caller, so it is freed here whether or
        // not the entry was kept.
        DShow::delete_media_type(type);
    }
    return S_OK;
}

int choose_offered_format(const std::vector<OfferedFormat>& offered, PixelFormat format, std::int32_t width,
                          std::int32_t height) {
    for (std::size_t i = 0; i < offered.size(); ++i) {
        const DShow::VideoFormat& f = offered[i].format;
        if (format != PixelFormat::Any && f.format != format) continue;
        // Zero means "every size" only when both sides are 0. A request for 1280 x 0 compares both
        // sides and so does not match 1280x720.
        if ((width != 0 || height != 0) && (f.width != width || f.height != height)) continue;
        return static_cast<int>(i);
    }
    return -1;
}

std::string describe_video_format(const DShow::VideoFormat& format) {
    return std::string(client_format_name(format.format)) + " " + std::to_string(format.width) + "x" +
           std::to_string(format.height) + " @ " + std::to_string(format.interval);
}
