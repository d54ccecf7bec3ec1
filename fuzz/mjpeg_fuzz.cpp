// An MJPEG camera frame -> NV12: any bytes are decoded or refused, never read
// past their end or written past the frame. A frame reported whole is whole:
// decoded over two buffers of different filling, it gives the same bytes, so
// none is left as the buffer had it; and it is in studio range (luma 16..235,
// chroma 16..240), whatever path its kind took. One decoder takes every
// input, as the forwarder's takes every frame of a run.
#include <cstdint>
#include <iterator>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "pixels/mjpeg_decoder.h"

namespace {

// The sizes a frame is asked to be, picked by the first byte: whole MCUs, and
// MCUs that hang over the picture's right and bottom edges.
struct Size {
    std::int32_t width;
    std::int32_t height;
};
constexpr Size kSizes[] = {{2, 2}, {16, 16}, {32, 8}, {64, 48}, {70, 38}, {96, 64}, {18, 34}, {48, 64}};

MjpegDecoder& decoder() {
    static MjpegDecoderHandle one(mjpeg_decoder_create());
    if (one == nullptr) __builtin_trap();
    return *one;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in{data, size};
    const Size s = kSizes[in.take<std::uint8_t>() % std::size(kSizes)];
    // The frame in a buffer of its own, so its end is exact.
    const std::vector<std::uint8_t> frame(in.data, in.data + in.size);
    const std::size_t nv12_size = static_cast<std::size_t>(s.width) * s.height * 3 / 2;
    std::vector<std::uint8_t> first(nv12_size, 0xA5);
    std::vector<std::uint8_t> second(nv12_size, 0x5A);
    const MjpegDecodeResult a =
        mjpeg_decode_to_nv12(decoder(), frame.data(), frame.size(), s.width, s.height, first.data());
    const MjpegDecodeResult b =
        mjpeg_decode_to_nv12(decoder(), frame.data(), frame.size(), s.width, s.height, second.data());
    if (a != b) __builtin_trap();
    if (a != MjpegDecodeResult::Ok) return 0;
    if (first != second) __builtin_trap();
    const std::size_t luma = static_cast<std::size_t>(s.width) * s.height;
    for (std::size_t i = 0; i < nv12_size; ++i) {
        const bool in_range = i < luma ? first[i] >= 16 && first[i] <= 235 : first[i] >= 16 && first[i] <= 240;
        if (!in_range) __builtin_trap();
    }
    return 0;
}
