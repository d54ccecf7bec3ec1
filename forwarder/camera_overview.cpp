/*
 * Builds the text that lists cameras and their profiles. Each profile line joins the size and
 * rate, the format's name and, in brackets, the reason it is refused, if there is one. The refusal
 * is judged on the profile's smallest size, and an empty string from it means that nothing is
 * added to the line.
 */
#include "forwarder/camera_overview.h"

#include "common/pixel_format_names.h"
#include "pixels/nv12_conversion.h"

std::string profile_size_and_rate_text(const DShow::FormatCaps& caps) {
    std::string text = std::to_string(caps.minWidth);
    text += "x";
    text += std::to_string(caps.minHeight);
    // One differing side is enough to print both ends in full, as in 640x360-640x480.
    if (caps.maxWidth != caps.minWidth || caps.maxHeight != caps.minHeight) {
        text += "-";
        text += std::to_string(caps.maxWidth);
        text += "x";
        text += std::to_string(caps.maxHeight);
    }
    if (caps.minInterval > 0) {
        text += " @ ";
        // The shortest interval gives the highest rate, and the guard above keeps zero out of the
        // division. The fraction is dropped: 333333 prints 30 and 333667 prints 29.
        text += std::to_string(10000000 / caps.minInterval);
        text += " fps";
    }
    return text;
}

namespace {

// The listing's spelling of a profile, with the format's real name.
void append_profile(std::string& text, const DShow::FormatCaps& caps) {
    text += profile_size_and_rate_text(caps);
    text += " ";
    const char* name = pixel_format_table_name(caps.format);
    // The table may have no name for a format; the general name then stands in, since appending a
    // null pointer is undefined.
    text += name != nullptr ? name : pixel_format_name(caps.format);
}

}  // namespace

std::string profile_refusal(const DShow::FormatCaps& caps) {
    // The compressed formats are answered before the conversion test, so that they get their own
    // wording whatever that test says of them.
    if (caps.format == PixelFormat::MJPEG) {
        return "forwarded with --decode-mjpeg";
    }
    if (caps.format == PixelFormat::H264 || caps.format == PixelFormat::HEVC) {
        return "cannot be forwarded: compressed";
    }
    if (nv12_source_kind(caps.format) == Nv12SourceKind::NotSupported) {
        return "cannot be forwarded: no conversion to NV12";
    }
    // Has to come before the parity test, which would accept 0 as an even size.
    if (caps.minWidth <= 0 || caps.minHeight <= 0) {
        return "cannot be forwarded: no size";
    }
    if (caps.minWidth % 2 == 0 && caps.minHeight % 2 == 0) {
        return {};
    }
    // A fixed odd size leaves no other choice. A range such as 161x121-640x480 may hold an even
    // size, so the user is pointed to --size instead.
    if (caps.minWidth == caps.maxWidth && caps.minHeight == caps.maxHeight) {
        return "cannot be forwarded: odd size";
    }
    return "needs --size: its smallest size is odd";
}

std::string camera_overview_text(const std::vector<CameraOverview>& cameras) {
    std::string text = "Cameras:\n";
    for (std::size_t c = 0; c < cameras.size(); ++c) {
        const CameraOverview& camera = cameras[c];
        text += "  [";
        text += std::to_string(c);
        text += "] \"";
        text += camera.name;
        text += "\"";
        if (camera.own_instance >= 0) {
            text += " (virtual camera ";
            text += std::to_string(camera.own_instance);
            text += " of this system: it cannot be a source)\n";
            // One of the system's own cameras gets its name line and no profiles.
            continue;
        }
        text += "\n";
        if (camera.caps.empty()) {
            text += "      no profiles (the camera may be in use by another program)\n";
        }
        // The index counts refused profiles too, so the printed number stays the position in caps.
        for (std::size_t i = 0; i < camera.caps.size(); ++i) {
            text += "      [";
            text += std::to_string(i);
            text += "] ";
            append_profile(text, camera.caps[i]);
            const std::string refusal = profile_refusal(camera.caps[i]);
            if (!refusal.empty()) {
                text += " (";
                text += refusal;
                text += ")";
            }
            text += "\n";
        }
    }
    return text;
}
