/*
 * Pulls the size, row order and frame interval out of a raw format block of either kind. The
 * length is checked against the kind's full size before anything is read, which keeps every fixed
 * offset inside the block, and the fields are written together once both dimensions have passed.
 */
#include "dshow/video_format_block.h"

#include <cstring>
#include <limits>

namespace {

// Copied out byte by byte: the block need not be aligned.
template <typename T>
T read_at(const std::uint8_t* block, std::size_t offset) {
    T value;
    std::memcpy(&value, block + offset, sizeof value);
    return value;
}

}  // namespace

bool parse_video_format_block(VideoFormatBlock kind, const std::uint8_t* block, std::size_t size,
                              VideoFormatFields* fields) {
    if (block == nullptr || fields == nullptr) return false;
    std::size_t bitmap = 0;
    switch (kind) {
    case VideoFormatBlock::VideoInfo:
        if (size < video_info_size) return false;
        bitmap = video_info_bitmap_offset;
        break;
    case VideoFormatBlock::VideoInfo2:
        if (size < video_info2_size) return false;
        bitmap = video_info2_bitmap_offset;
        break;
    default: return false;
    }
    // BITMAPINFOHEADER: biSize, then biWidth and biHeight.
    const auto width = read_at<std::int32_t>(block, bitmap + 4);
    const auto height = read_at<std::int32_t>(block, bitmap + 8);
    // The smallest 32-bit height is refused because negating it below would overflow. A height of
    // -480 passes and becomes 480 with flipped set.
    if (width < 1 || height == 0 || height == std::numeric_limits<std::int32_t>::min()) return false;
    fields->width = width;
    fields->height = height < 0 ? -height : height;
    fields->flipped = height < 0;
    // Handed on unchecked: an interval of zero or less does not fail the block.
    fields->interval = read_at<std::int64_t>(block, video_info_interval_offset);
    return true;
}
