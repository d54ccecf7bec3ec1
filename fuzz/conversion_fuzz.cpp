// Camera frame -> NV12 for every kind: any size claim over any bytes either
// converts into exactly one NV12 frame or is refused, and never reads past
// the frame the camera handed over (AddressSanitizer sees the input's end).
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "pixels/nv12_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in{data, size};
    const auto kind = static_cast<Nv12SourceKind>(in.take<std::uint8_t>() % 6);
    // Any width and height, odd and negative ones too: the conversion must
    // refuse what it cannot convert.
    const std::int32_t width = in.take<std::int16_t>() % 200;
    const std::int32_t height = in.take<std::int16_t>() % 200;
    // The rest is the frame, in a buffer of its own so its end is exact.
    const std::vector<std::uint8_t> frame(in.data, in.data + in.size);
    std::vector<std::uint8_t> nv12;
    if (convert_frame_to_nv12(kind, frame.data(), frame.size(), width, height, nv12)) {
        if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0) __builtin_trap();
        if (nv12.size() < static_cast<std::size_t>(width) * height * 3 / 2) __builtin_trap();
    }
    return 0;
}
