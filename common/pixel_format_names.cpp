/*
 * Translates between capture formats and their text names, both ways, through one constant table.
 * pixel_format_name adds words for values the table lacks and overrides the table for YVYU, so its
 * output does not always read back as the same format.
 */
#include "common/pixel_format_names.h"

namespace {

struct FormatName {
    PixelFormat format;
    const char* name;
};

constexpr FormatName kFormatNames[] = {
    {PixelFormat::ARGB, "ARGB"},   {PixelFormat::XRGB, "RGB32"}, {PixelFormat::RGB24, "RGB24"},
    {PixelFormat::I420, "I420"},   {PixelFormat::NV12, "NV12"},  {PixelFormat::YV12, "YV12"},
    {PixelFormat::Y800, "Y800"},   {PixelFormat::P010, "P010"},  {PixelFormat::YVYU, "YVYU"},
    {PixelFormat::YUY2, "YUY2"},   {PixelFormat::UYVY, "UYVY"},  {PixelFormat::HDYC, "HDYC"},
    {PixelFormat::MJPEG, "MJPEG"}, {PixelFormat::H264, "H264"},  {PixelFormat::HEVC, "HEVC"},
};

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Only `text` is raised to upper case, so a table name with a small letter in it would never
// match.
bool same_letters(std::string_view text, std::string_view name) {
    if (text.size() != name.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (upper(text[i]) != name[i]) return false;
    }
    return true;
}

}  // namespace

const char* pixel_format_table_name(PixelFormat format) {
    for (const FormatName& entry : kFormatNames) {
        if (entry.format == format) return entry.name;
    }
    return nullptr;
}

PixelFormat pixel_format_from_name(std::string_view name) {
    for (const FormatName& entry : kFormatNames) {
        if (same_letters(name, entry.name)) return entry.format;
    }
    // The enumeration's own word for RGB32, as older versions printed it.
    if (same_letters(name, "XRGB")) return PixelFormat::XRGB;
    // Text outside the table ends here, including "Any" and "Unsupported".
    return PixelFormat::Unknown;
}

const char* pixel_format_name(PixelFormat format) {
    switch (format) {
    case PixelFormat::Any: return "Any";
    case PixelFormat::Unknown: return "Unknown";
    // Must come before the table lookup, which would answer "YVYU".
    case PixelFormat::YVYU: return "Unsupported";
    default: break;
    }
    const char* name = pixel_format_table_name(format);
    return name != nullptr ? name : "Unsupported";
}
