// Motion-JPEG camera frame -> NV12, through libjpeg-turbo's raw output: the
// JPEG's own Y, Cb and Cr planes, with no colour conversion, turned into NV12
// by our row kernels band by band, straight into the caller's frame (the
// forwarder's queue slot). Portable: no Windows headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// libjpeg's state and the band buffers of one decoder, reused frame after
// frame; opaque to callers.
struct MjpegDecoder;

enum class MjpegDecodeResult : std::int32_t {
    Ok = 0,
    WrongSize = 1,    // a whole JPEG, but not of the size asked for
    Corrupt = 2,      // truncated, damaged, or no JPEG at all
    Unsupported = 3,  // a JPEG the NV12 path cannot take (colour space, sampling, progressive)
};

// Null when the process cannot allocate it.
MjpegDecoder* mjpeg_decoder_create();
// Null is ignored.
void mjpeg_decoder_destroy(MjpegDecoder* decoder);

struct MjpegDecoderDestroyer {
    void operator()(MjpegDecoder* decoder) const { mjpeg_decoder_destroy(decoder); }
};
using MjpegDecoderHandle = std::unique_ptr<MjpegDecoder, MjpegDecoderDestroyer>;

// Decodes one frame of `size` bytes into the NV12 frame at `nv12`, of width x
// height (even, positive) and width * height * 3 / 2 bytes. Frames without
// Huffman tables (the motion-JPEG convention) get the standard ones. Any
// warning of the decoder (data cut short, a damaged restart interval) makes
// the frame Corrupt: it would otherwise be completed with grey. On anything
// but Ok, `nv12` holds an unfinished frame that must not be shown. Chroma
// of 4:2:2 and 4:4:4 is the floor of the mean of each 2 x 2 block's values,
// as for packed 4:2:2 and RGB24 sources; greyscale gets chroma 128.
MjpegDecodeResult mjpeg_decode_to_nv12(MjpegDecoder& decoder, const std::uint8_t* data, std::size_t size,
                                       std::int32_t width, std::int32_t height, std::uint8_t* nv12);
