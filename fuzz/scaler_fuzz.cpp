// The NV12 scaler between any two sizes in every target format, packed or at
// a stride, RGB bottom-up or top-down, stretched or cropped: it writes exactly the target frame and
// reads only the source frame (both buffers end where the frames end, so
// AddressSanitizer sees any step past them), leaves the bytes between rows as
// they were, writes nothing for a stride it refuses, and the CPU's fastest
// kernels (the shuffle tables, the vector conversions) give the bytes of the
// plain ones (the column gathers, the plain conversions) at every size pair.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "pixels/frame_scaler.h"
#include "pixels/row_kernels.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in{data, size};
    const auto target_format = static_cast<ScalerTargetFormat>(in.take<std::uint8_t>() % 5);
    const std::int32_t source_width = in.take_even_size(96);
    const std::int32_t source_height = in.take_even_size(96);
    const std::int32_t target_width = in.take_even_size(96);
    const std::int32_t target_height = in.take_even_size(96);
    // 0 (packed) or a stride around the row's pixels: a few bytes short of
    // them (refused), just enough, or wider, odd or even.
    const std::uint8_t stride_choice = in.take<std::uint8_t>();
    static constexpr int pixel_bytes[] = {1, 1, 2, 3, 4};
    const std::int32_t row = target_width * pixel_bytes[static_cast<int>(target_format)];
    const std::int32_t stride = stride_choice < 64 ? 0 : row + (stride_choice - 64) % 48 - 8;

    FrameScaler scaler;
    frame_scaler_init(scaler, target_format, target_width, target_height, source_width, source_height);
    scaler.target_stride = stride;
    scaler.target_top_down = (stride_choice & 1) != 0;
    // The centre crop reads a rectangle inside the source rows: its reads
    // must stay in the frame as the whole frame's do.
    scaler.fit = (stride_choice & 2) != 0 ? FrameFit::Crop : FrameFit::Stretch;
    std::vector<std::uint8_t> source(static_cast<std::size_t>(source_width) * source_height * 3 / 2);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = in.size ? in.data[i % in.size] : 0;
    const auto target_size = static_cast<std::size_t>(frame_scaler_target_size(scaler));
    if (!frame_scaler_can_scale(scaler)) {
        // Refused: a buffer the packed frame fits stays as it was.
        if (target_size != 0) __builtin_trap();
        std::vector<std::uint8_t> untouched(static_cast<std::size_t>(target_width) * target_height * 4, 0x5a);
        frame_scaler_scale(scaler, untouched.data(), source.data());
        for (std::uint8_t b : untouched) {
            if (b != 0x5a) __builtin_trap();
        }
        return 0;
    }
    // Two fills: a byte the scaler wrote the same in both, whatever the
    // buffer held, and a byte that differs was left alone. Left alone must
    // mean padding: past a row's pixels, within the stride.
    std::vector<std::uint8_t> target(target_size, 0x00);
    std::vector<std::uint8_t> target_ff(target_size, 0xff);
    use_row_kernels(cpu_level());
    frame_scaler_scale(scaler, target.data(), source.data());
    frame_scaler_scale(scaler, target_ff.data(), source.data());
    for (std::size_t i = 0; i < target_size; ++i) {
        if (target[i] == target_ff[i]) continue;
        const std::size_t packed_row = static_cast<std::size_t>(row + 3) / 4 * 4;  // RGB24 pads; others are even
        const std::size_t first_stride =
            stride != 0 ? static_cast<std::size_t>(stride)
                        : (target_format == ScalerTargetFormat::RGB24 ? packed_row : static_cast<std::size_t>(row));
        const std::size_t luma_plane = first_stride * static_cast<std::size_t>(target_height);
        const bool i420_chroma = target_format == ScalerTargetFormat::I420 && i >= luma_plane;
        const std::size_t row_stride = i420_chroma ? first_stride / 2 : first_stride;
        const std::size_t row_pixels = i420_chroma ? static_cast<std::size_t>(row) / 2 : static_cast<std::size_t>(row);
        const std::size_t at = i420_chroma ? (i - luma_plane) % row_stride : i % row_stride;
        if (at < row_pixels) __builtin_trap();
    }
    std::vector<std::uint8_t> plain(target.size());
    use_row_kernels(CpuLevel::Plain);
    frame_scaler_scale(scaler, plain.data(), source.data());
    if (plain != target) __builtin_trap();
    return 0;
}
