// The NV12 picture the test writer puts into a queue, and what a filter must
// make of it. Distinct from the grey placeholder in every row.
#pragma once

#include <cstdint>
#include <vector>

#include "pixels/frame_scaler.h"

inline std::vector<std::uint8_t> make_test_pattern(std::int32_t width, std::int32_t height, std::uint32_t seed) {
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 3 / 2);
    std::uint8_t* luma = frame.data();
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            luma[y * width + x] = static_cast<std::uint8_t>(x * 7 + y * 13 + seed);
        }
    }
    std::uint8_t* chroma = luma + static_cast<std::size_t>(width) * height;
    for (std::int32_t y = 0; y < height / 2; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            chroma[y * width + x] = static_cast<std::uint8_t>(x * 3 + y * 5 + seed * 11 + (x % 2) * 64);
        }
    }
    return frame;
}

// The pattern resized and repacked as the filter's pin asks for.
inline std::vector<std::uint8_t> expected_from_pattern(const std::vector<std::uint8_t>& pattern,
                                                       std::int32_t source_width, std::int32_t source_height,
                                                       ScalerTargetFormat target, std::int32_t width,
                                                       std::int32_t height) {
    FrameScaler scaler;
    frame_scaler_init(scaler, target, width, height, source_width, source_height);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(frame_scaler_target_size(scaler)));
    frame_scaler_scale(scaler, out.data(), pattern.data());
    return out;
}
