#include "tools/test_camera/test_jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

using Bytes = std::vector<std::uint8_t>;

struct ReferenceErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void reference_failed(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ReferenceErrors*>(cinfo->err)->jump, 1);
}

// Whole planes as libjpeg-turbo decodes them (jpeg_read_raw_data), each at
// its component's padded size.
struct Planes {
    int components = 0;
    int h[3] = {};  // sampling factors
    int v[3] = {};
    std::size_t stride[3] = {};
    Bytes plane[3];
};

bool reference_planes(const Bytes& jpeg, Planes& out) {
    jpeg_decompress_struct cinfo{};
    ReferenceErrors errors{};
    // Declared before setjmp: a longjmp back to it skips no destructor.
    std::vector<JSAMPROW> rows[3];
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = reference_failed;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.raw_data_out = TRUE;
    cinfo.out_color_space = cinfo.jpeg_color_space;
    jpeg_start_decompress(&cinfo);
    out.components = cinfo.num_components;
    const int band = cinfo.max_v_samp_factor * DCTSIZE;
    const std::size_t bands = (cinfo.output_height + band - 1) / band;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        out.h[c] = comp.h_samp_factor;
        out.v[c] = comp.v_samp_factor;
        out.stride[c] = (comp.width_in_blocks + cinfo.max_h_samp_factor) * DCTSIZE;
        out.plane[c].assign(out.stride[c] * bands * comp.v_samp_factor * DCTSIZE, 0);
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        const std::size_t band_index = cinfo.output_scanline / band;
        for (int c = 0; c < cinfo.num_components; ++c) {
            const std::size_t comp_rows = static_cast<std::size_t>(out.v[c]) * DCTSIZE;
            rows[c].resize(comp_rows);
            for (std::size_t r = 0; r < comp_rows; ++r) {
                rows[c][r] = out.plane[c].data() + (band_index * comp_rows + r) * out.stride[c];
            }
        }
        JSAMPARRAY arrays[3] = {rows[0].data(), rows[1].data(), rows[2].data()};
        jpeg_read_raw_data(&cinfo, arrays, static_cast<JDIMENSION>(band));
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

std::vector<std::uint8_t> test_jpeg_reference_nv12(const std::vector<std::uint8_t>& jpeg, int width, int height) {
    Planes p;
    if (!reference_planes(jpeg, p)) {
        return {};
    }
    const auto w = static_cast<std::size_t>(width);
    const auto hgt = static_cast<std::size_t>(height);
    Bytes nv12(w * hgt * 3 / 2, 128);
    for (std::size_t y = 0; y < hgt; ++y) {
        std::memcpy(&nv12[y * w], &p.plane[0][y * p.stride[0]], w);
    }
    if (p.components == 1) {
        return nv12;
    }
    const int sx = p.h[0];  // luma samples per chroma sample across and down
    const int sy = p.v[0];
    for (std::size_t by = 0; by < hgt / 2; ++by) {
        for (std::size_t bx = 0; bx < w / 2; ++bx) {
            for (int c = 1; c < 3; ++c) {
                int sum = 0;
                int count = 0;
                for (std::size_t y = 2 * by; y < 2 * by + 2; y += static_cast<std::size_t>(sy)) {
                    for (std::size_t x = 2 * bx; x < 2 * bx + 2; x += static_cast<std::size_t>(sx)) {
                        sum += p.plane[c][(y / sy) * p.stride[c] + x / sx];
                        ++count;
                    }
                }
                nv12[w * hgt + by * w + 2 * bx + static_cast<std::size_t>(c - 1)] =
                    static_cast<std::uint8_t>(count == 4   ? sum >> 2
                                              : count == 2 ? sum >> 1
                                                           : sum);
            }
        }
    }
    return nv12;
}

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
