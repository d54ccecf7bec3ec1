// The video format blocks of DirectShow media types (VIDEOINFOHEADER and
// VIDEOINFOHEADER2) read from their bytes, as another filter handed them
// over: any length, any alignment, any values. Portable, so that it is
// tested and fuzzed natively; media_type.cpp checks the offsets against the
// SDK's structures.
#pragma once

#include <cstddef>
#include <cstdint>

enum class VideoFormatBlock : std::int32_t {
    VideoInfo = 0,   // FORMAT_VideoInfo: VIDEOINFOHEADER, 88 bytes
    VideoInfo2 = 1,  // FORMAT_VideoInfo2: VIDEOINFOHEADER2, 112 bytes
};

inline constexpr std::size_t video_info_size = 88;
inline constexpr std::size_t video_info2_size = 112;
inline constexpr std::size_t video_info_bitmap_offset = 48;    // bmiHeader
inline constexpr std::size_t video_info2_bitmap_offset = 72;   // bmiHeader
inline constexpr std::size_t video_info_interval_offset = 40;  // AvgTimePerFrame, both kinds

struct VideoFormatFields {
    std::int32_t width = 0;
    std::int32_t height = 0;  // absolute
    bool flipped = false;     // the block's height was negative: top-down rows
    std::int64_t interval = 0;
};

// False for a block shorter than its kind, a width below 1, a height of 0,
// or one without an absolute value; `fields` is then left as it was.
bool parse_video_format_block(VideoFormatBlock kind, const std::uint8_t* block, std::size_t size,
                              VideoFormatFields* fields);
