#include "forwarder/camera_selection.h"

#include <cstdint>
#include <limits>

#include "common/pixel_format_names.h"
#include "common/win/com_scope.h"
#include "common/win/text_conversion.h"
#include "forwarder/camera_overview.h"
#include "forwarder/command_line.h"
#include "forwarder/display_name.h"
#include "forwarder/next_steps.h"
#include "forwarder/own_cameras.h"

std::vector<DShow::CaptureDeviceInfo> enumerate_cameras() {
    // Nested inside whatever the caller set up; the kit needs COM on this thread.
    const ComScope com(ComScope::Apartment::MultiThreaded);
    std::vector<DShow::CaptureDeviceInfo> cameras;
    // A failed enumeration (traced by the kit) simply leaves a short or empty list.
    DShow::ListVideoDevices(cameras);
    return cameras;
}

std::optional<DShow::CaptureDeviceInfo> find_camera(const std::vector<DShow::CaptureDeviceInfo>& cameras,
                                                    const std::string& camera) {
    // A number is the whole argument as a signed 32-bit decimal, the same rule
    // the command line applies to its integer options.
    std::int32_t index = 0;
    if (parse_int_at_least(camera, std::numeric_limits<std::int32_t>::min(), index)) {
        if (index >= 0 && static_cast<std::uint64_t>(index) < cameras.size()) {
            return cameras[static_cast<std::size_t>(index)];
        }
        return std::nullopt;
    }
    const std::wstring name = wide_from_utf8(camera);
    for (const DShow::CaptureDeviceInfo& info : cameras) {
        if (info.name == name) {
            return info;
        }
    }
    return std::nullopt;
}

bool is_listed_format(PixelFormat format, bool decode_mjpeg) {
    return !is_compressed_format(format) || (decode_mjpeg && format == PixelFormat::MJPEG);
}

std::string format_listing_text(const DShow::CaptureDeviceInfo& camera, bool decode_mjpeg) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
    // "literal" + std::string temporaries.
    std::string text = "Formats for \"";
    text += display_name_of_wide(camera.name);
    text += "\":\n";
    for (std::size_t i = 0; i < camera.caps.size(); ++i) {
        const DShow::FormatCaps& caps = camera.caps[i];
        if (!is_listed_format(caps.format, decode_mjpeg)) {
            continue;  // the position still counts: it is the profile number
        }
        text += "  [";
        text += std::to_string(i);
        text += "] ";
        text += profile_size_and_rate_text(caps);
        text += " ";
        text += pixel_format_name(caps.format);
        if (is_compressed_format(caps.format)) {
            text += " (decoded)";
        }
        text += "\n";
    }
    return text;
}

ForwardResult list_camera_formats(const std::string& camera, bool decode_mjpeg) {
    const ComScope com(ComScope::Apartment::MultiThreaded);
    const std::vector<DShow::CaptureDeviceInfo> cameras = enumerate_cameras();
    const std::optional<DShow::CaptureDeviceInfo> chosen = find_camera(cameras, camera);
    if (!chosen) {
        return {kExitNotFound, "camera not found: " + camera, camera_not_found_hint(camera)};
    }
    return {kExitOk, format_listing_text(*chosen, decode_mjpeg) + own_camera_note(*chosen)};
}

ForwardResult list_all_cameras() {
    const ComScope com(ComScope::Apartment::MultiThreaded);
    const std::vector<DShow::CaptureDeviceInfo> cameras = enumerate_cameras();
    if (cameras.empty()) {
        return {kExitNotFound, "no cameras found",
                "Plug a camera in (or check that its driver is installed and that it is switched on) and try again."};
    }
    std::vector<CameraOverview> overview;
    for (const DShow::CaptureDeviceInfo& camera : cameras) {
        overview.push_back({display_name_of_wide(camera.name), camera.caps, own_camera_instance(camera)});
    }
    return {kExitOk, camera_overview_text(overview)};
}
