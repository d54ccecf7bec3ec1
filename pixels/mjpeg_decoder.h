// Motion-JPEG camera frame -> studio-range NV12 through libjpeg-turbo. The
// samplings webcams send (4:2:0, 4:2:2, 4:4:4, greyscale; baseline, one
// scan) go through libjpeg-turbo's raw output: the JPEG's own Y, Cb and Cr
// planes, turned into NV12 by our row kernels band by band, straight into
// the caller's frame (the forwarder's queue slot). Every other kind
// libjpeg-turbo decodes (other samplings, RGB components, progressive or
// multi-scan frames) goes through its own upsampling and colour output, a
// row pair at a time. Portable: no Windows headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// libjpeg's state and the band buffers of one decoder, reused frame after
// frame; opaque to callers.
struct MjpegDecoder;

enum class MjpegDecodeResult : std::int32_t {
    Ok = 0,
    WrongSize = 1,    // a whole JPEG, but smaller than the size asked for, or more than 16 larger
    Corrupt = 2,      // damaged: cut off, bits wrong, or no JPEG at all
    Unsupported = 3,  // a JPEG libjpeg-turbo cannot turn into YCbCr or RGB (CMYK, 12-bit, ...)
};

// Null when the process cannot allocate it.
MjpegDecoder* mjpeg_decoder_create();
// Null is ignored.
void mjpeg_decoder_destroy(MjpegDecoder* decoder);

struct MjpegDecoderDestroyer {
    void operator()(MjpegDecoder* decoder) const { mjpeg_decoder_destroy(decoder); }
};
using MjpegDecoderHandle = std::unique_ptr<MjpegDecoder, MjpegDecoderDestroyer>;

// How much larger than its media type a frame may be coded and still be
// shown, cropped to the type's size from the top left: encoders that code
// whole blocks send 1920x1088 for 1920x1080.
inline constexpr std::int32_t kMjpegMaxOverhang = 16;

// Decodes one frame of `size` bytes into the NV12 frame at `nv12`, of width x
// height (even, positive) and width * height * 3 / 2 bytes, in studio range
// (row_kernels.h, studio_luma and studio_chroma). Frames as webcams send
// them are taken: without Huffman tables (the standard ones are used), with
// zero bytes before the start marker, with bytes after the end, or with the
// end marker missing after a complete scan. A frame whose picture data is
// incomplete or damaged (what libjpeg-turbo would fill with grey or
// resynchronise over) is Corrupt. On anything but Ok, `nv12` holds an
// unfinished frame that must not be shown. Chroma of each 2 x 2 block is the
// floor of the mean of the samples it covers; greyscale gets chroma 128.
MjpegDecodeResult mjpeg_decode_to_nv12(MjpegDecoder& decoder, const std::uint8_t* data, std::size_t size,
                                       std::int32_t width, std::int32_t height, std::uint8_t* nv12);
