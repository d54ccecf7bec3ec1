// The grey picture shown while no forwarder writes: one NV12 frame of
// 1280 x 720 in which every byte is 127, shared read-only by every filter
// of the process and kept until the module is unloaded.
#pragma once

#include <cstdint>

inline constexpr std::int32_t placeholder_picture_width = 1280;
inline constexpr std::int32_t placeholder_picture_height = 720;

// The picture's bytes, made on the first call in the process (frame threads
// may call it at the same time).
const std::uint8_t* placeholder_picture();
