/*
 * Checks a requested frame size against a profile's range and, on a mismatch, words the refusal
 * with what the profile offers. Width and height are tested separately, and both must fit.
 */
#include "forwarder/profile_size.h"

namespace {

// Steps count from the minimum, not from zero: with minimum 160 and step 16, 176 passes, while 170
// leaves a remainder of 10 and fails.
bool on_grid(std::int32_t value, std::int32_t minimum, std::int32_t maximum, std::int32_t step) {
    if (value < minimum || value > maximum) {
        return false;
    }
    // 64-bit: a hostile maximum and minimum must not overflow the difference.
    return step <= 0 || (static_cast<std::int64_t>(value) - minimum) % step == 0;
}

std::string size_text(std::int32_t width, std::int32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

std::string profile_size_error(const DShow::FormatCaps& caps, std::int32_t profile, std::int32_t width,
                               std::int32_t height) {
    if (on_grid(width, caps.minWidth, caps.maxWidth, caps.widthStep) &&
        on_grid(height, caps.minHeight, caps.maxHeight, caps.heightStep)) {
        return {};
    }
    std::string text = "size " + size_text(width, height) + " is not offered by profile " + std::to_string(profile);
    if (caps.minWidth == caps.maxWidth && caps.minHeight == caps.maxHeight) {
        return text + " (" + size_text(caps.minWidth, caps.minHeight) + " only)";
    }
    text += " (" + size_text(caps.minWidth, caps.minHeight) + "-" + size_text(caps.maxWidth, caps.maxHeight);
    // A step of 0 or less prints as 1, so steps 16 and 0 read "16x1".
    if (caps.widthStep > 1 || caps.heightStep > 1) {
        text += " in steps of " +
                size_text(caps.widthStep > 0 ? caps.widthStep : 1, caps.heightStep > 0 ? caps.heightStep : 1);
    }
    return text + ")";
}
