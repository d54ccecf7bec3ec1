// Every faster row kernel against the plain one, byte for byte, at every
// level this CPU runs: widths 1..67 (every tail after any vector width) and
// the 720p and 1080p widths, unaligned starts, rows at a stride longer than
// the row, and buffers that end exactly where the kernel must stop reading
// and writing (an over-read or over-write fails under AddressSanitizer);
// the RGB24 kernels also over every colour there is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pixels/row_kernels.h"
#include "tests/pixels/noise.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Source bytes for one call: `lead` bytes of misalignment, then exactly the
// bytes the kernel may read, so the buffer ends where reading must stop.
struct Source {
    Bytes storage;
    std::size_t lead;
    const std::uint8_t* data() const { return storage.data() + lead; }
};

Source source(std::size_t lead, std::size_t bytes, std::uint32_t seed) {
    return {noise(lead + bytes, seed), lead};
}

std::vector<int> widths() {
    std::vector<int> w;
    for (int i = 1; i <= 67; ++i) {
        w.push_back(i);
    }
    for (int i : {1280, 1920}) {
        w.push_back(i);
    }
    return w;
}

std::vector<CpuLevel> fast_levels() {
    std::vector<CpuLevel> levels;
    for (CpuLevel level : {CpuLevel::Sse2, CpuLevel::Ssse3, CpuLevel::Avx2}) {
        if (level <= cpu_level()) {
            levels.push_back(level);
        }
    }
    return levels;
}

// Output of one call into a buffer of exactly `bytes` bytes after `lead`.
struct Output {
    Bytes storage;
    std::size_t lead;
    std::uint8_t* data() { return storage.data() + lead; }
    Bytes bytes() const { return Bytes(storage.begin() + static_cast<std::ptrdiff_t>(lead), storage.end()); }
};

Output output(std::size_t lead, std::size_t bytes) {
    return {Bytes(lead + bytes, 0x5a), lead};
}

const std::size_t kLeads[] = {0, 1, 3};

// Rows back to back, and rows with an odd gap between them.
const std::size_t kGaps[] = {0, 5};

std::string where(CpuLevel level, int width, std::size_t lead) {
    return std::string(cpu_level_name(level)) + " width " + std::to_string(width) + " lead " + std::to_string(lead);
}

// check(fast, width, lead) at every faster level this CPU runs, every width
// and every lead, under a trace that names them; the first fatal failure
// ends the run.
template <class Check>
void for_every_level_width_lead(Check check) {
    for (CpuLevel level : fast_levels()) {
        const RowKernels& fast = row_kernels_at(level);
        for (int w : widths()) {
            for (std::size_t lead : kLeads) {
                SCOPED_TRACE(where(level, w, lead));
                check(fast, w, lead);
                if (::testing::Test::HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

// Kernels of one row in, one row out: `in_bytes` and `out_bytes` per unit
// of width.
using OneRow = void (*)(const std::uint8_t*, std::uint8_t*, int);

struct OneRowCase {
    const char* name;
    OneRow RowKernels::*kernel;
    std::size_t in_bytes;
    std::size_t out_bytes;
};

TEST(RowKernels, OneRowKernelsMatchPlain) {
    const OneRowCase cases[] = {
        {"yuy2_to_y_row", &RowKernels::yuy2_to_y_row, 2, 1},
        {"uyvy_to_y_row", &RowKernels::uyvy_to_y_row, 2, 1},
        {"jpeg_y_to_studio_row", &RowKernels::jpeg_y_to_studio_row, 1, 1},
    };
    const RowKernels& plain = row_kernels_at(CpuLevel::Plain);
    std::uint32_t seed = 1;
    for_every_level_width_lead([&](const RowKernels& fast, int w, std::size_t lead) {
        for (const OneRowCase& c : cases) {
            SCOPED_TRACE(c.name);
            const Source src = source(lead, c.in_bytes * w, seed++);
            Output expected = output(0, c.out_bytes * w);
            Output got = output(lead, c.out_bytes * w);
            (plain.*c.kernel)(src.data(), expected.data(), w);
            (fast.*c.kernel)(src.data(), got.data(), w);
            ASSERT_EQ(got.bytes(), expected.bytes());
        }
    });
}

// Kernels that read two rows `stride` apart and write one.
using TwoRows = void (*)(const std::uint8_t*, std::ptrdiff_t, std::uint8_t*, int);

struct TwoRowCase {
    const char* name;
    TwoRows RowKernels::*kernel;
    std::size_t in_bytes;
};

TEST(RowKernels, TwoRowKernelsMatchPlain) {
    const TwoRowCase cases[] = {
        {"yuy2_to_uv_row", &RowKernels::yuy2_to_uv_row, 2},
        {"uyvy_to_uv_row", &RowKernels::uyvy_to_uv_row, 2},
    };
    const RowKernels& plain = row_kernels_at(CpuLevel::Plain);
    std::uint32_t seed = 1000;
    for_every_level_width_lead([&](const RowKernels& fast, int w, std::size_t lead) {
        for (const TwoRowCase& c : cases) {
            for (std::size_t gap : kGaps) {
                SCOPED_TRACE(std::string(c.name) + " gap " + std::to_string(gap));
                const std::size_t row = c.in_bytes * w;
                const auto stride = static_cast<std::ptrdiff_t>(row + gap);
                const Source src = source(lead, row + gap + row, seed++);
                Output expected = output(0, w);
                Output got = output(lead, w);
                (plain.*c.kernel)(src.data(), stride, expected.data(), w);
                (fast.*c.kernel)(src.data(), stride, got.data(), w);
                ASSERT_EQ(got.bytes(), expected.bytes());
            }
        }
    });
}

// Two source rows (back to back, or with an odd gap) to two luma rows (back
// to back, or apart) and one chroma row; `width` even, whole 2 x 2 blocks.
TEST(RowKernels, RowPairsMatchPlain) {
    using RowPair = void (*)(const std::uint8_t*, std::ptrdiff_t, std::uint8_t*, std::ptrdiff_t, std::uint8_t*, int);
    const struct {
        const char* name;
        RowPair RowKernels::*kernel;
        RowPair plain;
        std::size_t bytes_per_pixel;
    } kernels[] = {
        {"rgb24_to_nv12_row_pair", &RowKernels::rgb24_to_nv12_row_pair, rgb24_to_nv12_row_pair, 3},
        {"yuy2_to_nv12_row_pair", &RowKernels::yuy2_to_nv12_row_pair, yuy2_to_nv12_row_pair, 2},
        {"uyvy_to_nv12_row_pair", &RowKernels::uyvy_to_nv12_row_pair, uyvy_to_nv12_row_pair, 2},
    };
    std::uint32_t seed = 4000;
    for_every_level_width_lead([&](const RowKernels& fast, int w, std::size_t lead) {
        if (w % 2 != 0) {
            return;
        }
        for (const auto& kernel : kernels) {
            for (std::size_t gap : kGaps) {
                SCOPED_TRACE(std::string(kernel.name) + " gap " + std::to_string(gap));
                const std::size_t row = kernel.bytes_per_pixel * static_cast<std::size_t>(w);
                const auto stride = static_cast<std::ptrdiff_t>(row + gap);
                const Source src = source(lead, row + gap + row, seed++);
                // Luma rows `gap` apart too, each output buffer ending
                // where the kernel must stop writing.
                const auto y_stride = static_cast<std::ptrdiff_t>(w + gap);
                Output expected_y = output(0, 2 * w + gap), got_y = output(lead, 2 * w + gap);
                Output expected_uv = output(0, w), got_uv = output(lead + 2, w);
                kernel.plain(src.data(), stride, expected_y.data(), y_stride, expected_uv.data(), w);
                (fast.*kernel.kernel)(src.data(), stride, got_y.data(), y_stride, got_uv.data(), w);
                ASSERT_EQ(got_y.bytes(), expected_y.bytes()) << "luma";
                ASSERT_EQ(got_uv.bytes(), expected_uv.bytes()) << "chroma";
            }
        }
    });
}

// Every colour there is, each filling one 2 x 2 block, so that each block's
// chroma is its colour's own and luma and chroma both show a single
// colour's error: the fixed-point sums of the faster kernels saturate or
// wrap nowhere.
TEST(RowKernels, Rgb24RowPairMatchesPlainForEveryColour) {
    constexpr int kBlocks = 4096;  // per row pair
    constexpr int kWidth = 2 * kBlocks;
    Bytes src(2 * 3 * static_cast<std::size_t>(kWidth));
    Bytes expected_y(2 * kWidth), got_y(2 * kWidth), expected_uv(kWidth), got_uv(kWidth);
    for (std::uint32_t first = 0; first < (1u << 24); first += kBlocks) {
        for (int b = 0; b < kBlocks; ++b) {
            const std::uint32_t colour = first + static_cast<std::uint32_t>(b);
            for (int p : {0, 1, kWidth, kWidth + 1}) {
                std::uint8_t* bgr = &src[3 * static_cast<std::size_t>(2 * b + p)];
                bgr[0] = static_cast<std::uint8_t>(colour);
                bgr[1] = static_cast<std::uint8_t>(colour >> 8);
                bgr[2] = static_cast<std::uint8_t>(colour >> 16);
            }
        }
        rgb24_to_nv12_row_pair(src.data(), 3 * kWidth, expected_y.data(), kWidth, expected_uv.data(), kWidth);
        for (CpuLevel level : fast_levels()) {
            row_kernels_at(level).rgb24_to_nv12_row_pair(src.data(), 3 * kWidth, got_y.data(), kWidth, got_uv.data(),
                                                         kWidth);
            ASSERT_EQ(got_y, expected_y) << cpu_level_name(level) << " luma, colours from " << first;
            ASSERT_EQ(got_uv, expected_uv) << cpu_level_name(level) << " chroma, colours from " << first;
        }
    }
}

// ---- NV12 to RGB ---------------------------------------------------------------

using ToRgbRow = void (*)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, int);

struct ToRgbCase {
    const char* name;
    ToRgbRow RowKernels::*kernel;
    std::size_t out_bytes;
};

const ToRgbCase kToRgbCases[] = {
    {"nv12_to_rgb24_row", &RowKernels::nv12_to_rgb24_row, 3},
    {"nv12_to_rgb32_row", &RowKernels::nv12_to_rgb32_row, 4},
};

// A luma row and the chroma row of its pairs (an odd width's last pixel has
// a pair of its own), each buffer ending where reading must stop.
TEST(RowKernels, Nv12ToRgbRowsMatchPlain) {
    const RowKernels& plain = row_kernels_at(CpuLevel::Plain);
    std::uint32_t seed = 5000;
    for_every_level_width_lead([&](const RowKernels& fast, int w, std::size_t lead) {
        for (const ToRgbCase& c : kToRgbCases) {
            SCOPED_TRACE(c.name);
            const Source y = source(lead, w, seed++);
            const Source uv = source(lead + 1, 2 * static_cast<std::size_t>((w + 1) / 2), seed++);
            Output expected = output(0, c.out_bytes * w);
            Output got = output(lead + 2, c.out_bytes * w);
            (plain.*c.kernel)(y.data(), uv.data(), expected.data(), w);
            (fast.*c.kernel)(y.data(), uv.data(), got.data(), w);
            ASSERT_EQ(got.bytes(), expected.bytes());
        }
    });
}

// Two luma rows (back to back, or with an odd gap) sharing one chroma row,
// to two output rows going up or down in memory (bottom-up frames), every
// buffer ending where reading or writing must stop.
using ToRgbRowPair = void (*)(const std::uint8_t*, std::ptrdiff_t, const std::uint8_t*, std::uint8_t*, std::ptrdiff_t,
                              int);

TEST(RowKernels, Nv12ToRgbRowPairsMatchPlain) {
    const struct {
        const char* name;
        ToRgbRowPair RowKernels::*kernel;
        std::size_t out_bytes;
    } cases[] = {
        {"nv12_to_rgb24_row_pair", &RowKernels::nv12_to_rgb24_row_pair, 3},
        {"nv12_to_rgb32_row_pair", &RowKernels::nv12_to_rgb32_row_pair, 4},
    };
    const RowKernels& plain = row_kernels_at(CpuLevel::Plain);
    std::uint32_t seed = 6000;
    for_every_level_width_lead([&](const RowKernels& fast, int w, std::size_t lead) {
        for (const auto& c : cases) {
            for (std::size_t gap : kGaps) {
                for (bool down : {false, true}) {
                    SCOPED_TRACE(std::string(c.name) + " gap " + std::to_string(gap) + (down ? " down" : " up"));
                    const std::size_t luma_row = static_cast<std::size_t>(w);
                    const Source y = source(lead, luma_row + gap + luma_row, seed++);
                    const Source uv = source(lead + 1, 2 * static_cast<std::size_t>((w + 1) / 2), seed++);
                    const std::size_t row = c.out_bytes * w;
                    // Rows `gap` apart; going down, the first row is the later one.
                    const auto stride = static_cast<std::ptrdiff_t>(row + gap);
                    const std::size_t first = down ? row + gap : 0;
                    Output expected = output(0, row + gap + row);
                    Output got = output(lead + 2, row + gap + row);
                    (plain.*c.kernel)(y.data(), static_cast<std::ptrdiff_t>(luma_row + gap), uv.data(),
                                      expected.data() + first, down ? -stride : stride, w);
                    (fast.*c.kernel)(y.data(), static_cast<std::ptrdiff_t>(luma_row + gap), uv.data(),
                                     got.data() + first, down ? -stride : stride, w);
                    ASSERT_EQ(got.bytes(), expected.bytes());
                }
            }
        }
    });
}

// Rows of every (Y, U, V) there is: one row per U, pair p of it (V = p % 256)
// under luma 2p and 2p + 1 of the pass, so each pixel shows a single
// colour's error: the 16-bit sums of the faster kernels wrap nowhere.
TEST(RowKernels, Nv12ToRgbRowsMatchPlainForEveryColour) {
    constexpr int kWidth = 2 * 256 * 128;  // 128 luma values a pass, two passes per U
    Bytes y(kWidth), uv(kWidth);
    Bytes expected(4 * static_cast<std::size_t>(kWidth)), got(expected.size());
    for (int pass = 0; pass < 2; ++pass) {
        for (int p = 0; p < kWidth / 2; ++p) {
            y[2 * p] = static_cast<std::uint8_t>(pass * 128 + p / 256);
            y[2 * p + 1] = static_cast<std::uint8_t>(255 - (pass * 128 + p / 256));
        }
        for (int u = 0; u < 256; ++u) {
            for (int p = 0; p < kWidth / 2; ++p) {
                uv[2 * p] = static_cast<std::uint8_t>(u);
                uv[2 * p + 1] = static_cast<std::uint8_t>(p % 256);
            }
            for (const ToRgbCase& c : kToRgbCases) {
                (row_kernels_at(CpuLevel::Plain).*c.kernel)(y.data(), uv.data(), expected.data(), kWidth);
                for (CpuLevel level : fast_levels()) {
                    (row_kernels_at(level).*c.kernel)(y.data(), uv.data(), got.data(), kWidth);
                    ASSERT_EQ(got, expected) << c.name << " " << cpu_level_name(level) << " U " << u;
                }
            }
        }
    }
}

// The plain kernel against the colour formulas themselves, in floating
// point: BT.601 studio range (luma 16..235, chroma 16..240 around 128) back
// to R, G, B in 0..255. Black, white and the greys come out exact, and so
// do the primaries as the RGB24 -> NV12 conversion writes them; every other
// (Y, U, V) lies within 1 of the rounded formula.
struct Bgr {
    int b, g, r;
};

Bgr formula_rgb(int y, int u, int v) {
    const double kr = 0.299, kb = 0.114, kg = 1 - kr - kb;
    const double luma = (y - 16) * 255.0 / 219.0;
    const double cb = (u - 128) * 255.0 / 224.0;
    const double cr = (v - 128) * 255.0 / 224.0;
    const double r = luma + 2 * (1 - kr) * cr;
    const double b = luma + 2 * (1 - kb) * cb;
    const double g = (luma - kr * r - kb * b) / kg;
    auto byte = [](double x) { return x < 0 ? 0 : x > 255 ? 255 : static_cast<int>(x + 0.5); };
    return {byte(b), byte(g), byte(r)};
}

Bgr plain_rgb(int y, int u, int v, bool rgb32) {
    const std::uint8_t luma[1] = {static_cast<std::uint8_t>(y)};
    const std::uint8_t chroma[2] = {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(v)};
    std::uint8_t out[4] = {1, 2, 3, 4};
    (rgb32 ? nv12_to_rgb32_row : nv12_to_rgb24_row)(luma, chroma, out, 1);
    EXPECT_EQ(out[3], rgb32 ? 255 : 4) << "the fourth byte: alpha in RGB32, the next pixel's in RGB24";
    return {out[0], out[1], out[2]};
}

TEST(RowKernels, Nv12ToRgbKnownColours) {
    struct Case {
        const char* name;
        int y, u, v;
        Bgr bgr;
    };
    // Y, U, V of the primaries as rgb24_to_y_row and rgb24_to_uv_row give
    // them: red (82, 90, 240), green (144, 54, 34), blue (41, 240, 110).
    const Case cases[] = {
        {"black", 16, 128, 128, {0, 0, 0}},
        {"white", 235, 128, 128, {255, 255, 255}},
        {"grey 127", 125, 128, 128, {127, 127, 127}},
        {"below black", 0, 128, 128, {0, 0, 0}},
        {"above white", 255, 128, 128, {255, 255, 255}},
        {"red", 82, 90, 240, {0, 1, 255}},
        {"green", 144, 54, 34, {0, 254, 0}},
        {"blue", 41, 240, 110, {255, 0, 0}},
    };
    for (const Case& c : cases) {
        for (bool rgb32 : {false, true}) {
            const Bgr got = plain_rgb(c.y, c.u, c.v, rgb32);
            EXPECT_EQ((std::vector<int>{got.b, got.g, got.r}), (std::vector<int>{c.bgr.b, c.bgr.g, c.bgr.r}))
                << c.name << (rgb32 ? " RGB32" : " RGB24");
            const Bgr formula = formula_rgb(c.y, c.u, c.v);
            EXPECT_EQ((std::vector<int>{formula.b, formula.g, formula.r}),
                      (std::vector<int>{c.bgr.b, c.bgr.g, c.bgr.r}))
                << c.name << ": the table's colour is the formula's";
        }
    }
    // Every grey on the luma scale lands on its own rounded value.
    for (int y = 16; y <= 235; ++y) {
        const Bgr got = plain_rgb(y, 128, 128, false);
        const int expected = static_cast<int>((y - 16) * 255.0 / 219.0 + 0.5);
        ASSERT_TRUE(got.b == expected && got.g == expected && got.r == expected) << "Y " << y;
    }
}

TEST(RowKernels, Nv12ToRgbWithinOneOfTheFormula) {
    Bytes luma(256), chroma(512), out(3 * 256);
    for (int u = 0; u < 256; ++u) {
        for (int v = 0; v < 256; ++v) {
            for (int y = 0; y < 256; ++y) {
                luma[y] = static_cast<std::uint8_t>(y);
                chroma[2 * (y / 2)] = static_cast<std::uint8_t>(u);
                chroma[2 * (y / 2) + 1] = static_cast<std::uint8_t>(v);
            }
            nv12_to_rgb24_row(luma.data(), chroma.data(), out.data(), 256);
            for (int y = 0; y < 256; ++y) {
                const Bgr f = formula_rgb(y, u, v);
                const int want[3] = {f.b, f.g, f.r};
                for (int c = 0; c < 3; ++c) {
                    const int diff = out[3 * y + c] - want[c];
                    ASSERT_TRUE(diff >= -1 && diff <= 1)
                        << "Y " << y << " U " << u << " V " << v << " channel " << c
                        << " (B, G, R): " << static_cast<int>(out[3 * y + c]) << " against " << want[c];
                }
            }
        }
    }
}

TEST(RowKernels, InterleavingKernelsMatchPlain) {
    const RowKernels& plain = row_kernels_at(CpuLevel::Plain);
    std::uint32_t seed = 2000;
    for_every_level_width_lead([&](const RowKernels& fast, int w, std::size_t lead) {
        const Source u = source(lead, w, seed++);
        const Source v = source(lead + 1, w, seed++);
        Output merged = output(0, 2 * static_cast<std::size_t>(w));
        Output fast_merged = output(lead, 2 * static_cast<std::size_t>(w));
        plain.merge_uv_row(u.data(), v.data(), merged.data(), w);
        fast.merge_uv_row(u.data(), v.data(), fast_merged.data(), w);
        ASSERT_EQ(fast_merged.bytes(), merged.bytes()) << "merge_uv_row";

        const Source uv = source(lead, 2 * static_cast<std::size_t>(w), seed++);
        Output split_u = output(0, w), split_v = output(0, w);
        Output fast_u = output(lead, w), fast_v = output(lead + 2, w);
        plain.split_uv_row(uv.data(), split_u.data(), split_v.data(), w);
        fast.split_uv_row(uv.data(), fast_u.data(), fast_v.data(), w);
        ASSERT_EQ(fast_u.bytes(), split_u.bytes()) << "split_uv_row U";
        ASSERT_EQ(fast_v.bytes(), split_v.bytes()) << "split_uv_row V";
    });
}

// The studio-range mapping of a decoded JPEG against the formula in floating
// point, for every byte; and the plain kernels apply it to what they should.
TEST(RowKernels, StudioRangeOfJpegSamplesIsTheRoundedFormula) {
    for (int v = 0; v < 256; ++v) {
        ASSERT_EQ(studio_luma(v), static_cast<int>(std::floor(16 + v * 219.0 / 255.0 + 0.5))) << v;
        ASSERT_EQ(studio_chroma(v), static_cast<int>(std::floor(128 + (v - 128) * 224.0 / 255.0 + 0.5))) << v;
    }
    Bytes all(256), mapped(256);
    for (int v = 0; v < 256; ++v) all[v] = static_cast<std::uint8_t>(v);
    jpeg_y_to_studio_row(all.data(), mapped.data(), 256);
    for (int v = 0; v < 256; ++v) ASSERT_EQ(mapped[v], studio_luma(v));
    // Chroma: 2 x 2 blocks of one U value and one V value each, then the
    // means of blocks whose four values differ (floor, then mapped).
    const std::uint8_t u[2][4] = {{10, 11, 12, 14}, {200, 201, 0, 0}};  // 4:4:4 rows
    const std::uint8_t v[2][4] = {{255, 255, 0, 0}, {255, 254, 1, 0}};
    std::uint8_t uv[4];
    jpeg_i444_to_studio_uv_row(u[0], 4, v[0], 4, uv, 2);
    EXPECT_EQ(uv[0], studio_chroma((10 + 11 + 200 + 201) / 4));
    EXPECT_EQ(uv[1], studio_chroma((255 + 255 + 255 + 254) / 4));
    EXPECT_EQ(uv[2], studio_chroma((12 + 14) / 4));
    EXPECT_EQ(uv[3], studio_chroma(1 / 4));
    jpeg_i422_to_studio_uv_row(u[0], 4, v[0], 4, uv, 2);
    EXPECT_EQ(uv[0], studio_chroma((10 + 200) / 2));
    EXPECT_EQ(uv[1], studio_chroma((255 + 255) / 2));
    EXPECT_EQ(uv[2], studio_chroma((11 + 201) / 2));
    EXPECT_EQ(uv[3], studio_chroma((255 + 254) / 2));
}

// The JPEG chroma kernels read two chroma rows (or one U and one V row) and
// write one NV12 chroma row; in place for luma.
TEST(RowKernels, JpegStudioKernelsMatchPlain) {
    using TwoPlanes =
        void (*)(const std::uint8_t*, std::ptrdiff_t, const std::uint8_t*, std::ptrdiff_t, std::uint8_t*, int);
    struct PlanesCase {
        const char* name;
        TwoPlanes RowKernels::*kernel;
        std::size_t in_bytes;  // per pair
    };
    const PlanesCase cases[] = {
        {"jpeg_i422_to_studio_uv_row", &RowKernels::jpeg_i422_to_studio_uv_row, 1},
        {"jpeg_i444_to_studio_uv_row", &RowKernels::jpeg_i444_to_studio_uv_row, 2},
    };
    const RowKernels& plain = row_kernels_at(CpuLevel::Plain);
    std::uint32_t seed = 5000;
    for_every_level_width_lead([&](const RowKernels& fast, int w, std::size_t lead) {
        for (const PlanesCase& c : cases) {
            SCOPED_TRACE(c.name);
            const std::size_t row = c.in_bytes * w;
            const auto stride = static_cast<std::ptrdiff_t>(row + 3);
            const Source u = source(lead, row + 3 + row, seed++);
            const Source v = source(lead + 1, row + 3 + row, seed++);
            Output expected = output(0, 2 * static_cast<std::size_t>(w));
            Output got = output(lead, 2 * static_cast<std::size_t>(w));
            (plain.*c.kernel)(u.data(), stride, v.data(), stride, expected.data(), w);
            (fast.*c.kernel)(u.data(), stride, v.data(), stride, got.data(), w);
            ASSERT_EQ(got.bytes(), expected.bytes());
        }
        const Source u = source(lead, w, seed++);
        const Source v = source(lead + 2, w, seed++);
        Output expected = output(0, 2 * static_cast<std::size_t>(w));
        Output got = output(lead, 2 * static_cast<std::size_t>(w));
        plain.jpeg_u_v_to_studio_uv_row(u.data(), v.data(), expected.data(), w);
        fast.jpeg_u_v_to_studio_uv_row(u.data(), v.data(), got.data(), w);
        ASSERT_EQ(got.bytes(), expected.bytes()) << "jpeg_u_v_to_studio_uv_row";

        Output in_place = output(lead, w);
        const Bytes before = noise(static_cast<std::size_t>(w), seed++);
        std::copy(before.begin(), before.end(), in_place.data());
        Output mapped = output(0, w);
        plain.jpeg_y_to_studio_row(before.data(), mapped.data(), w);
        fast.jpeg_y_to_studio_row(in_place.data(), in_place.data(), w);
        ASSERT_EQ(in_place.bytes(), mapped.bytes()) << "jpeg_y_to_studio_row in place";
    });
}

// The shuffle gathers have no plain twin: each is checked against the
// column gather it stands for, over tables built here by hand: random
// windows anywhere in a row that ends at the buffer's end, indices of 0x80
// and more giving zero, and widths whose last block overlaps the one before.
struct RandomTable {
    std::vector<std::int32_t> offset0, offset1;
    Bytes shuffle0, shuffle1;
    ShuffleBlocks blocks() const { return {offset0.data(), offset1.data(), shuffle0.data(), shuffle1.data()}; }
};

RandomTable random_table(int blocks, int row_bytes, bool narrow, std::uint32_t seed) {
    const Bytes r = noise(static_cast<std::size_t>(blocks) * 40, seed);
    RandomTable t;
    for (int b = 0; b < blocks; ++b) {
        const std::uint8_t* x = &r[static_cast<std::size_t>(b) * 40];
        t.offset0.push_back((x[0] * 256 + x[1]) % (row_bytes - 15));
        t.offset1.push_back((x[2] * 256 + x[3]) % (row_bytes - 15));
        for (int k = 0; k < 16; ++k) {
            const bool second = !narrow && (x[4 + k] & 1);
            // Set bit 7 with other low bits too, as any index >= 0x80 zeroes.
            const std::uint8_t index = x[20 + k] & 0x0f;
            t.shuffle0.push_back(second ? static_cast<std::uint8_t>(0x80 | x[4 + k]) : index);
            t.shuffle1.push_back(second ? index : static_cast<std::uint8_t>(0x80 | x[20 + k]));
        }
    }
    return t;
}

// Byte k of block b as the shuffle gathers define it.
std::uint8_t block_byte(const RandomTable& t, const std::uint8_t* src0, const std::uint8_t* src1, int b, int k) {
    const std::uint8_t s0 = t.shuffle0[16 * static_cast<std::size_t>(b) + k];
    const std::uint8_t s1 = t.shuffle1[16 * static_cast<std::size_t>(b) + k];
    if (s0 < 0x80) {
        return src0[t.offset0[b] + s0];
    }
    return s1 < 0x80 ? src1[t.offset1[b] + s1] : 0;
}

// The block that writes output unit i of a row of `width` units, `unit` a
// block, and i's place in it: the last block, written last, ends the row.
struct Place {
    int block;
    int at;
};

Place place_of(int i, int width, int unit) {
    const int last = (width - 1) / unit;
    if (i >= width - unit) {
        return {last, i - (width - unit)};
    }
    return {i / unit, i % unit};
}

TEST(RowKernels, ShuffleGathersTakeTheBytesTheirTablesName) {
    if (cpu_level() < CpuLevel::Ssse3) {
        GTEST_SKIP() << "no shuffle gathers below SSSE3";
    }
    std::uint32_t seed = 3000;
    for (CpuLevel level : fast_levels()) {
        const RowKernels& k = row_kernels_at(level);
        if (k.scale_shuffle_row == nullptr) {
            continue;
        }
        for (int w : widths()) {
            if (w < 16) {
                continue;  // rows of at least one block
            }
            SCOPED_TRACE(where(level, w, 1));
            const int row_bytes = 16 + w % 23;
            const Source src0 = source(1, row_bytes, seed++);
            const Source src1 = source(3, row_bytes, seed++);
            for (bool narrow : {true, false}) {
                const RandomTable t = random_table((w + 15) / 16, row_bytes, narrow, seed++);
                Output got = output(1, w);
                if (narrow) {
                    k.scale_shuffle_narrow_row(src0.data(), t.blocks(), got.data(), w);
                } else {
                    k.scale_shuffle_row(src0.data(), src1.data(), t.blocks(), got.data(), w);
                }
                const Bytes bytes = got.bytes();
                for (int i = 0; i < w; ++i) {
                    const Place p = place_of(i, w, 16);
                    ASSERT_EQ(bytes[i], block_byte(t, src0.data(), src1.data(), p.block, p.at))
                        << (narrow ? "narrow" : "two windows") << ", byte " << i;
                }
            }
            // `w` pairs to U and V planes, blocks of 8 pairs: U from bytes
            // 0..7 of a block, V from bytes 8..15, both windows in one row.
            const RandomTable t = random_table((w + 7) / 8, row_bytes, false, seed++);
            Output u = output(1, w);
            Output v = output(2, w);
            k.scale_shuffle_to_u_v_row(src0.data(), t.blocks(), u.data(), v.data(), w);
            const Bytes u_bytes = u.bytes();
            const Bytes v_bytes = v.bytes();
            for (int i = 0; i < w; ++i) {
                const Place p = place_of(i, w, 8);
                ASSERT_EQ(u_bytes[i], block_byte(t, src0.data(), src0.data(), p.block, p.at)) << "U byte " << i;
                ASSERT_EQ(v_bytes[i], block_byte(t, src0.data(), src0.data(), p.block, 8 + p.at)) << "V byte " << i;
            }
        }
    }
}

TEST(RowKernels, LevelsAreChosenOnceAndCanBeForced) {
    // Which levels the other tests compared shows in the log.
    std::printf("kernels of this CPU: %s\n", cpu_level_name(cpu_level()));
    EXPECT_EQ(&row_kernels(), &row_kernels_at(cpu_level()));
    for (CpuLevel level : {CpuLevel::Plain, CpuLevel::Sse2, CpuLevel::Ssse3, CpuLevel::Avx2}) {
        const bool runs = level <= cpu_level();
        EXPECT_EQ(use_row_kernels(level), runs) << cpu_level_name(level);
        if (runs) {
            EXPECT_EQ(&row_kernels(), &row_kernels_at(level)) << cpu_level_name(level);
        }
    }
    EXPECT_FALSE(use_row_kernels(static_cast<CpuLevel>(4)));
    EXPECT_TRUE(use_row_kernels(cpu_level()));
    // Every x86-64 has SSE2.
    EXPECT_GE(cpu_level(), CpuLevel::Sse2);
}

}  // namespace
