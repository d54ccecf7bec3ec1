// The NV12 scaler between any two sizes in every target format: it writes
// exactly the target frame and reads only the source frame (both buffers end
// where the frames end, so AddressSanitizer sees any step past them), and
// the CPU's fastest kernels (the shuffle tables) give the bytes of the plain
// ones (the column gathers) at every size pair.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "pixels/frame_scaler.h"
#include "pixels/row_kernels.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in{data, size};
    const auto target_format = static_cast<ScalerTargetFormat>(in.take<std::uint8_t>() % 3);
    const std::int32_t source_width = in.take_even_size(96);
    const std::int32_t source_height = in.take_even_size(96);
    const std::int32_t target_width = in.take_even_size(96);
    const std::int32_t target_height = in.take_even_size(96);

    FrameScaler scaler;
    frame_scaler_init(scaler, target_format, target_width, target_height, source_width, source_height);
    std::vector<std::uint8_t> source(static_cast<std::size_t>(source_width) * source_height * 3 / 2);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = in.size ? in.data[i % in.size] : 0;
    std::vector<std::uint8_t> target(frame_scaler_target_size(scaler));
    use_row_kernels(cpu_level());
    frame_scaler_scale(scaler, target.data(), source.data());
    std::vector<std::uint8_t> plain(target.size());
    use_row_kernels(CpuLevel::Plain);
    frame_scaler_scale(scaler, plain.data(), source.data());
    if (plain != target) __builtin_trap();
    return 0;
}
