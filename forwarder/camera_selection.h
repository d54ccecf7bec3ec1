// Choosing a camera by list position or friendly name, and the -l listing of
// its formats. Windows only (the capture kit and COM). All of it runs on
// zav-vcam's main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "capture/capture_kit.h"
#include "forwarder/forward_result.h"

// The video input devices in the kit's order; empty when none was found or
// the enumeration failed.
std::vector<DShow::CaptureDeviceInfo> enumerate_cameras();

// `camera` is the command-line text (UTF-8). A whole base-10 32-bit number
// selects by position and never falls back to a name; anything else must
// equal a friendly name exactly. The first match wins.
std::optional<DShow::CaptureDeviceInfo> find_camera(const std::vector<DShow::CaptureDeviceInfo>& cameras,
                                                    const std::string& camera);

// The header line and one line per uncompressed format; each line's number is
// the format's position in `caps`, which is the forwarder's profile number.
// With `decode_mjpeg`, MJPEG entries are listed too, marked as decoded.
std::string format_listing_text(const DShow::CaptureDeviceInfo& camera, bool decode_mjpeg = false);

// The -l command: code 0 with the listing, or 2 when no camera matches.
// One of this system's own cameras gets a note line after it.
ForwardResult list_camera_formats(const std::string& camera, bool decode_mjpeg);

// --list-cameras: every camera with its profiles (camera_overview.h); 2 and
// "no cameras found" when there is none.
ForwardResult list_all_cameras();

// Whether a profile of this format can be forwarded at all: every raw
// format, and MJPEG when it is decoded.
bool is_listed_format(PixelFormat format, bool decode_mjpeg);
