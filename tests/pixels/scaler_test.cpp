#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "pixels/frame_scaler.h"
#include "pixels/row_kernels.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Distinct-looking bytes, so a sample taken from the wrong place shows.
Bytes test_frame(int width, int height) {
    Bytes frame(static_cast<std::size_t>(width) * height * 3 / 2);
    std::uint32_t state = 0x9e3779b9u ^ static_cast<std::uint32_t>(width * 7919 + height);
    for (auto& b : frame) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    return frame;
}

// The slow, obvious reference: resize in NV12 into a fresh buffer, one
// division per sample, then repack that frame into the target format.
Bytes reference_resize(const Bytes& src, int sw, int sh, int tw, int th) {
    Bytes out(static_cast<std::size_t>(tw) * th * 3 / 2);
    for (int ty = 0; ty < th; ++ty) {
        for (int tx = 0; tx < tw; ++tx) {
            const int sy = (sh * ty) / th;
            const int sx = (sw * tx) / tw;
            out[ty * tw + tx] = src[sy * sw + sx];
        }
    }
    for (int j = 0; j < th / 2; ++j) {
        for (int t = 0; t < tw / 2; ++t) {
            const int cy = (j * sh) / th;
            const int p = (t * sw) / tw;
            out[tw * th + j * tw + 2 * t] = src[sw * sh + cy * sw + 2 * p];
            out[tw * th + j * tw + 2 * t + 1] = src[sw * sh + cy * sw + 2 * p + 1];
        }
    }
    return out;
}

// RGB rows as a DIB has them: bottom-up, RGB24 rows padded to 4 bytes. The
// pixels come from the plain row kernel, which row_kernels_test.cpp checks
// against the colour formulas; here only the frame around them is at stake.
Bytes reference_rgb(ScalerTargetFormat format, const Bytes& nv12, int w, int h) {
    const bool rgb24 = format == ScalerTargetFormat::RGB24;
    const std::size_t row = rgb24 ? (3 * static_cast<std::size_t>(w) + 3) / 4 * 4 : 4 * static_cast<std::size_t>(w);
    Bytes out(row * h, 0x5a);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* luma = &nv12[static_cast<std::size_t>(y) * w];
        const std::uint8_t* chroma = &nv12[static_cast<std::size_t>(w) * h + static_cast<std::size_t>(y / 2) * w];
        std::uint8_t* dst = &out[row * (h - 1 - y)];
        (rgb24 ? nv12_to_rgb24_row : nv12_to_rgb32_row)(luma, chroma, dst, w);
    }
    return out;
}

Bytes reference_repack(ScalerTargetFormat format, const Bytes& nv12, int w, int h) {
    const int n = w * h;
    const int q = n / 4;
    if (format == ScalerTargetFormat::RGB24 || format == ScalerTargetFormat::RGB32) {
        return reference_rgb(format, nv12, w, h);
    }
    if (format == ScalerTargetFormat::I420) {
        Bytes out(nv12.begin(), nv12.begin() + n);
        out.resize(static_cast<std::size_t>(n) * 3 / 2);
        for (int i = 0; i < q; ++i) {
            out[n + i] = nv12[n + 2 * i];
            out[n + q + i] = nv12[n + 2 * i + 1];
        }
        return out;
    }
    if (format == ScalerTargetFormat::YUY2) {
        Bytes out;
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* luma = &nv12[y * w];
            const std::uint8_t* chroma = &nv12[n + (y / 2) * w];
            for (int j = 0; j < w; j += 2) {
                out.insert(out.end(), {luma[j], chroma[j], luma[j + 1], chroma[j + 1]});
            }
        }
        return out;
    }
    return nv12;
}

Bytes scale(const FrameScaler& scaler, const Bytes& src) {
    // Exactly the output size: an over-write shows under AddressSanitizer.
    Bytes out(frame_scaler_target_size(scaler), 0x5a);
    frame_scaler_scale(scaler, out.data(), src.data());
    return out;
}

struct SizePair {
    int sw, sh, tw, th;
};

const ScalerTargetFormat kAllFormats[] = {ScalerTargetFormat::NV12, ScalerTargetFormat::I420, ScalerTargetFormat::YUY2,
                                          ScalerTargetFormat::RGB24, ScalerTargetFormat::RGB32};

class FrameScalerMatchesReference : public ::testing::TestWithParam<std::tuple<SizePair, ScalerTargetFormat>> {};

TEST_P(FrameScalerMatchesReference, ResizeThenRepack) {
    const auto [s, format] = GetParam();
    const Bytes src = test_frame(s.sw, s.sh);
    FrameScaler scaler;
    frame_scaler_init(scaler, format, s.tw, s.th, s.sw, s.sh);

    const Bytes expected = reference_repack(format, reference_resize(src, s.sw, s.sh, s.tw, s.th), s.tw, s.th);
    ASSERT_EQ(frame_scaler_target_size(scaler), expected.size());
    // With the kernels of every level this CPU runs: the column gathers below
    // SSSE3, the shuffle tables from there on.
    for (CpuLevel level : {CpuLevel::Plain, CpuLevel::Sse2, CpuLevel::Ssse3, CpuLevel::Avx2}) {
        if (!use_row_kernels(level)) {
            continue;
        }
        SCOPED_TRACE(cpu_level_name(level));
        const Bytes out = scale(scaler, src);
        ASSERT_EQ(out.size(), expected.size());
        // Find the first difference ourselves: a failing 1080p frame would
        // otherwise print millions of bytes.
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_EQ(static_cast<int>(out[i]), static_cast<int>(expected[i])) << "first difference at byte " << i;
        }

        if (format == ScalerTargetFormat::NV12) {
            Bytes resized(expected.size(), 0x5a);
            resize_nv12_nearest(resized.data(), s.tw, s.th, src.data(), s.sw, s.sh);
            EXPECT_TRUE(resized == expected) << "resize_nv12_nearest differs from the reference";
        }
    }
    use_row_kernels(cpu_level());
}

const SizePair kSizePairs[] = {
    {640, 480, 640, 480},     // equal: no resize, only the repack
    {2, 2, 2, 2},             // the smallest frame
    {320, 240, 640, 480},     // 2x
    {640, 480, 320, 240},     // 1/2
    {1280, 720, 1920, 1080},  // 720p -> 1080p
    {1920, 1080, 1280, 720},  // 1080p -> 720p
    {640, 480, 1280, 720},    // up, aspect changes
    {1280, 720, 640, 480},    // a browser's default of a 16:9 source: stretched unless asked to crop
    {1280, 720, 640, 360},
    {176, 144, 1280, 720},    // odd ratio up
    {1920, 1080, 1366, 768},  // odd ratio down
    {100, 50, 38, 26},        // no common factor
    {2, 2, 10, 6},            // one source block fills the frame
    {176, 144, 8200, 6},      // target wider than one source-column table
    {8200, 6, 4098, 10},      // wide source, wide target
    {1920, 1080, 600, 338},   // down by more than 3: no shuffle windows
    {64, 48, 12, 8},          // target rows under one shuffle block
    {12, 8, 64, 48},          // source rows under one shuffle window
    {24, 8, 18, 22},          // rows of one block and a bit, overlapping
    {2560, 4, 5120, 6},       // 2x up over three bands: repeated shuffle blocks
    {6000, 4, 4000, 6},       // 1.5x down over two bands
};

std::string case_name(const ::testing::TestParamInfo<std::tuple<SizePair, ScalerTargetFormat>>& info) {
    const auto [s, format] = info.param;
    return std::to_string(s.sw) + "x" + std::to_string(s.sh) + "_to_" + std::to_string(s.tw) + "x" +
           std::to_string(s.th) + "_" + scaler_target_name(format);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FrameScalerMatchesReference,
                         ::testing::Combine(::testing::ValuesIn(kSizePairs), ::testing::ValuesIn(kAllFormats)),
                         case_name);

TEST(FrameScaler, InitTakesTargetSizeBeforeSourceSize) {
    FrameScaler scaler;
    frame_scaler_init(scaler, ScalerTargetFormat::YUY2, 1920, 1080, 1280, 720);
    EXPECT_EQ(scaler.target_format, ScalerTargetFormat::YUY2);
    EXPECT_EQ(scaler.source_width, 1280);
    EXPECT_EQ(scaler.source_height, 720);
    EXPECT_EQ(scaler.target_width, 1920);
    EXPECT_EQ(scaler.target_height, 1080);
}

TEST(FrameScaler, TargetSizeFollowsFormat) {
    struct Case {
        ScalerTargetFormat format;
        int w, h;
        std::uint64_t bytes;
    };
    const Case cases[] = {
        {ScalerTargetFormat::NV12, 1280, 720, 1382400},
        {ScalerTargetFormat::I420, 1280, 720, 1382400},
        {ScalerTargetFormat::YUY2, 1280, 720, 1843200},
        {ScalerTargetFormat::RGB24, 1280, 720, 2764800},
        {ScalerTargetFormat::RGB32, 1280, 720, 3686400},
        // DIB rows of RGB24 end on 4 bytes: 6 -> 8, 18 -> 20 bytes a row.
        {ScalerTargetFormat::RGB24, 2, 2, 16},
        {ScalerTargetFormat::RGB24, 6, 4, 80},
        {ScalerTargetFormat::RGB32, 6, 4, 96},
        {static_cast<ScalerTargetFormat>(7), 1280, 720, 1382400},
        // Past 32 bits: no size where a std::size_t cannot hold it (a 32-bit process).
        {ScalerTargetFormat::YUY2, 65536, 65536, sizeof(std::size_t) == 8 ? 8589934592ull : 0},
        {ScalerTargetFormat::NV12, 0, 720, 0},
        {ScalerTargetFormat::YUY2, 1280, -720, 0},
    };
    for (const Case& c : cases) {
        FrameScaler scaler;
        frame_scaler_init(scaler, c.format, c.w, c.h, 640, 480);
        EXPECT_EQ(frame_scaler_target_size(scaler), c.bytes)
            << scaler_target_name(c.format) << " " << c.w << "x" << c.h;
    }
}

// Both rows of a 2 x 2 frame share its single chroma pair.
TEST(FrameScaler, TwoByTwoToYuy2) {
    const Bytes src = {10, 11, 20, 21, 128, 200};
    FrameScaler scaler;
    frame_scaler_init(scaler, ScalerTargetFormat::YUY2, 2, 2, 2, 2);
    EXPECT_EQ(scale(scaler, src), (Bytes{10, 128, 11, 200, 20, 128, 21, 200}));
}

// A 2 x 4 picture, black on top of white, each chroma pair grey: the first
// row in memory is the bottom (white) one unless top-down is asked for, RGB24
// rows of 6 bytes are padded to 8 (the padding left as it was), RGB32 has 255
// in every fourth byte.
TEST(FrameScaler, RgbIsBottomUpWithPaddedRows) {
    const Bytes src = {16, 16, 16, 16, 235, 235, 235, 235, 128, 128, 128, 128};
    const std::uint8_t w = 255, p = 0x5a;
    FrameScaler scaler;
    frame_scaler_init(scaler, ScalerTargetFormat::RGB24, 2, 4, 2, 4);
    EXPECT_EQ(scale(scaler, src), (Bytes{w, w, w, w, w, w, p, p, w, w, w, w, w, w, p, p,  //
                                         0, 0, 0, 0, 0, 0, p, p, 0, 0, 0, 0, 0, 0, p, p}));
    frame_scaler_init(scaler, ScalerTargetFormat::RGB32, 2, 4, 2, 4);
    EXPECT_EQ(scale(scaler, src), (Bytes{w, w, w, w, w, w, w, w, w, w, w, w, w, w, w, w,  //
                                         0, 0, 0, w, 0, 0, 0, w, 0, 0, 0, w, 0, 0, 0, w}));
    // Resized to 4 x 2, the picture's top row samples black, its bottom row
    // white: bottom first in memory still.
    frame_scaler_init(scaler, ScalerTargetFormat::RGB24, 4, 2, 2, 4);
    EXPECT_EQ(scale(scaler, src), (Bytes{w, w, w, w, w, w, w, w, w, w, w, w, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}))
        << "4 x 2 takes source rows 0 and 2";
    // Top-down when asked: the top (black) row first.
    scaler.target_top_down = true;
    EXPECT_EQ(scale(scaler, src), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, w, w, w, w, w, w, w, w, w, w, w, w}));
    frame_scaler_init(scaler, ScalerTargetFormat::RGB32, 2, 4, 2, 4);
    EXPECT_EQ(scale(scaler, src), (Bytes{0, 0, 0, w, 0, 0, 0, w, 0, 0, 0, w, 0, 0, 0, w,  //
                                         w, w, w, w, w, w, w, w, w, w, w, w, w, w, w, w}));
}

// 1280 -> 1920: pair t takes source pair (1280 * t) / 1920, so pair 1 repeats
// pair 0 rather than rounding to pair 1.
TEST(FrameScaler, UpscaleChromaPairsTakeTheFloor) {
    const int sw = 1280, sh = 720, tw = 1920, th = 1080;
    Bytes src(static_cast<std::size_t>(sw) * sh * 3 / 2, 0);
    for (int row = 0; row < sh / 2; ++row) {
        for (int p = 0; p < sw / 2; ++p) {
            src[sw * sh + row * sw + 2 * p] = static_cast<std::uint8_t>(p);        // U: pair number
            src[sw * sh + row * sw + 2 * p + 1] = static_cast<std::uint8_t>(row);  // V: chroma row
        }
    }
    FrameScaler scaler;
    frame_scaler_init(scaler, ScalerTargetFormat::NV12, tw, th, sw, sh);
    const Bytes out = scale(scaler, src);
    const std::uint8_t* chroma = &out[tw * th];
    const int expected_pair[] = {0, 0, 1, 2, 2, 3};
    for (int j : {0, 1, 2, 539}) {
        for (int t = 0; t < 6; ++t) {
            EXPECT_EQ(chroma[j * tw + 2 * t], expected_pair[t]) << "row " << j << " pair " << t;
            EXPECT_EQ(chroma[j * tw + 2 * t + 1], static_cast<std::uint8_t>((sh * j) / th)) << "row " << j;
        }
    }
}

TEST(FrameScaler, UnknownFormatValueGivesNv12) {
    const Bytes src = test_frame(64, 48);
    for (const SizePair& s : {SizePair{64, 48, 64, 48}, SizePair{64, 48, 96, 72}}) {
        FrameScaler scaler;
        frame_scaler_init(scaler, static_cast<ScalerTargetFormat>(7), s.tw, s.th, s.sw, s.sh);
        EXPECT_TRUE(scale(scaler, src) == reference_resize(src, s.sw, s.sh, s.tw, s.th)) << s.tw << "x" << s.th;
    }
}

// Empty, negative and odd sizes are not frames: nothing is written, for every
// target format and for the same-size helpers alike. Odd sizes would
// otherwise read or write half a chroma pair past a row or the frame.
TEST(FrameScaler, SizesThatAreNoFrameWriteNothing) {
    const SizePair cases[] = {
        {64, 48, 0, 48}, {64, 48, 64, 0},   {64, 48, -64, 48}, {64, 48, 63, 48}, {64, 48, 64, 47},
        {0, 48, 64, 48}, {64, -48, 64, 48}, {63, 48, 64, 48},  {64, 47, 64, 48}, {63, 47, 63, 47},
    };
    const Bytes src = test_frame(64, 48);
    const Bytes untouched(64 * 48 * 4, 0x5a);
    for (const SizePair& s : cases) {
        for (ScalerTargetFormat format : kAllFormats) {
            FrameScaler scaler;
            frame_scaler_init(scaler, format, s.tw, s.th, s.sw, s.sh);
            Bytes out = untouched;
            frame_scaler_scale(scaler, out.data(), src.data());
            EXPECT_TRUE(out == untouched)
                << s.sw << "x" << s.sh << " -> " << s.tw << "x" << s.th << " " << scaler_target_name(format);
        }
        Bytes out = untouched;
        resize_nv12_nearest(out.data(), s.tw, s.th, src.data(), s.sw, s.sh);
        EXPECT_TRUE(out == untouched) << "resize_nv12_nearest, " << s.sw << "x" << s.sh << " -> " << s.tw << "x"
                                      << s.th;
    }
    for (const SizePair& s : cases) {
        if (s.sw != 64 || s.sh != 48) {
            continue;  // the same-size helpers take one size: the target's
        }
        Bytes out = untouched;
        copy_nv12(out.data(), src.data(), s.tw, s.th);
        convert_nv12_to_i420(out.data(), src.data(), s.tw, s.th);
        convert_nv12_to_yuy2(out.data(), src.data(), s.tw, s.th);
        EXPECT_TRUE(out == untouched) << "same-size helpers, " << s.tw << "x" << s.th;
    }

    FrameScaler scaler;
    frame_scaler_init(scaler, ScalerTargetFormat::NV12, 64, 48, 64, 48);
    Bytes out = untouched;
    frame_scaler_scale(scaler, out.data(), nullptr);
    EXPECT_TRUE(out == untouched) << "null source";
}

// ---- rows at a stride -------------------------------------------------------------

// The rows of one plane: how many, the bytes of each row's pixels, and the
// bytes between rows in a packed frame (RGB24 rows end on 4 bytes).
struct PlaneRows {
    int rows;
    std::size_t pixels;
    std::size_t packed;
};

// Written from the description of each layout, not from the scaler's code:
// for a stride S the first plane's rows are S apart, I420's U and V rows S / 2.
std::vector<PlaneRows> planes_of(ScalerTargetFormat format, int w, int h) {
    const auto uw = static_cast<std::size_t>(w);
    switch (format) {
    case ScalerTargetFormat::I420: return {{h, uw, uw}, {h / 2, uw / 2, uw / 2}, {h / 2, uw / 2, uw / 2}};
    case ScalerTargetFormat::YUY2: return {{h, 2 * uw, 2 * uw}};
    case ScalerTargetFormat::RGB24: return {{h, 3 * uw, (3 * uw + 3) / 4 * 4}};
    case ScalerTargetFormat::RGB32: return {{h, 4 * uw, 4 * uw}};
    default: return {{h, uw, uw}, {h / 2, uw, uw}};
    }
}

// The packed frame's rows moved to a stride, each gap between rows holding
// `fill`. Plane 0 rows at `stride`, the others at stride / 2 for I420.
Bytes spread_rows(ScalerTargetFormat format, const Bytes& packed, int w, int h, std::size_t stride, std::uint8_t fill) {
    Bytes out;
    std::size_t from = 0;
    bool first = true;
    for (const PlaneRows& p : planes_of(format, w, h)) {
        const std::size_t to_stride = first || format != ScalerTargetFormat::I420 ? stride : stride / 2;
        for (int r = 0; r < p.rows; ++r) {
            out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(from + r * p.packed),
                       packed.begin() + static_cast<std::ptrdiff_t>(from + r * p.packed + p.pixels));
            out.resize(out.size() + to_stride - p.pixels, fill);
        }
        from += p.packed * p.rows;
        first = false;
    }
    return out;
}

// The rows of a one-plane frame in the opposite order.
Bytes flip_rows(const Bytes& frame, std::size_t stride) {
    Bytes out;
    for (std::size_t end = frame.size(); end >= stride; end -= stride) {
        out.insert(out.end(), frame.begin() + static_cast<std::ptrdiff_t>(end - stride),
                   frame.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return out;
}

bool is_rgb(ScalerTargetFormat format) {
    return format == ScalerTargetFormat::RGB24 || format == ScalerTargetFormat::RGB32;
}

// Every format at a stride wider than its rows, the same size and resized,
// bottom-up and top-down: each row lands at its stride, the bytes between
// rows keep what the buffer held, and the buffer of exactly
// frame_scaler_target_size() bytes is not overrun (AddressSanitizer). Asking
// for top-down changes nothing in the YUV formats, which always are.
TEST(FrameScaler, RowsLandAtTheStride) {
    const SizePair sizes[] = {{64, 48, 64, 48}, {64, 48, 98, 30}, {320, 240, 176, 144}, {38, 26, 300, 4}};
    for (const SizePair& s : sizes) {
        const Bytes src = test_frame(s.sw, s.sh);
        for (ScalerTargetFormat format : kAllFormats) {
            const std::size_t row = planes_of(format, s.tw, s.th)[0].pixels;
            // A stride a DIB would have (next multiple of 4 bytes past a
            // wider picture), and an odd one where the format allows it.
            std::vector<std::size_t> strides = {(row + 4 * 9 + 3) / 4 * 4};
            if (format != ScalerTargetFormat::I420) {
                strides.push_back(row + 5);
            }
            strides.push_back(row);  // exactly the row: RGB24 without padding
            for (const auto& [stride, top_down] : {std::pair{strides[0], false}, std::pair{strides[0], true},
                                                   std::pair{strides[1], false}, std::pair{strides.back(), true}}) {
                SCOPED_TRACE(std::string(scaler_target_name(format)) + " " + std::to_string(s.sw) + "x" +
                             std::to_string(s.sh) + " -> " + std::to_string(s.tw) + "x" + std::to_string(s.th) +
                             " stride " + std::to_string(stride) + (top_down ? " top-down" : ""));
                FrameScaler scaler;
                frame_scaler_init(scaler, format, s.tw, s.th, s.sw, s.sh);
                scaler.target_stride = static_cast<std::int32_t>(stride);
                scaler.target_top_down = top_down;
                const Bytes spread = spread_rows(
                    format, reference_repack(format, reference_resize(src, s.sw, s.sh, s.tw, s.th), s.tw, s.th), s.tw,
                    s.th, stride, 0x5a);
                const Bytes expected = top_down && is_rgb(format) ? flip_rows(spread, stride) : spread;
                ASSERT_TRUE(frame_scaler_can_scale(scaler));
                ASSERT_EQ(frame_scaler_target_size(scaler), expected.size());
                for (CpuLevel level : {CpuLevel::Plain, cpu_level()}) {
                    use_row_kernels(level);
                    EXPECT_TRUE(scale(scaler, src) == expected) << cpu_level_name(level);
                }
                use_row_kernels(cpu_level());
            }
        }
    }
}

TEST(FrameScaler, TargetSizeCountsEveryRowAtTheStride) {
    struct Case {
        ScalerTargetFormat format;
        int w, h, stride;
        std::uint64_t bytes;
    };
    const Case cases[] = {
        {ScalerTargetFormat::NV12, 1280, 720, 1344, 1344u * 1080u},
        {ScalerTargetFormat::I420, 1280, 720, 1344, 1344u * 720u + 2u * 672u * 360u},
        {ScalerTargetFormat::YUY2, 1280, 720, 2600, 2600u * 720u},
        {ScalerTargetFormat::RGB24, 1280, 720, 3856, 3856u * 720u},
        {ScalerTargetFormat::RGB32, 1280, 720, 5200, 5200u * 720u},
        {ScalerTargetFormat::RGB24, 2, 2, 6, 12},  // a stride of just the pixels: no padding
        {ScalerTargetFormat::NV12, 1280, 720, 1280, 1382400},
    };
    for (const Case& c : cases) {
        FrameScaler scaler;
        frame_scaler_init(scaler, c.format, c.w, c.h, 640, 480);
        scaler.target_stride = c.stride;
        EXPECT_EQ(frame_scaler_target_size(scaler), c.bytes)
            << scaler_target_name(c.format) << " " << c.w << "x" << c.h << " stride " << c.stride;
    }
}

// A stride the rows do not fit (or an odd one for I420, whose chroma rows are
// half of it) is refused like a bad size: nothing written, size 0, and
// frame_scaler_can_scale says so.
TEST(FrameScaler, StridesTheRowsDoNotFitWriteNothing) {
    struct Case {
        ScalerTargetFormat format;
        int stride;
    };
    const Case cases[] = {
        {ScalerTargetFormat::NV12, 63},   {ScalerTargetFormat::NV12, -64}, {ScalerTargetFormat::I420, 63},
        {ScalerTargetFormat::I420, 65},   {ScalerTargetFormat::YUY2, 127}, {ScalerTargetFormat::RGB24, 191},
        {ScalerTargetFormat::RGB32, 255}, {ScalerTargetFormat::RGB32, -1},
    };
    const Bytes src = test_frame(64, 48);
    const Bytes untouched(64 * 48 * 8, 0x5a);
    for (const Case& c : cases) {
        for (int source_width : {64, 48}) {  // the same size, and resized
            FrameScaler scaler;
            frame_scaler_init(scaler, c.format, 64, 48, source_width, 48);
            scaler.target_stride = c.stride;
            Bytes out = untouched;
            frame_scaler_scale(scaler, out.data(), src.data());
            const std::string what = std::string(scaler_target_name(c.format)) + " stride " + std::to_string(c.stride);
            EXPECT_TRUE(out == untouched) << what;
            EXPECT_EQ(frame_scaler_target_size(scaler), 0u) << what;
            EXPECT_FALSE(frame_scaler_can_scale(scaler)) << what;
        }
    }
    FrameScaler fits;
    frame_scaler_init(fits, ScalerTargetFormat::I420, 64, 48, 64, 48);
    fits.target_stride = 66;
    EXPECT_TRUE(frame_scaler_can_scale(fits));
    frame_scaler_init(fits, ScalerTargetFormat::I420, 63, 48, 64, 48);
    EXPECT_FALSE(frame_scaler_can_scale(fits)) << "odd width";
}

// The layout belongs to the caller: a new source size keeps it.
TEST(FrameScaler, InitKeepsTheLayout) {
    FrameScaler scaler;
    EXPECT_EQ(scaler.target_stride, 0);
    EXPECT_FALSE(scaler.target_top_down);
    scaler.target_stride = 5120;
    scaler.target_top_down = true;
    frame_scaler_init(scaler, ScalerTargetFormat::RGB32, 1280, 720, 640, 480);
    EXPECT_EQ(scaler.target_stride, 5120);
    EXPECT_TRUE(scaler.target_top_down);
}

}  // namespace

namespace {

// The rectangle of an NV12 frame at an even x and y, as a packed frame.
Bytes cut_out(const Bytes& src, int sw, int sh, const SourceRect& r) {
    Bytes out;
    for (int y = 0; y < r.height; ++y) {
        const auto from = src.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(r.y + y) * sw + r.x);
        out.insert(out.end(), from, from + r.width);
    }
    const std::size_t chroma = static_cast<std::size_t>(sw) * sh;
    for (int j = 0; j < r.height / 2; ++j) {
        const auto from =
            src.begin() + static_cast<std::ptrdiff_t>(chroma + static_cast<std::size_t>(r.y / 2 + j) * sw + r.x);
        out.insert(out.end(), from, from + r.width);
    }
    return out;
}

}  // namespace

TEST(FrameScalerCrop, CentredRectangleOfTheTargetShape) {
    struct Case {
        SizePair s;
        SourceRect crop;
    };
    const Case cases[] = {
        {{1280, 720, 640, 480}, {160, 0, 960, 720}},     // 16:9 seen at 4:3: the middle 960 columns
        {{1920, 1080, 640, 480}, {240, 0, 1440, 1080}},  //
        {{640, 480, 1280, 720}, {0, 60, 640, 360}},      // 4:3 seen at 16:9: the middle 360 rows
        {{1280, 720, 1920, 1080}, {0, 0, 1280, 720}},    // same shape: the whole frame
        {{1280, 720, 1280, 720}, {0, 0, 1280, 720}},     //
        {{1282, 720, 640, 480}, {160, 0, 960, 720}},     // odd margin: the offset rounds down to even
        {{1280, 720, 642, 480}, {158, 0, 962, 720}},     // an odd width rounds down to even
        {{2, 2160, 3840, 2}, {0, 1078, 2, 2}},           // never below one 2 x 2 block
        {{3840, 2, 2, 2160}, {1918, 0, 2, 2}},
    };
    for (const Case& c : cases) {
        FrameScaler scaler;
        frame_scaler_init(scaler, ScalerTargetFormat::NV12, c.s.tw, c.s.th, c.s.sw, c.s.sh);
        const SourceRect whole = frame_scaler_source_rect(scaler);
        EXPECT_EQ(std::tuple(whole.x, whole.y, whole.width, whole.height), std::tuple(0, 0, c.s.sw, c.s.sh))
            << "stretch is the whole frame";
        scaler.fit = FrameFit::Crop;
        const SourceRect r = frame_scaler_source_rect(scaler);
        EXPECT_EQ(std::tuple(r.x, r.y, r.width, r.height), std::tuple(c.crop.x, c.crop.y, c.crop.width, c.crop.height))
            << c.s.sw << "x" << c.s.sh << " -> " << c.s.tw << "x" << c.s.th;
    }
    // Sizes that are no frame, and fit values outside the enumeration, give the whole source.
    FrameScaler odd;
    frame_scaler_init(odd, ScalerTargetFormat::NV12, 641, 480, 1280, 720);
    odd.fit = FrameFit::Crop;
    EXPECT_EQ(frame_scaler_source_rect(odd).width, 1280);
    FrameScaler unknown;
    frame_scaler_init(unknown, ScalerTargetFormat::NV12, 640, 480, 1280, 720);
    unknown.fit = static_cast<FrameFit>(7);
    EXPECT_EQ(frame_scaler_source_rect(unknown).width, 1280);
}

// A cropped frame is the stretched frame of the cut-out rectangle: the same
// nearest rule, every format, packed and at a stride, bottom-up and
// top-down, with every kernel level (the shuffle windows must stay inside
// the rectangle's rows, which end mid-row of the source).
TEST(FrameScalerCrop, EqualsStretchingTheCutOut) {
    const SizePair sizes[] = {
        {1280, 720, 640, 480},  // the browser case
        {1280, 720, 960, 720},  // the rectangle is the target's size: a copy of it
        {640, 480, 1280, 720},  // rows cut, scaled up
        {176, 144, 48, 64},     // narrow rectangle, rows under a shuffle window or two
        {8200, 6, 4098, 10},    // several bands
    };
    for (const SizePair& s : sizes) {
        const Bytes src = test_frame(s.sw, s.sh);
        for (ScalerTargetFormat format : kAllFormats) {
            for (bool top_down : {false, true}) {
                SCOPED_TRACE(std::string(scaler_target_name(format)) + " " + std::to_string(s.sw) + "x" +
                             std::to_string(s.sh) + " -> " + std::to_string(s.tw) + "x" + std::to_string(s.th) +
                             (top_down ? " top-down" : ""));
                FrameScaler cropping;
                frame_scaler_init(cropping, format, s.tw, s.th, s.sw, s.sh);
                cropping.fit = FrameFit::Crop;
                cropping.target_top_down = top_down;
                const SourceRect r = frame_scaler_source_rect(cropping);
                ASSERT_TRUE(r.width != s.sw || r.height != s.sh);
                FrameScaler stretching = cropping;
                stretching.fit = FrameFit::Stretch;
                stretching.source_width = r.width;
                stretching.source_height = r.height;
                const Bytes cut = cut_out(src, s.sw, s.sh, r);
                const Bytes expected = scale(stretching, cut);
                for (CpuLevel level : {CpuLevel::Plain, CpuLevel::Sse2, CpuLevel::Ssse3, CpuLevel::Avx2}) {
                    if (!use_row_kernels(level)) {
                        continue;
                    }
                    const Bytes out = scale(cropping, src);
                    ASSERT_TRUE(out == expected) << cpu_level_name(level);
                }
                use_row_kernels(cpu_level());
            }
        }
        // At a wider stride too (a renderer's surface).
        FrameScaler strided;
        frame_scaler_init(strided, ScalerTargetFormat::RGB32, s.tw, s.th, s.sw, s.sh);
        strided.fit = FrameFit::Crop;
        strided.target_stride = 4 * s.tw + 12;
        FrameScaler reference = strided;
        const SourceRect r = frame_scaler_source_rect(strided);
        reference.fit = FrameFit::Stretch;
        reference.source_width = r.width;
        reference.source_height = r.height;
        EXPECT_TRUE(scale(strided, src) == scale(reference, cut_out(src, s.sw, s.sh, r))) << "RGB32 at a stride";
    }
}
