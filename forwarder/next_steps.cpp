/*
 * Picks the advice shown after a message, from what was typed, the profile's format or the number
 * of frames received. The functions only build text; printing it is left to the caller.
 */
#include "forwarder/next_steps.h"

#include <limits>

#include "forwarder/command_line.h"

const char* const command_line_hint = "zav-vcam /? lists every option and exit code.";
const char* const size_value_hint =
    "--size takes the width and height joined by an x, such as -s 1280x720; zav-vcam /? lists every option.";

std::string camera_not_found_hint(const std::string& camera) {
    // The same rule as the camera choice: a whole number is a position.
    std::int32_t position = 0;
    // The lowest possible minimum rules out no value by its size, so a negative number also gets
    // the position hint. Only the success of the parse matters; the number is dropped.
    if (parse_int_at_least(camera, std::numeric_limits<std::int32_t>::min(), position)) {
        return "No camera has that position: zav-vcam --list-cameras lists every camera with its position and "
               "name.";
    }
    return "A name must match exactly, letter case, blanks and accents included: zav-vcam --list-cameras lists "
           "every camera with its position and name, and the position works too (-c 0).";
}

std::string compressed_profile_hint(PixelFormat format) {
    // Only MJPEG can be helped by the decode option, so other formats are pointed to a different
    // profile.
    if (format == PixelFormat::MJPEG) {
        return "Add --decode-mjpeg to forward it decoded (it costs some CPU), or pick a raw profile: zav-vcam "
               "--list-cameras marks the profiles that can be forwarded.";
    }
    return "Pick a raw profile, or an MJPEG one with --decode-mjpeg: zav-vcam --list-cameras marks the profiles "
           "that can be forwarded.";
}

std::string nothing_forwarded_hint(std::uint64_t received) {
    // Zero received means the camera itself was silent; above zero, frames arrived and the
    // summary's counters tell why they were unusable.
    if (received == 0) {
        return "The camera sent no frame at all, so it has no format to name (\"format Any\"). Check that no other "
               "app holds it and that it is switched on, then try again.";
    }
    return "Frames came but none could be used: \"dropped\" counts frames too short or of another size, "
           "\"conversion failed\" damaged ones. Try another profile of the camera.";
}
