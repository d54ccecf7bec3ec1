#include "tools/test_camera/test_jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "tools/test_camera/test_pattern.h"

namespace {

// libjpeg's failures end the encode through longjmp rather than exit().
struct EncoderState {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    std::jmp_buf jump;
    unsigned char* buffer = nullptr;  // jpeg_mem_dest's, freed with free()
    unsigned long size = 0;
};

[[noreturn]] void leave_encode(j_common_ptr cinfo) {
    std::longjmp(static_cast<EncoderState*>(cinfo->client_data)->jump, 1);
}

void encode(EncoderState& s, const std::uint8_t* bgr, int width, int height, const TestJpegOptions& options) {
    jpeg_compress_struct& c = s.cinfo;
    jpeg_mem_dest(&c, &s.buffer, &s.size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    if (options.sampling == TestJpegSampling::Grey) {
        jpeg_set_colorspace(&c, JCS_GRAYSCALE);
    } else if (options.rgb) {
        jpeg_set_colorspace(&c, JCS_RGB);
    }
    jpeg_set_quality(&c, options.quality, TRUE);
    const int h = options.sampling == TestJpegSampling::I420 || options.sampling == TestJpegSampling::I422 ? 2 : 1;
    const int v = options.sampling == TestJpegSampling::I420 ? 2 : 1;
    c.comp_info[0].h_samp_factor = h;
    c.comp_info[0].v_samp_factor = v;
    for (int i = 1; i < c.num_components; ++i) {
        c.comp_info[i].h_samp_factor = 1;
        c.comp_info[i].v_samp_factor = 1;
    }
    c.restart_interval = static_cast<unsigned int>(options.restart_interval);
    if (options.progressive) {
        jpeg_simple_progression(&c);
    }
    if (!options.huffman_tables) {
        // Marked as sent, the tables are left out of the stream.
        for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
            if (c.dc_huff_tbl_ptrs[i] != nullptr) c.dc_huff_tbl_ptrs[i]->sent_table = TRUE;
            if (c.ac_huff_tbl_ptrs[i] != nullptr) c.ac_huff_tbl_ptrs[i]->sent_table = TRUE;
        }
        c.write_JFIF_header = FALSE;
    }
    jpeg_start_compress(&c, options.huffman_tables ? TRUE : FALSE);
    if (!options.huffman_tables) {
        static const JOCTET avi1[] = {'A', 'V', 'I', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        jpeg_write_marker(&c, JPEG_APP0, avi1, sizeof avi1);
    }
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(bgr + c.next_scanline * stride);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
}

}  // namespace

std::vector<std::uint8_t> encode_test_jpeg(const std::uint8_t* bgr, int width, int height,
                                           const TestJpegOptions& options) {
    std::vector<std::uint8_t> jpeg;
    if (bgr == nullptr || width < 1 || height < 1) {
        return jpeg;
    }
    EncoderState state;
    state.cinfo.err = jpeg_std_error(&state.errors);
    state.errors.error_exit = leave_encode;
    state.cinfo.client_data = &state;
    if (setjmp(state.jump) == 0) {
        jpeg_create_compress(&state.cinfo);
        encode(state, bgr, width, height, options);
        jpeg.assign(state.buffer, state.buffer + state.size);
    }
    jpeg_destroy_compress(&state.cinfo);
    std::free(state.buffer);
    return jpeg;
}

std::vector<std::uint8_t> test_pattern_jpeg(int width, int height, std::int64_t k, const TestJpegOptions& options) {
    std::vector<std::uint8_t> bgr(test_pattern_size(PixelFormat::RGB24, width, height));
    if (bgr.empty()) {
        return {};
    }
    test_pattern_fill(PixelFormat::RGB24, width, height, k, bgr.data());
    return encode_test_jpeg(bgr.data(), width, height, options);
}
