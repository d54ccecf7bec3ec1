/*
 * Makes JPEGs with libjpeg-turbo and separately works out the NV12 picture a decoder should get
 * from them. Encoding runs from a BGR buffer through encode(), after which encode_test_jpeg trims
 * or pads the bytes around the finished stream. The reference side looks at the header first, then
 * reads either raw planes or upsampled pixels and averages chroma over 2 x 2 blocks. The stream
 * functions reduce the frame number to its cycle, so a frame and its reference start from the same
 * picture. A libjpeg error surfaces as an empty vector.
 */
#include "tools/test_camera/test_jpeg.h"

#include <algorithm>
#include <cmath>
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

// libjpeg's error_exit must not return. client_data leads back to the state whose jump
// encode_test_jpeg has set, and that frame is still on the stack here.
[[noreturn]] void leave_encode(j_common_ptr cinfo) {
    std::longjmp(static_cast<EncoderState*>(cinfo->client_data)->jump, 1);
}

struct Factors {
    int yh, yv, ch, cv;
};

// Grey shares the 1x1 factors of I444; its chroma pair goes unused, as encode() loops over the
// components that exist.
Factors factors_of(TestJpegSampling sampling) {
    switch (sampling) {
    case TestJpegSampling::I420: return {2, 2, 1, 1};
    case TestJpegSampling::I422: return {2, 1, 1, 1};
    case TestJpegSampling::I440: return {1, 2, 1, 1};
    case TestJpegSampling::I411: return {4, 1, 1, 1};
    case TestJpegSampling::H1V2: return {2, 2, 2, 1};
    case TestJpegSampling::I444:
    case TestJpegSampling::Grey: break;
    }
    return {1, 1, 1, 1};
}

// Any libjpeg call here may leave by longjmp, so no local has a destructor. The order matters:
// setting the colour space fixes the component count and resets the sampling factors, so the
// factors follow it, and the progressive scan script is built from the final components.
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
    // TRUE caps the quantiser entries at 255, which keeps the tables within baseline JPEG at low
    // qualities too.
    jpeg_set_quality(&c, options.quality, TRUE);
    const Factors f = factors_of(options.sampling);
    c.comp_info[0].h_samp_factor = f.yh;
    c.comp_info[0].v_samp_factor = f.yv;
    for (int i = 1; i < c.num_components; ++i) {
        c.comp_info[i].h_samp_factor = f.ch;
        c.comp_info[i].v_samp_factor = f.cv;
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
    // TRUE would clear the sent_table marks and write the Huffman tables after all. With FALSE the
    // quantisation tables still go out, because nothing has marked them as sent.
    jpeg_start_compress(&c, options.huffman_tables ? TRUE : FALSE);
    // libjpeg accepts an extra marker only between jpeg_start_compress and the first scanline.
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

// manager must stay the first member: reference_failed receives only the err pointer and casts it
// back to this struct.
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
    // Room for three components; raw_planes_kind lets through pictures of one or three.
    int components = 0;
    int h[3] = {};  // sampling factors
    int v[3] = {};
    std::size_t stride[3] = {};
    Bytes plane[3];
};

// Reads the header of `jpeg` and hands the decompressor to `read`, which
// runs below the setjmp here, so a libjpeg failure anywhere in it comes back
// as false. `read` must hold no object with a destructor while it calls
// libjpeg: the longjmp skips its frame.
template <typename Read>
bool with_reference_decoder(const Bytes& jpeg, Read read) {
    jpeg_decompress_struct cinfo{};
    ReferenceErrors errors{};
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = reference_failed;
    // Set before the first libjpeg call that can fail. cinfo starts zeroed, so destroying it also
    // works when jpeg_create_decompress itself failed.
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // read may stop after the header, as raw_planes_kind does; a decompressor can be destroyed at
    // any stage without finishing the decode.
    const bool result = read(cinfo);
    jpeg_destroy_decompress(&cinfo);
    return result;
}

// Each jpeg_read_raw_data call delivers one band of every component, written straight into out
// through the row pointers. After a failure out may be partly filled.
bool reference_planes(const Bytes& jpeg, Planes& out) {
    // Outside the decoder's frame: a longjmp past them skips no destructor.
    std::vector<JSAMPROW> rows[3];
    return with_reference_decoder(jpeg, [&](jpeg_decompress_struct& cinfo) {
        cinfo.raw_data_out = TRUE;
        cinfo.out_color_space = cinfo.jpeg_color_space;
        jpeg_start_decompress(&cinfo);
        out.components = cinfo.num_components;
        // Luma rows per call: 16 for 4:2:0, 8 for 4:2:2. The band count rounds up, so 1080 rows of
        // 4:2:0 need 68 bands, or 1088 rows.
        const int band = cinfo.max_v_samp_factor * DCTSIZE;
        const std::size_t bands = (cinfo.output_height + band - 1) / band;
        for (int c = 0; c < cinfo.num_components; ++c) {
            const jpeg_component_info& comp = cinfo.comp_info[c];
            out.h[c] = comp.h_samp_factor;
            out.v[c] = comp.v_samp_factor;
            // libjpeg works in whole MCUs and may write padding blocks past the picture. At 1928
            // pixels of 4:2:0, luma has 241 blocks and the MCUs cover 242; the stride allows 243,
            // or 1944 bytes.
            out.stride[c] = (comp.width_in_blocks + cinfo.max_h_samp_factor) * DCTSIZE;
            out.plane[c].assign(out.stride[c] * bands * comp.v_samp_factor * DCTSIZE, 0);
        }
        while (cinfo.output_scanline < cinfo.output_height) {
            // output_scanline advances by a full band per call, so the division is exact. In
            // 4:2:0, band 1 starts at luma row 16 and chroma row 8.
            const std::size_t band_index = cinfo.output_scanline / band;
            for (int c = 0; c < cinfo.num_components; ++c) {
                const std::size_t comp_rows = static_cast<std::size_t>(out.v[c]) * DCTSIZE;
                rows[c].resize(comp_rows);
                for (std::size_t r = 0; r < comp_rows; ++r) {
                    rows[c][r] = out.plane[c].data() + (band_index * comp_rows + r) * out.stride[c];
                }
            }
            // For greyscale the last two pointers come from empty vectors; libjpeg uses only the
            // first num_components entries.
            JSAMPARRAY arrays[3] = {rows[0].data(), rows[1].data(), rows[2].data()};
            jpeg_read_raw_data(&cinfo, arrays, static_cast<JDIMENSION>(band));
        }
        jpeg_finish_decompress(&cinfo);
        return true;
    });
}

}  // namespace

namespace {

// Halves round up, also below zero: 2.5 gives 3 and -2.5 gives -2.
int round_to_int(double value) {
    return static_cast<int>(std::floor(value + 0.5));
}

// Maps 0..255 to 16..235; 64 gives 16 + 54.96, stored as 71.
std::uint8_t studio_y(int y) {
    return static_cast<std::uint8_t>(round_to_int(16 + y * 219.0 / 255.0));
}

// Maps 0..255 to 16..240 and leaves 128 in place; 0 gives 128 - 112.44 = 15.56, stored as 16.
std::uint8_t studio_c(int c) {
    return static_cast<std::uint8_t>(round_to_int(128 + (c - 128) * 224.0 / 255.0));
}

int clamp_byte(int value) {
    return std::clamp(value, 0, 255);
}

// The RGB24 conversion's matrix (BT.601 studio range, 8-bit fixed point).
int rgb_y(int r, int g, int b) {
    // White: 220 * 255 + 128 = 56228, shifted to 219, plus 16 is 235.
    return clamp_byte(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}
int rgb_u(int r, int g, int b) {
    // The sum can be negative and the shift then rounds down: pure green gives -18742, shifted to
    // -74, plus 128 is 54.
    return clamp_byte(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}
int rgb_v(int r, int g, int b) {
    return clamp_byte(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

// Whole pictures of three bytes per pixel as libjpeg-turbo's colour output
// gives them (Y, Cb, Cr or B, G, R), at the coded size.
bool reference_pixels(const Bytes& jpeg, bool& bgr, std::size_t& stride, Bytes& pixels) {
    return with_reference_decoder(jpeg, [&](jpeg_decompress_struct& cinfo) {
        // Greyscale counts as bgr too: libjpeg-turbo repeats the grey value in B, G and R.
        bgr = cinfo.jpeg_color_space != JCS_YCbCr;
        cinfo.out_color_space = bgr ? JCS_EXT_BGR : JCS_YCbCr;
        cinfo.dct_method = JDCT_ISLOW;
        jpeg_start_decompress(&cinfo);
        stride = static_cast<std::size_t>(cinfo.output_width) * 3;
        pixels.assign(stride * cinfo.output_height, 0);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = pixels.data() + cinfo.output_scanline * stride;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        return true;
    });
}

// The kinds the decoder takes as raw planes.
bool raw_planes_kind(const Bytes& jpeg) {
    return with_reference_decoder(jpeg, [](const jpeg_decompress_struct& cinfo) {
        const jpeg_component_info* c = cinfo.comp_info;
        // The header is read up to the first scan, so fewer components there than in the frame
        // means that the picture is spread over several scans.
        const bool raw = !cinfo.progressive_mode && cinfo.comps_in_scan == cinfo.num_components;
        if (cinfo.num_components == 3 && cinfo.jpeg_color_space == JCS_YCbCr) {
            const int h = c[0].h_samp_factor;
            const int v = c[0].v_samp_factor;
            // Luma factors of 1x2 (4:4:0), 4x1 (4:1:1) and 2x2 over 2x1 chroma fail this test and
            // go through reference_from_pixels.
            return raw && c[1].h_samp_factor == 1 && c[1].v_samp_factor == 1 && c[2].h_samp_factor == 1 &&
                   c[2].v_samp_factor == 1 && ((h == 2 && v == 2) || (h == 2 && v == 1) || (h == 1 && v == 1));
        }
        return raw && cinfo.num_components == 1 && cinfo.jpeg_color_space == JCS_GRAYSCALE;
    });
}

// Works on chroma that libjpeg has already upsampled to full size, so each 2 x 2 block has four
// samples whatever the sampling. width x height must fit inside the coded picture, as pixels are
// addressed without a check.
Bytes reference_from_pixels(const Bytes& jpeg, int width, int height) {
    bool bgr = false;
    std::size_t stride = 0;
    Bytes px;
    if (!reference_pixels(jpeg, bgr, stride, px)) {
        return {};
    }
    const auto w = static_cast<std::size_t>(width);
    const auto hgt = static_cast<std::size_t>(height);
    Bytes nv12(w * hgt * 3 / 2, 128);
    auto at = [&](std::size_t x, std::size_t y) { return &px[y * stride + 3 * x]; };
    for (std::size_t y = 0; y < hgt; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint8_t* p = at(x, y);
            nv12[y * w + x] = bgr ? static_cast<std::uint8_t>(rgb_y(p[2], p[1], p[0])) : studio_y(p[0]);
        }
    }
    for (std::size_t by = 0; by < hgt / 2; ++by) {
        for (std::size_t bx = 0; bx < w / 2; ++bx) {
            int sum[2] = {0, 0};
            for (std::size_t y = 2 * by; y < 2 * by + 2; ++y) {
                for (std::size_t x = 2 * bx; x < 2 * bx + 2; ++x) {
                    const std::uint8_t* p = at(x, y);
                    sum[0] += bgr ? rgb_u(p[2], p[1], p[0]) : p[1];
                    sum[1] += bgr ? rgb_v(p[2], p[1], p[0]) : p[2];
                }
            }
            for (int c = 0; c < 2; ++c) {
                // Floor of the mean: 10, 10, 11 and 12 sum to 43 and give 10. For BGR the samples
                // are already studio range from rgb_u and rgb_v; Cb and Cr are full range and are
                // scaled only after averaging.
                const int mean = sum[c] >> 2;
                nv12[w * hgt + by * w + 2 * bx + static_cast<std::size_t>(c)] =
                    bgr ? static_cast<std::uint8_t>(mean) : studio_c(mean);
            }
        }
    }
    return nv12;
}

}  // namespace

std::vector<std::uint8_t> test_jpeg_reference_nv12(const std::vector<std::uint8_t>& jpeg, int width, int height) {
    // A header that libjpeg refuses also gives false; the pixel path then fails on it as well and
    // returns empty.
    if (!raw_planes_kind(jpeg)) {
        return reference_from_pixels(jpeg, width, height);
    }
    Planes p;
    if (!reference_planes(jpeg, p)) {
        return {};
    }
    const auto w = static_cast<std::size_t>(width);
    const auto hgt = static_cast<std::size_t>(height);
    Bytes nv12(w * hgt * 3 / 2, 128);
    for (std::size_t y = 0; y < hgt; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            // The plane's stride is wider than the picture, and reading only w by hgt samples
            // crops both padding and extra coded rows.
            nv12[y * w + x] = studio_y(p.plane[0][y * p.stride[0] + x]);
        }
    }
    // Chroma keeps the neutral 128 it was filled with.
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
                // Visits each chroma sample under the block once: four for 4:4:4, two for 4:2:2,
                // one for 4:2:0. In 4:2:2, block bx = 3, by = 5 takes column 3 of chroma rows 10
                // and 11.
                for (std::size_t y = 2 * by; y < 2 * by + 2; y += static_cast<std::size_t>(sy)) {
                    for (std::size_t x = 2 * bx; x < 2 * bx + 2; x += static_cast<std::size_t>(sx)) {
                        sum += p.plane[c][(y / sy) * p.stride[c] + x / sx];
                        ++count;
                    }
                }
                // The shifts take the floor of the mean before scaling, as the pixel path does.
                // Component 1 lands on the even byte, giving NV12's Cb, Cr order.
                nv12[w * hgt + by * w + 2 * bx + static_cast<std::size_t>(c - 1)] = studio_c(count == 4   ? sum >> 2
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
    // jpeg_create_compress clears the struct but keeps err and client_data, so even an error
    // during creation reaches leave_encode with its state.
    state.cinfo.client_data = &state;
    // jpeg is assigned only after the last call that can jump, so after a failure it is still
    // empty and both paths share the cleanup below.
    if (setjmp(state.jump) == 0) {
        jpeg_create_compress(&state.cinfo);
        encode(state, bgr, width, height, options);
        jpeg.assign(state.buffer, state.buffer + state.size);
    }
    if (!jpeg.empty()) {
        // The encoder ends every frame with FF D9.
        if (!options.end_marker && jpeg.size() >= 2) jpeg.resize(jpeg.size() - 2);
        // The end marker is cut before anything is added, so the two bytes dropped are the marker
        // and not padding.
        jpeg.insert(jpeg.begin(), static_cast<std::size_t>(std::max(0, options.zeros_before)), std::uint8_t{0});
        // The values run from 0x30 to 0x6F and repeat every 64 bytes, so neither 0 nor 0xFF
        // occurs.
        for (int i = 0; i < options.bytes_after; ++i) jpeg.push_back(static_cast<std::uint8_t>(0x30 + i % 64));
    }
    jpeg_destroy_compress(&state.cinfo);
    // jpeg_destroy_compress leaves the memory destination's buffer to the caller; it is null if
    // creation failed, which free ignores.
    std::free(state.buffer);
    return jpeg;
}

std::vector<std::uint8_t> test_pattern_jpeg(int width, int height, std::int64_t k, const TestJpegOptions& options) {
    // The pattern is drawn for the taller size, so extra rows also shift the layout of the rows
    // above them.
    const int coded_height = height + std::max(0, options.extra_rows);
    std::vector<std::uint8_t> bgr(test_pattern_size(PixelFormat::RGB24, width, coded_height));
    if (bgr.empty()) {
        return {};
    }
    test_pattern_fill(PixelFormat::RGB24, width, coded_height, k, bgr.data());
    return encode_test_jpeg(bgr.data(), width, coded_height, options);
}

std::vector<std::uint8_t> test_pattern_jpeg_reference_nv12(int width, int height, std::int64_t k,
                                                           const TestJpegOptions& options) {
    // The reference decoder needs a whole stream starting at its first byte. extra_rows stays set,
    // and the height passed on crops those rows away.
    TestJpegOptions plain = options;
    plain.end_marker = true;
    plain.zeros_before = 0;
    plain.bytes_after = 0;
    return test_jpeg_reference_nv12(test_pattern_jpeg(width, height, k, plain), width, height);
}

namespace {

std::vector<std::uint8_t> grey_bands_jpeg(int width, int height, const TestJpegOptions& options) {
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    const std::size_t bands = std::size(kTestGreyBands);
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            // Integer scaling gives four equal bands: at width 640, x = 159 gives index 0 and x =
            // 160 gives index 1.
            const std::uint8_t grey = kTestGreyBands[x * bands / static_cast<std::size_t>(width)];
            std::memset(&bgr[(y * static_cast<std::size_t>(width) + x) * 3], grey, 3);
        }
    }
    return encode_test_jpeg(bgr.data(), width, height, options);
}

}  // namespace

std::int64_t test_jpeg_stream_cycle(TestJpegStream stream) {
    switch (stream) {
    case TestJpegStream::Pattern: return kTestJpegCycle;
    case TestJpegStream::EveryKind: return kTestJpegKindCount;
    case TestJpegStream::GreyBands: return 1;
    }
    return 1;
}

std::vector<std::uint8_t> test_stream_jpeg(TestJpegStream stream, int width, int height, std::int64_t k,
                                           const TestJpegOptions& options) {
    // k must not be negative, as the remainder indexes kTestJpegKinds. With eleven kinds, frame 15
    // gives i = 4, the 4:2:0 picture coded 8 rows taller.
    const std::int64_t i = k % test_jpeg_stream_cycle(stream);
    switch (stream) {
    case TestJpegStream::Pattern: return test_pattern_jpeg(width, height, i, options);
    case TestJpegStream::EveryKind: return test_pattern_jpeg(width, height, i, kTestJpegKinds[i].options);
    case TestJpegStream::GreyBands: return grey_bands_jpeg(width, height, TestJpegOptions{});
    }
    return {};
}

std::vector<std::uint8_t> test_stream_reference_nv12(TestJpegStream stream, int width, int height, std::int64_t k,
                                                     const TestJpegOptions& options) {
    // The picture and options chosen here must match those of test_stream_jpeg for each stream; a
    // change to one function belongs in both.
    const std::int64_t i = k % test_jpeg_stream_cycle(stream);
    switch (stream) {
    case TestJpegStream::Pattern: return test_pattern_jpeg_reference_nv12(width, height, i, options);
    case TestJpegStream::EveryKind:
        return test_pattern_jpeg_reference_nv12(width, height, i, kTestJpegKinds[i].options);
    case TestJpegStream::GreyBands:
        return test_jpeg_reference_nv12(grey_bands_jpeg(width, height, TestJpegOptions{}), width, height);
    }
    return {};
}
