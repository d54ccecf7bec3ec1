// A frame queue block in ordinary memory for the portable tests: zero-filled
// as a fresh mapping is, with the header of `width` x `height` NV12 frames
// written by `writer`.
#pragma once

#include <cstdint>
#include <vector>

#include "frame_queue/frame_queue_block.h"

// Empty when the frame size has no layout.
inline std::vector<std::uint8_t> created_block(FrameQueueSide& writer, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t frame_size = width * height * 3 / 2;
    FrameQueueLayout layout{};
    if (!frame_queue_layout(frame_size, layout)) {
        return {};
    }
    std::vector<std::uint8_t> block(layout.block_size, 0);
    frame_queue_block_create(writer, block.data(), layout, width, height, 333333, FrameQueueFormat::NV12, frame_size);
    return block;
}
