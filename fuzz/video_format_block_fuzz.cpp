// A video media type's format block as another filter might hand it over:
// any kind, any length, any bytes. The reader either refuses it or gives a
// usable size, and never reads past the block (AddressSanitizer sees the
// block's end).
#include <cstdint>
#include <vector>

#include "dshow/video_format_block.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in{data, size};
    const auto kind = static_cast<VideoFormatBlock>(in.take<std::uint8_t>() % 3);  // 2 is no kind at all
    const std::vector<std::uint8_t> block(in.data, in.data + in.size);
    VideoFormatFields fields;
    if (parse_video_format_block(kind, block.data(), block.size(), &fields)) {
        if (fields.width < 1 || fields.height < 1) __builtin_trap();
    }
    return 0;
}
