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
// After jpeglib.h: the message codes.
#include <jerror.h>

#include "pixels/row_kernels.h"

// Runs on the capture kit's streaming thread, inside the forwarder's frame
// callback, one frame at a time per decoder.
//
// libjpeg reports a failure through error_exit, which would end the process,
// and damaged data through warnings, after which it goes on and fills the
// rest of the picture with grey. Failures and the warnings that mean a
// damaged picture leave the decode through longjmp back to decode_frame's
// setjmp. Nothing between the two has a destructor to run: every object the
// decode uses lives in the decoder record.
//
// What each warning of the picture data means here:
// - JWRN_JPEG_EOF: the data ended and libjpeg made up an end marker. Alone,
//   after a complete scan, it is a frame without its end marker: shown.
//   Where the scan was not complete, JWRN_HIT_MARKER follows it.
// - JWRN_HIT_MARKER: the scan needed bits past a marker (the made-up end, a
//   restart or end marker too early): a frame cut off or damaged; refused.
// - JWRN_EXTRANEOUS_DATA inside the scan (bytes skipped before a restart
//   marker), JWRN_MUST_RESYNC and JWRN_NOT_SEQUENTIAL (restart markers out of
//   order), JWRN_HUFF_BAD_CODE and every other warning after the header:
//   damaged; refused.
// - Warnings while the header is read (an unknown JFIF version, bytes between
//   segments) leave the picture whole: ignored.
// Multi-scan frames (progressive ones) are read whole before the first row
// comes out: there, a missing end is shown only when every coefficient of
// every component has arrived.

namespace {

constexpr std::uint8_t grey = 128;

// The most rows a component gives per call of jpeg_read_raw_data: its
// vertical sampling factor (at most 4) times the block height.
constexpr int max_band_rows = 4 * DCTSIZE;

enum class Path {
    I420,  // raw planes: Y 2x2, Cb and Cr 1x1
    I422,  // Y 2x1
    I444,  // Y 1x1
    Grey,  // Y alone
    Ycc,   // libjpeg-turbo's upsampling to Y, Cb, Cr per pixel
    Bgr,   // libjpeg-turbo's colour output as B, G, R (RGB components, or greyscale in several scans)
};

struct DecoderErrors {
    jpeg_error_mgr manager;  // first: libjpeg hands back a pointer to it
    std::jmp_buf jump;
    bool in_scan = false;     // the header is read: warnings are about the picture
    bool data_ended = false;  // JWRN_JPEG_EOF within the picture data
};

[[noreturn]] void leave_decode(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<DecoderErrors*>(cinfo->err)->jump, 1);
}

// Level -1 is a warning; trace levels (0 and up) are ignored.
void judge_warning(j_common_ptr cinfo, int level) {
    auto* errors = reinterpret_cast<DecoderErrors*>(cinfo->err);
    if (level >= 0 || !errors->in_scan) {
        return;
    }
    if (errors->manager.msg_code == JWRN_JPEG_EOF) {
        errors->data_ended = true;
        return;
    }
    leave_decode(cinfo);
}

void print_nothing(j_common_ptr) {}

// Failures that say what libjpeg-turbo cannot do rather than what is wrong
// with the frame.
bool is_unsupported(int msg_code) {
    return msg_code == JERR_BAD_PRECISION || msg_code == JERR_NOT_COMPILED || msg_code == JERR_CONVERSION_NOTIMPL ||
           msg_code == JERR_ARITH_NOTIMPL;
}

bool several_scans(const jpeg_decompress_struct& cinfo) {
    return cinfo.progressive_mode || cinfo.comps_in_scan < cinfo.num_components;
}

bool path_of(const jpeg_decompress_struct& cinfo, Path& path) {
    const jpeg_component_info* c = cinfo.comp_info;
    const bool one_scan = !several_scans(cinfo);
    if (cinfo.num_components == 1 && cinfo.jpeg_color_space == JCS_GRAYSCALE) {
        path = one_scan ? Path::Grey : Path::Bgr;
        return true;
    }
    if (cinfo.num_components != 3) {
        return false;
    }
    if (cinfo.jpeg_color_space == JCS_RGB) {
        path = Path::Bgr;
        return true;
    }
    if (cinfo.jpeg_color_space != JCS_YCbCr) {
        return false;
    }
    path = Path::Ycc;
    if (!one_scan) {
        return true;
    }
    for (int i = 1; i < 3; ++i) {
        if (c[i].h_samp_factor != 1 || c[i].v_samp_factor != 1) {
            return true;
        }
    }
    if (c[0].h_samp_factor == 2 && c[0].v_samp_factor == 2) {
        path = Path::I420;
    } else if (c[0].h_samp_factor == 2 && c[0].v_samp_factor == 1) {
        path = Path::I422;
    } else if (c[0].h_samp_factor == 1 && c[0].v_samp_factor == 1) {
        path = Path::I444;
    }
    return true;
}

// Coded at the size asked for, or up to kMjpegMaxOverhang larger.
bool fits(JDIMENSION coded, std::size_t wanted) {
    return coded >= wanted && coded - wanted <= static_cast<std::size_t>(kMjpegMaxOverhang);
}

// A progressive frame has all of its picture once every coefficient of every
// component has had its last bit (coef_bits 0; -1 is none yet).
bool every_coefficient_arrived(const jpeg_decompress_struct& cinfo) {
    if (!cinfo.progressive_mode || cinfo.coef_bits == nullptr) {
        return false;
    }
    for (int c = 0; c < cinfo.num_components; ++c) {
        for (int k = 0; k < DCTSIZE2; ++k) {
            if (cinfo.coef_bits[c][k] != 0) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

struct MjpegDecoder {
    jpeg_decompress_struct cinfo{};
    DecoderErrors errors{};  // jpeg_create_decompress keeps cinfo.err

    // One band (the rows of one call of jpeg_read_raw_data, or the row pair
    // of jpeg_read_scanlines) of the frame being decoded: luma rows that
    // cannot go straight into the frame, and the two chroma planes. Grows
    // with the frames, never shrinks.
    std::vector<std::uint8_t> band;
    JSAMPROW y_rows[max_band_rows] = {};
    JSAMPROW u_rows[max_band_rows] = {};
    JSAMPROW v_rows[max_band_rows] = {};

    // The frame being decoded: the size asked for (the JPEG may be coded a
    // little larger) and where it goes.
    Path path = Path::I420;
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

// Room in the band for `bytes`. A size the process cannot allocate refuses
// the frame, as libjpeg's own memory failures do.
bool reserve_band(MjpegDecoder& d, std::size_t bytes) {
    try {
        if (d.band.size() < bytes) {
            d.band.resize(bytes);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The raw planes' layout of one frame in the band.
bool size_planes_band(MjpegDecoder& d) {
    const jpeg_decompress_struct& cinfo = d.cinfo;
    const jpeg_component_info* c = cinfo.comp_info;
    // Whole MCUs across the coded width: the decoder writes every block of
    // the last MCU.
    const std::size_t mcu_width = static_cast<std::size_t>(DCTSIZE) * static_cast<std::size_t>(cinfo.max_h_samp_factor);
    const std::size_t mcus = (cinfo.image_width + mcu_width - 1) / mcu_width;
    const bool grey_only = d.path == Path::Grey;
    d.luma_stride = mcus * static_cast<std::size_t>(c[0].h_samp_factor) * DCTSIZE;
    d.luma_band_rows = c[0].v_samp_factor * DCTSIZE;
    d.luma_in_place = d.luma_stride == d.width;
    d.chroma_stride = grey_only ? 0 : mcus * DCTSIZE;
    d.chroma_band_rows = grey_only ? 0 : DCTSIZE;
    const std::size_t bytes = d.luma_stride * static_cast<std::size_t>(d.luma_band_rows) +
                              2 * d.chroma_stride * static_cast<std::size_t>(d.chroma_band_rows);
    if (!reserve_band(d, bytes)) {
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

// The band's luma rows to studio range in the frame: in place where they
// were decoded into it, else from the band (cropped to the frame's width).
void take_luma_band(const MjpegDecoder& d, const RowKernels& k, std::size_t top) {
    const int width = static_cast<int>(d.width);
    for (int r = 0; r < d.luma_band_rows && top + static_cast<std::size_t>(r) < d.height; ++r) {
        std::uint8_t* row = d.nv12 + (top + static_cast<std::size_t>(r)) * d.width;
        k.jpeg_y_to_studio_row(d.luma_in_place ? row : d.y_rows[r], row, width);
    }
}

// The NV12 chroma rows of the luma rows from `top` on that the band holds.
void take_chroma_band(const MjpegDecoder& d, const RowKernels& k, std::size_t top) {
    std::uint8_t* uv_plane = d.nv12 + d.width * d.height;
    const int pairs = static_cast<int>(d.width / 2);
    const auto stride = static_cast<std::ptrdiff_t>(d.chroma_stride);
    const std::size_t last = std::min(top + static_cast<std::size_t>(d.luma_band_rows), d.height);
    for (std::size_t row = top; row < last; row += 2) {
        std::uint8_t* uv = uv_plane + (row / 2) * d.width;
        const std::size_t r = row - top;
        switch (d.path) {
        case Path::I420: k.jpeg_u_v_to_studio_uv_row(d.u_rows[r / 2], d.v_rows[r / 2], uv, pairs); break;
        case Path::I422: k.jpeg_i422_to_studio_uv_row(d.u_rows[r], stride, d.v_rows[r], stride, uv, pairs); break;
        case Path::I444: k.jpeg_i444_to_studio_uv_row(d.u_rows[r], stride, d.v_rows[r], stride, uv, pairs); break;
        default: std::memset(uv, grey, d.width); break;
        }
    }
}

// The raw planes, band by band, down to the last row of the frame (rows the
// frame crops off are not decoded).
MjpegDecodeResult decode_planes(MjpegDecoder& d) {
    jpeg_decompress_struct& cinfo = d.cinfo;
    if (!size_planes_band(d)) {
        return MjpegDecodeResult::Corrupt;
    }
    cinfo.raw_data_out = TRUE;
    cinfo.out_color_space = cinfo.jpeg_color_space;
    jpeg_start_decompress(&cinfo);
    const RowKernels& k = row_kernels();
    JSAMPARRAY planes[3] = {d.y_rows, d.u_rows, d.v_rows};
    const auto band_rows = static_cast<JDIMENSION>(d.luma_band_rows);
    while (cinfo.output_scanline < d.height) {
        const std::size_t top = cinfo.output_scanline;
        aim_luma_rows(d, top);
        if (jpeg_read_raw_data(&cinfo, planes, band_rows) != band_rows) {
            return MjpegDecodeResult::Corrupt;
        }
        take_luma_band(d, k, top);
        take_chroma_band(d, k, top);
    }
    return MjpegDecodeResult::Ok;
}

// libjpeg-turbo's own upsampling and colour output, a row pair at a time.
MjpegDecodeResult decode_scanlines(MjpegDecoder& d) {
    jpeg_decompress_struct& cinfo = d.cinfo;
    cinfo.raw_data_out = FALSE;
    cinfo.out_color_space = d.path == Path::Bgr ? JCS_EXT_BGR : JCS_YCbCr;
    // Multi-scan frames are read whole here.
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3) {
        return MjpegDecodeResult::Unsupported;
    }
    const std::size_t stride = static_cast<std::size_t>(cinfo.output_width) * 3;
    if (!reserve_band(d, 2 * stride)) {
        return MjpegDecodeResult::Corrupt;
    }
    const RowKernels& k = row_kernels();
    const int width = static_cast<int>(d.width);
    JSAMPROW rows[2] = {d.band.data(), d.band.data() + stride};
    for (std::size_t top = 0; top < d.height; top += 2) {
        for (JDIMENSION got = 0; got < 2;) {
            const JDIMENSION read = jpeg_read_scanlines(&cinfo, rows + got, 2 - got);
            if (read == 0) {
                return MjpegDecodeResult::Corrupt;
            }
            got += read;
        }
        std::uint8_t* y = d.nv12 + top * d.width;
        std::uint8_t* uv = d.nv12 + d.width * d.height + (top / 2) * d.width;
        const auto src_stride = static_cast<std::ptrdiff_t>(stride);
        const auto dst_stride = static_cast<std::ptrdiff_t>(d.width);
        if (d.path == Path::Bgr) {
            k.rgb24_to_nv12_row_pair(rows[0], src_stride, y, dst_stride, uv, width);
        } else {
            jpeg_ycc_to_studio_nv12_row_pair(rows[0], src_stride, y, dst_stride, uv, width);
        }
    }
    return MjpegDecodeResult::Ok;
}

// Everything that may leave through longjmp; decode_frame catches it.
MjpegDecodeResult decode_frame_body(MjpegDecoder& d, const std::uint8_t* data, std::size_t size) {
    jpeg_decompress_struct& cinfo = d.cinfo;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        return MjpegDecodeResult::Corrupt;
    }
    if (!fits(cinfo.image_width, d.width) || !fits(cinfo.image_height, d.height)) {
        return MjpegDecodeResult::WrongSize;
    }
    if (!path_of(cinfo, d.path)) {
        return MjpegDecodeResult::Unsupported;
    }
    cinfo.dct_method = JDCT_ISLOW;
    d.errors.in_scan = true;
    const bool planes = d.path == Path::I420 || d.path == Path::I422 || d.path == Path::I444 || d.path == Path::Grey;
    const MjpegDecodeResult result = planes ? decode_planes(d) : decode_scanlines(d);
    // The end marker missing: the picture is whole only when every scan was.
    if (result == MjpegDecodeResult::Ok && d.errors.data_ended && several_scans(cinfo) &&
        !every_coefficient_arrived(cinfo)) {
        return MjpegDecodeResult::Corrupt;
    }
    return result;
}

MjpegDecodeResult decode_frame(MjpegDecoder& d, const std::uint8_t* data, std::size_t size, bool& no_start) {
    d.errors.in_scan = false;
    d.errors.data_ended = false;
    no_start = false;
    if (setjmp(d.errors.jump) != 0) {
        jpeg_abort_decompress(&d.cinfo);
        const int code = d.errors.manager.msg_code;
        no_start = code == JERR_NO_SOI;
        return !d.errors.in_scan && is_unsupported(code) ? MjpegDecodeResult::Unsupported : MjpegDecodeResult::Corrupt;
    }
    // A fresh state for every frame: libjpeg keeps the quantisation and
    // Huffman tables of one image for the next, so a frame that lacks some
    // would be decoded with an earlier frame's (and one without Huffman
    // tables must get the standard ones). The working memory of a frame is
    // allocated per frame anyway; this adds only the object itself.
    jpeg_destroy_decompress(&d.cinfo);
    jpeg_create_decompress(&d.cinfo);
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
    decoder->errors.manager.emit_message = judge_warning;
    decoder->errors.manager.output_message = print_nothing;
    if (setjmp(decoder->errors.jump) != 0) {
        mjpeg_decoder_destroy(decoder);  // libjpeg could not allocate its state
        return nullptr;
    }
    jpeg_create_decompress(&decoder->cinfo);
    return decoder;
}

void mjpeg_decoder_destroy(MjpegDecoder* decoder) {
    if (decoder == nullptr) {
        return;
    }
    // Safe on a state never created or half created: it frees what exists.
    jpeg_destroy_decompress(&decoder->cinfo);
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
    bool no_start = false;
    const MjpegDecodeResult result = decode_frame(decoder, data, size, no_start);
    if (!no_start) {
        return result;
    }
    // No start marker where libjpeg looks: some cameras put zero bytes
    // before it. Past them, the frame gets one more try.
    std::size_t zeros = 0;
    while (zeros < size && data[zeros] == 0) {
        ++zeros;
    }
    if (zeros == 0 || zeros == size) {
        return result;
    }
    return decode_frame(decoder, data + zeros, size - zeros, no_start);
}
