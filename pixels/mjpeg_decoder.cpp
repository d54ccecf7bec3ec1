#include "pixels/mjpeg_decoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "pixels/row_kernels.h"

// Runs on the capture kit's streaming thread, inside the forwarder's frame
// callback, one frame at a time per decoder.
//
// libjpeg reports a failure through error_exit, which would end the process,
// and damaged data through warnings, after which it goes on and fills the
// rest of the picture with grey. Both leave the decode through longjmp back
// to decode_frame's setjmp. Nothing between the two has a destructor to run:
// every object the decode uses lives in the decoder record.

namespace {

constexpr std::uint8_t grey = 128;

// The most rows a component gives per call of jpeg_read_raw_data: its
// vertical sampling factor (at most 4) times the block height.
constexpr int max_band_rows = 4 * DCTSIZE;

enum class Sampling {
    I420,  // Y 2x2, Cb and Cr 1x1
    I422,  // Y 2x1
    I444,  // Y 1x1
    Grey,  // Y alone
};

struct DecoderErrors {
    jpeg_error_mgr manager;  // first: libjpeg hands back a pointer to it
    std::jmp_buf jump;
};

[[noreturn]] void leave_decode(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<DecoderErrors*>(cinfo->err)->jump, 1);
}

// Level -1 is a warning: the data is damaged and libjpeg would make up the
// rest. Trace levels (0 and up) are ignored.
void leave_on_warning(j_common_ptr cinfo, int level) {
    if (level < 0) {
        leave_decode(cinfo);
    }
}

void print_nothing(j_common_ptr) {}

bool sampling_of(const jpeg_decompress_struct& cinfo, Sampling& sampling) {
    const jpeg_component_info* c = cinfo.comp_info;
    if (cinfo.num_components == 1 && cinfo.jpeg_color_space == JCS_GRAYSCALE) {
        sampling = Sampling::Grey;
        return true;
    }
    if (cinfo.num_components != 3 || cinfo.jpeg_color_space != JCS_YCbCr) {
        return false;
    }
    for (int i = 1; i < 3; ++i) {
        if (c[i].h_samp_factor != 1 || c[i].v_samp_factor != 1) {
            return false;
        }
    }
    if (c[0].h_samp_factor == 2 && c[0].v_samp_factor == 2) {
        sampling = Sampling::I420;
    } else if (c[0].h_samp_factor == 2 && c[0].v_samp_factor == 1) {
        sampling = Sampling::I422;
    } else if (c[0].h_samp_factor == 1 && c[0].v_samp_factor == 1) {
        sampling = Sampling::I444;
    } else {
        return false;
    }
    return true;
}

}  // namespace

struct MjpegDecoder {
    jpeg_decompress_struct cinfo{};
    DecoderErrors errors{};
    bool created = false;

    // One band (the rows of one call of jpeg_read_raw_data) of the frame
    // being decoded: luma rows that cannot go straight into the frame, and
    // the two chroma planes. Grows with the frames, never shrinks.
    std::vector<std::uint8_t> band;
    JSAMPROW y_rows[max_band_rows] = {};
    JSAMPROW u_rows[max_band_rows] = {};
    JSAMPROW v_rows[max_band_rows] = {};

    // The frame being decoded.
    Sampling sampling = Sampling::I420;
    std::size_t width = 0;
    std::size_t height = 0;
    std::uint8_t* nv12 = nullptr;
    int luma_band_rows = 0;    // rows of Y per call
    int chroma_band_rows = 0;  // rows of Cb and Cr per call
    std::size_t luma_stride = 0;
    std::size_t chroma_stride = 0;
    bool luma_in_place = false;  // the decoder's luma rows are the frame's rows
};

namespace {

// Room in the band for one frame's layout. A size the process cannot
// allocate refuses the frame, as libjpeg's own memory failures do.
bool size_band(MjpegDecoder& d) {
    const jpeg_decompress_struct& cinfo = d.cinfo;
    const jpeg_component_info* c = cinfo.comp_info;
    // Whole MCUs across: the decoder writes every block of the last MCU.
    const std::size_t mcus = (d.width + DCTSIZE * cinfo.max_h_samp_factor - 1) / (DCTSIZE * cinfo.max_h_samp_factor);
    d.luma_stride = mcus * c[0].h_samp_factor * DCTSIZE;
    d.luma_band_rows = c[0].v_samp_factor * DCTSIZE;
    d.luma_in_place = d.luma_stride == d.width;
    d.chroma_stride = d.sampling == Sampling::Grey ? 0 : mcus * DCTSIZE;
    d.chroma_band_rows = d.sampling == Sampling::Grey ? 0 : DCTSIZE;
    const std::size_t bytes = d.luma_stride * static_cast<std::size_t>(d.luma_band_rows) +
                              2 * d.chroma_stride * static_cast<std::size_t>(d.chroma_band_rows);
    try {
        if (d.band.size() < bytes) {
            d.band.resize(bytes);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::uint8_t* next = d.band.data();
    for (int r = 0; r < d.luma_band_rows; ++r, next += d.luma_stride) {
        d.y_rows[r] = next;
    }
    for (int r = 0; r < d.chroma_band_rows; ++r, next += d.chroma_stride) {
        d.u_rows[r] = next;
    }
    for (int r = 0; r < d.chroma_band_rows; ++r, next += d.chroma_stride) {
        d.v_rows[r] = next;
    }
    return true;
}

// Luma rows from `top` on: straight into the frame where its rows are the
// decoder's rows, else (and below the last row) into the band.
void aim_luma_rows(MjpegDecoder& d, std::size_t top) {
    std::uint8_t* band_luma = d.band.data();
    for (int r = 0; r < d.luma_band_rows; ++r) {
        const std::size_t row = top + static_cast<std::size_t>(r);
        d.y_rows[r] = d.luma_in_place && row < d.height ? d.nv12 + row * d.width
                                                        : band_luma + static_cast<std::size_t>(r) * d.luma_stride;
    }
}

void take_luma_band(const MjpegDecoder& d, std::size_t top) {
    if (d.luma_in_place) {
        return;
    }
    for (int r = 0; r < d.luma_band_rows && top + static_cast<std::size_t>(r) < d.height; ++r) {
        std::memcpy(d.nv12 + (top + static_cast<std::size_t>(r)) * d.width, d.y_rows[r], d.width);
    }
}

// The NV12 chroma rows of the luma rows from `top` on that the band holds.
void take_chroma_band(const MjpegDecoder& d, std::size_t top) {
    std::uint8_t* uv_plane = d.nv12 + d.width * d.height;
    const int pairs = static_cast<int>(d.width / 2);
    const auto stride = static_cast<std::ptrdiff_t>(d.chroma_stride);
    const std::size_t last = std::min(top + static_cast<std::size_t>(d.luma_band_rows), d.height);
    for (std::size_t row = top; row < last; row += 2) {
        std::uint8_t* uv = uv_plane + (row / 2) * d.width;
        const std::size_t r = row - top;
        switch (d.sampling) {
        case Sampling::I420: merge_uv_row(d.u_rows[r / 2], d.v_rows[r / 2], uv, pairs); break;
        case Sampling::I422: i422_to_uv_row(d.u_rows[r], stride, d.v_rows[r], stride, uv, pairs); break;
        case Sampling::I444: i444_to_uv_row(d.u_rows[r], stride, d.v_rows[r], stride, uv, pairs); break;
        case Sampling::Grey: std::memset(uv, grey, d.width); break;
        }
    }
}

// Everything that may leave through longjmp; decode_frame catches it.
MjpegDecodeResult decode_frame_body(MjpegDecoder& d, const std::uint8_t* data, std::size_t size) {
    jpeg_decompress_struct& cinfo = d.cinfo;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        return MjpegDecodeResult::Corrupt;
    }
    if (cinfo.image_width != d.width || cinfo.image_height != d.height) {
        return MjpegDecodeResult::WrongSize;
    }
    // Webcams send baseline frames; a progressive one would need the whole
    // picture's coefficients in memory and several passes.
    if (cinfo.progressive_mode || !sampling_of(cinfo, d.sampling)) {
        return MjpegDecodeResult::Unsupported;
    }
    if (!size_band(d)) {
        return MjpegDecodeResult::Corrupt;
    }
    cinfo.raw_data_out = TRUE;
    cinfo.out_color_space = cinfo.jpeg_color_space;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    JSAMPARRAY planes[3] = {d.y_rows, d.u_rows, d.v_rows};
    const auto band_rows = static_cast<JDIMENSION>(d.luma_band_rows);
    while (cinfo.output_scanline < cinfo.output_height) {
        const std::size_t top = cinfo.output_scanline;
        aim_luma_rows(d, top);
        if (jpeg_read_raw_data(&cinfo, planes, band_rows) != band_rows) {
            return MjpegDecodeResult::Corrupt;
        }
        take_luma_band(d, top);
        take_chroma_band(d, top);
    }
    // What follows the last row (the end marker, padding) is not read: the
    // picture is whole.
    return MjpegDecodeResult::Ok;
}

MjpegDecodeResult decode_frame(MjpegDecoder& d, const std::uint8_t* data, std::size_t size) {
    if (setjmp(d.errors.jump) != 0) {
        jpeg_abort_decompress(&d.cinfo);
        return MjpegDecodeResult::Corrupt;
    }
    const MjpegDecodeResult result = decode_frame_body(d, data, size);
    jpeg_abort_decompress(&d.cinfo);
    return result;
}

}  // namespace

MjpegDecoder* mjpeg_decoder_create() {
    auto* decoder = new (std::nothrow) MjpegDecoder;
    if (decoder == nullptr) {
        return nullptr;
    }
    decoder->cinfo.err = jpeg_std_error(&decoder->errors.manager);
    decoder->errors.manager.error_exit = leave_decode;
    decoder->errors.manager.emit_message = leave_on_warning;
    decoder->errors.manager.output_message = print_nothing;
    if (setjmp(decoder->errors.jump) != 0) {
        delete decoder;  // libjpeg could not allocate its state: nothing to destroy
        return nullptr;
    }
    jpeg_create_decompress(&decoder->cinfo);
    decoder->created = true;
    return decoder;
}

void mjpeg_decoder_destroy(MjpegDecoder* decoder) {
    if (decoder == nullptr) {
        return;
    }
    if (decoder->created) {
        jpeg_destroy_decompress(&decoder->cinfo);
    }
    delete decoder;
}

MjpegDecodeResult mjpeg_decode_to_nv12(MjpegDecoder& decoder, const std::uint8_t* data, std::size_t size,
                                       std::int32_t width, std::int32_t height, std::uint8_t* nv12) {
    if (data == nullptr || size == 0 || nv12 == nullptr || width < 2 || height < 2 || width % 2 != 0 ||
        height % 2 != 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) {
        return MjpegDecodeResult::Corrupt;
    }
    // libjpeg takes the size as an unsigned long, 32 bits on Windows.
    if (size > std::numeric_limits<unsigned long>::max()) {
        return MjpegDecodeResult::Corrupt;
    }
    decoder.width = static_cast<std::size_t>(width);
    decoder.height = static_cast<std::size_t>(height);
    decoder.nv12 = nv12;
    return decode_frame(decoder, data, size);
}
