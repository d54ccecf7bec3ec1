// A reader attached to a block whose every byte another process wrote: any
// header, any state, any slot offsets and sizes. Reading it must never step
// outside the view or the destination, whatever the header claims.
#include <cstdint>
#include <vector>

#include "frame_queue/frame_queue_block.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in{data, size};
    // The reader's own choices first: its target and how many reads it tries.
    const auto target_format = static_cast<ScalerTargetFormat>(in.take<std::uint8_t>() % 3);
    const std::int32_t target_width = in.take_even_size(64);
    const std::int32_t target_height = in.take_even_size(64);
    const int reads = 1 + in.take<std::uint8_t>() % 4;
    // The rest is the block, in a view that ends where the input does.
    std::vector<std::uint8_t> view(in.data, in.data + in.size);

    FrameQueueSide side;
    if (!frame_queue_block_attach(side, view.data(), view.size())) return 0;
    for (int i = 0; i < reads; ++i) {
        if (frame_queue_block_state(side) != FrameQueueState::Ready) return 0;
        const FrameQueueInfo info = frame_queue_block_info(side);
        const std::int32_t width = info.width;
        const std::int32_t height = info.height;
        if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return 0;
        FrameScaler scaler;
        frame_scaler_init(scaler, target_format, target_width, target_height, width, height);
        std::vector<std::uint8_t> destination(frame_scaler_target_size(scaler));
        std::int64_t timestamp = 0;
        frame_queue_block_read(side, scaler, destination.data(), destination.size(), &timestamp);
    }
    return 0;
}
