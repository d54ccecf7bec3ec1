/*
 * Checks the conversion of camera frames to NV12 against a slow reference that computes each
 * output byte directly from the colour formulas, and against small frames with values worked out
 * by hand. Noise frames go through both routes under each kernel level the CPU accepts, and the
 * results must match byte for byte. Other tests pin the row order of RGB frames, the two ways a
 * refusal leaves the output buffer, reuse of that buffer, and the lookups from pixel format to
 * source kind, row order and frame size. The kernel level is shared state outside the tests, so
 * those that change it set it back to the CPU's own level at the end.
 */
#include "pixels/nv12_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "pixels/row_kernels.h"
#include "tests/pixels/noise.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string kind_name(Nv12SourceKind kind) {
    // No default label: a value outside the enumerators falls through to the numeric name below.
    // The refusal test needs that, as it casts 99 and -1 to the type and still prints a readable
    // trace.
    switch (kind) {
    case Nv12SourceKind::Nv12: return "Nv12";
    case Nv12SourceKind::I420: return "I420";
    case Nv12SourceKind::Yuy2: return "Yuy2";
    case Nv12SourceKind::Uyvy: return "Uyvy";
    case Nv12SourceKind::Rgb24: return "Rgb24";
    case Nv12SourceKind::NotSupported: return "NotSupported";
    }
    return "kind " + std::to_string(static_cast<int>(kind));
}

// Raw bytes one frame of the kind needs.
std::uint64_t raw_size(Nv12SourceKind kind, std::uint64_t w, std::uint64_t h) {
    // The parameters are 64-bit so the products are not formed in int. Even width and height are
    // assumed; a 4 x 2 frame needs 12 bytes as NV12 or I420, 16 as YUY2 or UYVY, and 24 as RGB24.
    switch (kind) {
    case Nv12SourceKind::Nv12:
    case Nv12SourceKind::I420: return w * h * 3 / 2;
    case Nv12SourceKind::Yuy2:
    case Nv12SourceKind::Uyvy: return w * h * 2;
    case Nv12SourceKind::Rgb24: return w * h * 3;
    default: return 0;
    }
}

// ---- The reference: one output byte at a time, straight from the formulas.

int floor_div_256(int n) {
    // C++ division truncates towards zero, so negative sums are rounded away from zero by hand to
    // match an arithmetic shift right by 8. For -34 this gives -((34 + 255) / 256) = -1, where
    // plain -34 / 256 would give 0 and chroma one too high.
    return n >= 0 ? n / 256 : -((-n + 255) / 256);
}

int clamp_byte(int v) {
    return std::min(255, std::max(0, v));
}

int ref_y(int r, int g, int b) {
    // The 128 rounds to nearest before the division, and 16 is the studio-range black level. White
    // gives 220 * 255 + 128 = 56228, which is 219 after division and 235 after the offset.
    return clamp_byte(floor_div_256(66 * r + 129 * g + 25 * b + 128) + 16);
}

int ref_u(int r, int g, int b) {
    // The weights sum to zero, so any grey leaves just the rounding term, which divides to 0 and
    // gives 128. Red gives -38 * 255 + 128 = -9562, floored to -38, hence 90.
    return clamp_byte(floor_div_256(-38 * r - 74 * g + 112 * b + 128) + 128);
}

int ref_v(int r, int g, int b) {
    // These weights sum to zero too, so greys land on 128. Pure red reaches the top of the range:
    // 112 * 255 + 128 = 28688, which is 112 after division and 240 after the offset.
    return clamp_byte(floor_div_256(112 * r - 94 * g - 18 * b + 128) + 128);
}

// Expects rows stored top first without padding, even sizes, and at least raw_size() bytes at raw.
// It does no checking of its own, so callers must pass frames that the converter is expected to
// accept. A kind without a case comes out as zeros.
Bytes reference_nv12(Nv12SourceKind kind, const std::uint8_t* raw, int w, int h) {
    Bytes out(static_cast<std::size_t>(w) * h * 3 / 2);
    const std::size_t luma = static_cast<std::size_t>(w) * h;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Packed 4:2:2 keeps two pixels in four bytes, so neighbours share a group: x = 4 and
            // x = 5 both start at byte 8 of the row, and the parity of x then picks the first or
            // second luma byte.
            const std::uint8_t* group = raw + (static_cast<std::size_t>(y) * w * 2) + 4 * (x / 2);
            const std::uint8_t* bgr = raw + (static_cast<std::size_t>(y) * w + x) * 3;
            int value = 0;
            switch (kind) {
            case Nv12SourceKind::Nv12:
            case Nv12SourceKind::I420: value = raw[static_cast<std::size_t>(y) * w + x]; break;
            case Nv12SourceKind::Yuy2: value = group[x % 2 == 0 ? 0 : 2]; break;
            case Nv12SourceKind::Uyvy: value = group[x % 2 == 0 ? 1 : 3]; break;
            case Nv12SourceKind::Rgb24: value = ref_y(bgr[2], bgr[1], bgr[0]); break;
            default: break;
            }
            out[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(value);
        }
    }
    // Second pass: one U, V pair for each 2 x 2 block, written after the luma plane. With an odd
    // size, the last column or row would get no chroma of its own.
    for (int by = 0; by < h / 2; ++by) {
        for (int bx = 0; bx < w / 2; ++bx) {
            int u = 0;
            int v = 0;
            // Both row starts count pixels, not bytes. The cases below scale them by 2 for packed
            // YUV and by 3 for RGB24.
            const std::size_t upper_row = static_cast<std::size_t>(2 * by) * w;
            const std::size_t lower_row = upper_row + w;
            switch (kind) {
            case Nv12SourceKind::Nv12:
                u = raw[luma + static_cast<std::size_t>(by) * w + 2 * bx];
                v = raw[luma + static_cast<std::size_t>(by) * w + 2 * bx + 1];
                break;
            case Nv12SourceKind::I420: {
                // I420 chroma rows are w / 2 bytes wide, and each chroma plane holds a quarter of
                // the luma count. In a 4 x 2 frame U starts at byte 8 and V at 8 + 8 / 4 = 10.
                const std::size_t k = static_cast<std::size_t>(by) * (w / 2) + bx;
                u = raw[luma + k];
                v = raw[luma + luma / 4 + k];
                break;
            }
            case Nv12SourceKind::Yuy2:
            case Nv12SourceKind::Uyvy: {
                const std::uint8_t* upper = raw + upper_row * 2 + 4 * bx;
                const std::uint8_t* lower = raw + lower_row * 2 + 4 * bx;
                // Offsets of U and V within the four-byte group: YUY2 has them at 1 and 3, UYVY at
                // 0 and 2.
                const int iu = kind == Nv12SourceKind::Yuy2 ? 1 : 0;
                const int iv = kind == Nv12SourceKind::Yuy2 ? 3 : 2;
                // Packed 4:2:2 has chroma on both rows and NV12 on one row per pair, so the rows
                // are averaged. The sums are never negative, so integer division floors: 200 and
                // 201 give 200. A rounding average in a kernel would give 201 and fail the
                // comparison.
                u = (upper[iu] + lower[iu]) / 2;
                v = (upper[iv] + lower[iv]) / 2;
                break;
            }
            case Nv12SourceKind::Rgb24: {
                const std::size_t pixels[4] = {upper_row + 2 * bx, upper_row + 2 * bx + 1, lower_row + 2 * bx,
                                               lower_row + 2 * bx + 1};
                // Chroma is computed and floored per pixel and then averaged. Averaging the RGB
                // values first would round at a different point and could differ by one, so the
                // order of these steps is part of what the kernels must reproduce.
                for (std::size_t p : pixels) {
                    const std::uint8_t* bgr = raw + p * 3;
                    u += ref_u(bgr[2], bgr[1], bgr[0]);
                    v += ref_v(bgr[2], bgr[1], bgr[0]);
                }
                u /= 4;
                v /= 4;
                break;
            }
            default: break;
            }
            const std::size_t pair = luma + static_cast<std::size_t>(by) * w + 2 * bx;
            out[pair] = static_cast<std::uint8_t>(u);
            out[pair + 1] = static_cast<std::uint8_t>(v);
        }
    }
    return out;
}

// The kinds for which a well-formed frame must convert. NotSupported is left out because it is
// refused at any size, which a separate test covers.
const Nv12SourceKind convertible[] = {Nv12SourceKind::Nv12, Nv12SourceKind::I420, Nv12SourceKind::Yuy2,
                                      Nv12SourceKind::Uyvy, Nv12SourceKind::Rgb24};

TEST(Nv12Conversion, MatchesReferenceOverFormatsAndSizes) {
    struct Size {
        int w;
        int h;
    };
    // Small sizes, widths that leave tails after any vector width, and the
    // two sizes cameras deliver most.
    const Size sizes[] = {{2, 2},  {4, 2},   {2, 6},     {6, 4},    {34, 6},
                          {62, 2}, {130, 2}, {640, 480}, {1280, 4}, {1920, 1080}};
    // Where the raw frame sits: exactly at the end of its own allocation
    // (so an over-read trips the sanitizers), one byte off alignment, and
    // followed by bytes that must be ignored.
    enum class Placement { Exact, Unaligned, Long };
    const Placement placements[] = {Placement::Exact, Placement::Unaligned, Placement::Long};

    Bytes nv12;  // reused across every case, as the forwarder reuses it
    // Advanced for each case so that consecutive frames hold different bytes. As the output buffer
    // is reused, a conversion that left old bytes in place would otherwise be able to pass.
    std::uint32_t seed = 1;
    // With the kernels of every level this CPU runs, the plain ones first.
    for (CpuLevel level : {CpuLevel::Plain, CpuLevel::Sse2, CpuLevel::Ssse3, CpuLevel::Avx2}) {
        // False means this level's kernels can't be used here, so the level is passed over without
        // failing the test.
        if (!use_row_kernels(level)) {
            continue;
        }
        for (Nv12SourceKind kind : convertible) {
            for (const Size& s : sizes) {
                for (Placement placement : placements) {
                    SCOPED_TRACE(std::string(cpu_level_name(level)) + " " + kind_name(kind) + " " +
                                 std::to_string(s.w) + "x" + std::to_string(s.h) + " placement " +
                                 std::to_string(static_cast<int>(placement)));
                    // The exact byte count matters: with Exact placement the vector ends right
                    // where the frame does.
                    const std::size_t need = static_cast<std::size_t>(raw_size(kind, s.w, s.h));
                    const std::size_t lead = placement == Placement::Unaligned ? 1 : 0;
                    const std::size_t tail = placement == Placement::Long ? 7 : 0;
                    const Bytes storage = noise(lead + need + tail, seed++);
                    const std::uint8_t* raw = storage.data() + lead;

                    // The size passed includes the tail but not the lead, since raw already points
                    // past the lead. In the Long placement the converter is therefore told of 7
                    // bytes more than it needs and must still accept the frame.
                    ASSERT_TRUE(convert_frame_to_nv12(kind, raw, need + tail, s.w, s.h, nv12));
                    const Bytes expected = reference_nv12(kind, raw, s.w, s.h);
                    ASSERT_EQ(nv12.size(), expected.size());
                    // This form of std::mismatch takes no end for the second range, so the size
                    // assertion above has to come first. The message below dereferences both
                    // iterators, which is valid because it is evaluated just when a difference was
                    // found.
                    const auto mismatch = std::mismatch(nv12.begin(), nv12.end(), expected.begin());
                    EXPECT_TRUE(mismatch.first == nv12.end())
                        << "first difference at byte " << (mismatch.first - nv12.begin()) << ": got "
                        << int(*mismatch.first) << ", expected " << int(*mismatch.second);
                }
            }
        }
    }
    // The selection outlives this test, so without this line later tests in the process would run
    // on whichever level the loop selected last.
    use_row_kernels(cpu_level());
}

TEST(Nv12Conversion, HandCheckedTwoByTwoFrames) {
    struct Case {
        const char* what;
        Nv12SourceKind kind;
        Bytes raw;
        Bytes nv12;  // Y00 Y01 Y10 Y11 U V
    };
    // Takes red, green, blue but stores blue, green, red, the byte order of RGB24. Four equal
    // pixels fill a 2 x 2 frame, so the chroma mean equals the single pixel's chroma.
    auto rgb_block = [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return Bytes{b, g, r, b, g, r, b, g, r, b, g, r};
    };
    // The expected bytes are literals, independent of the reference functions, so a mistake in a
    // formula there can't hide here. In the last case just the fourth pixel lifts luma: blue 9
    // gives 25 * 9 + 128 = 353, so 17, while blue 4 gives 228, so 16.
    const Case cases[] = {
        {"NV12 copied, extra bytes ignored", Nv12SourceKind::Nv12, {1, 2, 3, 4, 5, 6, 99, 99}, {1, 2, 3, 4, 5, 6}},
        {"I420 of exactly 6 bytes", Nv12SourceKind::I420, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        // Rows Y0 U Y1 V: U 200 and 201 give 200; V 100 and 103 give 101.
        {"YUY2 floors the two-row mean",
         Nv12SourceKind::Yuy2,
         {10, 200, 20, 100, 30, 201, 40, 103},
         {10, 20, 30, 40, 200, 101}},
        // The same bytes read as U Y0 V Y1.
        {"UYVY reads the same bytes elsewhere",
         Nv12SourceKind::Uyvy,
         {10, 200, 20, 100, 30, 201, 40, 103},
         {200, 100, 201, 103, 20, 30}},
        {"RGB24 white", Nv12SourceKind::Rgb24, rgb_block(255, 255, 255), {235, 235, 235, 235, 128, 128}},
        {"RGB24 black", Nv12SourceKind::Rgb24, rgb_block(0, 0, 0), {16, 16, 16, 16, 128, 128}},
        {"RGB24 red", Nv12SourceKind::Rgb24, rgb_block(255, 0, 0), {82, 82, 82, 82, 90, 240}},
        {"RGB24 green", Nv12SourceKind::Rgb24, rgb_block(0, 255, 0), {144, 144, 144, 144, 54, 34}},
        {"RGB24 blue", Nv12SourceKind::Rgb24, rgb_block(0, 0, 255), {41, 41, 41, 41, 240, 110}},
        // Blue 0, 2, 4, 9 give per-pixel U 128, 129, 130, 132 (mean 129.75)
        // and V 128, 128, 128, 127 (mean 127.75; -34 >> 8 is -1): both floor.
        {"RGB24 block chroma floors the four-pixel mean",
         Nv12SourceKind::Rgb24,
         {0, 0, 0, 2, 0, 0, 4, 0, 0, 9, 0, 0},
         {16, 16, 16, 17, 129, 127}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes nv12;
        ASSERT_TRUE(convert_frame_to_nv12(c.kind, c.raw.data(), c.raw.size(), 2, 2, nv12));
        EXPECT_EQ(nv12, c.nv12);
    }
}

TEST(Nv12Conversion, RgbRowOrderDecidesWhichStoredRowIsTheTop) {
    // 2 x 4 stored black, black, white, white: top-first it is black over
    // white, bottom-first white over black.
    Bytes raw(2 * 4 * 3, 0);
    // Byte 12 is the start of the third stored row: 2 rows of 2 pixels at 3 bytes each.
    std::fill(raw.begin() + 12, raw.end(), 255);
    const Bytes black_over_white{16, 16, 16, 16, 235, 235, 235, 235, 128, 128, 128, 128};
    const Bytes white_over_black{235, 235, 235, 235, 16, 16, 16, 16, 128, 128, 128, 128};
    Bytes nv12;
    // Without a row order argument the result must equal the explicit TopFirst call that follows,
    // which pins the default.
    ASSERT_TRUE(convert_frame_to_nv12(Nv12SourceKind::Rgb24, raw.data(), raw.size(), 2, 4, nv12));
    EXPECT_EQ(nv12, black_over_white);
    ASSERT_TRUE(convert_frame_to_nv12(Nv12SourceKind::Rgb24, raw.data(), raw.size(), 2, 4, nv12, RowOrder::TopFirst));
    EXPECT_EQ(nv12, black_over_white);
    ASSERT_TRUE(
        convert_frame_to_nv12(Nv12SourceKind::Rgb24, raw.data(), raw.size(), 2, 4, nv12, RowOrder::BottomFirst));
    EXPECT_EQ(nv12, white_over_black);
    // convert_frame_into_nv12 writes through a bare pointer and can't size its target, so the
    // caller provides the full 2 * 4 * 3 / 2 = 12 bytes.
    std::vector<std::uint8_t> slot(12, 0);
    ASSERT_TRUE(convert_frame_into_nv12(Nv12SourceKind::Rgb24, raw.data(), raw.size(), 2, 4, slot.data(),
                                        RowOrder::BottomFirst));
    EXPECT_EQ(slot, white_over_black);
}

TEST(Nv12Conversion, BottomFirstRgbEqualsItsRowsReversedOnEveryKernelLevel) {
    // The bottom-first walk runs the fast kernels with a negative stride: a
    // frame stored bottom row first converts to exactly what the same
    // picture stored top row first does, at widths with vector tails, with
    // the frame ending at its allocation's end (a read past the last stored
    // row, or before the first, trips the sanitizers).
    const int sizes[][2] = {{2, 2}, {34, 6}, {130, 4}, {640, 480}};
    std::uint32_t seed = 77;
    for (CpuLevel level : {CpuLevel::Plain, CpuLevel::Sse2, CpuLevel::Ssse3, CpuLevel::Avx2}) {
        if (!use_row_kernels(level)) {
            continue;
        }
        for (const auto& size : sizes) {
            const int w = size[0];
            const int h = size[1];
            SCOPED_TRACE(std::string(cpu_level_name(level)) + " " + std::to_string(w) + "x" + std::to_string(h));
            const std::size_t row = static_cast<std::size_t>(w) * 3;
            const Bytes top_first = noise(row * h, seed++);
            Bytes bottom_first(top_first.size());
            // Stored row y of the top-first frame becomes row h - 1 - y. Whole rows move, and the
            // pixels within a row keep their order.
            for (int y = 0; y < h; ++y) {
                std::copy_n(top_first.begin() + static_cast<std::ptrdiff_t>(row * y), row,
                            bottom_first.begin() + static_cast<std::ptrdiff_t>(row * (h - 1 - y)));
            }
            Bytes expected;
            Bytes got;
            ASSERT_TRUE(
                convert_frame_to_nv12(Nv12SourceKind::Rgb24, top_first.data(), top_first.size(), w, h, expected));
            ASSERT_TRUE(convert_frame_to_nv12(Nv12SourceKind::Rgb24, bottom_first.data(), bottom_first.size(), w, h,
                                              got, RowOrder::BottomFirst));
            EXPECT_EQ(got, expected);
            // The comparison above would also pass if both walks shared the same error; the
            // reference ties the result to the formulas.
            EXPECT_EQ(got, reference_nv12(Nv12SourceKind::Rgb24, top_first.data(), w, h));
        }
    }
    use_row_kernels(cpu_level());
}

TEST(Nv12Conversion, RowOrderOfMediaTypes) {
    struct Case {
        PixelFormat format;
        bool negative_height;
        RowOrder rows;
    };
    // The height's sign matters for the RGB formats alone: positive means bottom first, negative
    // top first. The YUV formats are top first either way, as NV12 with a negative height shows.
    // XRGB and ARGB have a row order here although their source kind is NotSupported.
    const Case cases[] = {
        {PixelFormat::RGB24, false, RowOrder::BottomFirst}, {PixelFormat::RGB24, true, RowOrder::TopFirst},
        {PixelFormat::XRGB, false, RowOrder::BottomFirst},  {PixelFormat::ARGB, true, RowOrder::TopFirst},
        {PixelFormat::YUY2, false, RowOrder::TopFirst},     {PixelFormat::NV12, true, RowOrder::TopFirst},
        {PixelFormat::I420, false, RowOrder::TopFirst},     {PixelFormat::MJPEG, false, RowOrder::TopFirst},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(source_row_order(c.format, c.negative_height), c.rows)
            << static_cast<int>(c.format) << (c.negative_height ? " negative" : " positive");
    }
}

TEST(Nv12Conversion, RefusalsBeforeSizingLeaveTheBufferUntouched) {
    struct Case {
        int w;
        int h;
        bool null_data;
    };
    // INT32_MIN is even, so a parity check alone would let it through; it has to be refused for
    // its sign. The last case has a valid size, leaving the null pointer as the sole reason to
    // refuse.
    const Case cases[] = {
        {0, 2, false}, {2, 0, false}, {0, 0, false}, {-2, 2, false},        {2, -2, false},        {1, 2, false},
        {2, 1, false}, {2, 3, false}, {3, 3, false}, {INT32_MIN, 2, false}, {2, INT32_MIN, false}, {2, 2, true},
    };
    // 64 bytes are enough for a 2 x 2 or 3 x 3 frame of any listed kind, so those cases can't be
    // refused for lack of data.
    const Bytes raw(64, 7);
    for (Nv12SourceKind kind : convertible) {
        for (const Case& c : cases) {
            SCOPED_TRACE(kind_name(kind) + " " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                         (c.null_data ? " null data" : ""));
            // Five bytes is not the NV12 size of any frame with even sides, so resizing would show
            // as well as overwriting.
            Bytes nv12{1, 2, 3, 4, 5};
            EXPECT_FALSE(convert_frame_to_nv12(kind, c.null_data ? nullptr : raw.data(), raw.size(), c.w, c.h, nv12));
            EXPECT_EQ(nv12, (Bytes{1, 2, 3, 4, 5}));
        }
    }
}

TEST(Nv12Conversion, LaterRefusalsLeaveAFullFrameOfGrey) {
    struct Case {
        Nv12SourceKind kind;
        std::uint64_t size;  // bytes offered for a 4 x 2 frame
    };
    // The first five offer one byte less than a 4 x 2 frame needs. The last three offer plenty, so
    // they are refused for their kind and not for their length.
    const Case cases[] = {
        {Nv12SourceKind::Nv12, 11},
        {Nv12SourceKind::I420, 11},
        {Nv12SourceKind::Yuy2, 15},
        {Nv12SourceKind::Uyvy, 15},
        {Nv12SourceKind::Rgb24, 23},
        {Nv12SourceKind::I420, 0},
        {Nv12SourceKind::NotSupported, 64},
        {static_cast<Nv12SourceKind>(99), 64},
        {static_cast<Nv12SourceKind>(-1), 64},
    };
    const Bytes raw = noise(64, 3);
    // Start both from a larger and from a smaller buffer of other bytes.
    const Bytes before[] = {Bytes(40, 9), Bytes(3, 9)};
    for (const Case& c : cases) {
        for (const Bytes& start : before) {
            SCOPED_TRACE(kind_name(c.kind) + " with " + std::to_string(c.size) + " bytes, buffer of " +
                         std::to_string(start.size()));
            Bytes nv12 = start;
            EXPECT_FALSE(convert_frame_to_nv12(c.kind, raw.data(), c.size, 4, 2, nv12));
            // 4 * 2 * 3 / 2 = 12 bytes, with luma and chroma both at 128. Starting from 40 and
            // from 3 bytes shows that the buffer is cut as well as grown, and that none of the old
            // nines remain.
            EXPECT_EQ(nv12, Bytes(12, 128));
        }
    }
}

TEST(Nv12Conversion, BufferIsReusedAndOnlyGrows) {
    // The largest frame comes first, so its 3110400 output bytes set a capacity that the steps
    // below never need to exceed.
    const Bytes big = noise(1920 * 1080 * 2, 5);
    Bytes nv12;
    ASSERT_TRUE(convert_frame_to_nv12(Nv12SourceKind::Yuy2, big.data(), big.size(), 1920, 1080, nv12));
    const std::uint8_t* storage = nv12.data();
    const std::size_t capacity = nv12.capacity();

    struct Step {
        Nv12SourceKind kind;
        int w;
        int h;
        std::uint64_t size;
        bool ok;
    };
    // The third step offers 10 bytes for a 640 x 480 frame. It is refused after sizing, so the
    // size, address and capacity checks hold for it too.
    const Step steps[] = {
        {Nv12SourceKind::Rgb24, 2, 2, 12, true},
        {Nv12SourceKind::I420, 640, 480, 640 * 480 * 3 / 2, true},
        {Nv12SourceKind::Nv12, 640, 480, 10, false},
        {Nv12SourceKind::Uyvy, 1920, 1080, big.size(), true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(kind_name(s.kind) + " " + std::to_string(s.w) + "x" + std::to_string(s.h));
        EXPECT_EQ(convert_frame_to_nv12(s.kind, big.data(), s.size, s.w, s.h, nv12), s.ok);
        EXPECT_EQ(nv12.size(), static_cast<std::size_t>(s.w) * s.h * 3 / 2);
        // The address must stay the same while the size goes down to 6 bytes and back up. Building
        // a new vector and swapping it in would fail here even if the contents were right.
        EXPECT_EQ(nv12.data(), storage);
        EXPECT_EQ(nv12.capacity(), capacity);
    }
}

// A frame size no process can hold (the forwarder's own size check works in
// 32 bits and can wrap around) must be refused, not end the process.
TEST(Nv12Conversion, UnallocatableFrameIsRefused) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer ends the process on an impossible allocation";
#else
    const Bytes raw(16, 7);
    Bytes nv12{1, 2, 3};
    // The sides are even and positive and the data is not null, so the early checks pass. The
    // output would take 2^60 * 3 / 2 bytes, about 1.7 * 10^18, and since no buffer of that size
    // can be had, the refusal leaves the old contents instead of a grey frame.
    EXPECT_FALSE(convert_frame_to_nv12(Nv12SourceKind::Rgb24, raw.data(), raw.size(), 1 << 30, 1 << 30, nv12));
    EXPECT_EQ(nv12, (Bytes{1, 2, 3}));
#endif
}

TEST(Nv12Conversion, SourceKindOfEveryFormat) {
    // HDYC maps to the same kind as UYVY because both use the same byte layout. MJPEG is
    // NotSupported here since this converter takes raw pixels. The last entry checks that an
    // unlisted number also ends at NotSupported.
    const std::pair<PixelFormat, Nv12SourceKind> cases[] = {
        {PixelFormat::NV12, Nv12SourceKind::Nv12},
        {PixelFormat::I420, Nv12SourceKind::I420},
        {PixelFormat::YUY2, Nv12SourceKind::Yuy2},
        {PixelFormat::UYVY, Nv12SourceKind::Uyvy},
        {PixelFormat::HDYC, Nv12SourceKind::Uyvy},
        {PixelFormat::RGB24, Nv12SourceKind::Rgb24},
        {PixelFormat::Any, Nv12SourceKind::NotSupported},
        {PixelFormat::Unknown, Nv12SourceKind::NotSupported},
        {PixelFormat::ARGB, Nv12SourceKind::NotSupported},
        {PixelFormat::XRGB, Nv12SourceKind::NotSupported},
        {PixelFormat::YV12, Nv12SourceKind::NotSupported},
        {PixelFormat::Y800, Nv12SourceKind::NotSupported},
        {PixelFormat::P010, Nv12SourceKind::NotSupported},
        {PixelFormat::YVYU, Nv12SourceKind::NotSupported},
        {PixelFormat::MJPEG, Nv12SourceKind::NotSupported},
        {PixelFormat::H264, Nv12SourceKind::NotSupported},
        {PixelFormat::HEVC, Nv12SourceKind::NotSupported},
        {static_cast<PixelFormat>(12345), Nv12SourceKind::NotSupported},
    };
    for (const auto& [format, kind] : cases) {
        EXPECT_EQ(nv12_source_kind(format), kind) << "format " << static_cast<int>(format);
    }
}

TEST(Nv12Conversion, ExpectedFrameSize) {
    struct Case {
        PixelFormat format;
        std::int32_t w;
        std::int32_t h;
        std::uint32_t size;
    };
    // Height counts by its magnitude, and odd sizes are accepted here, unlike in the conversion.
    // For 65536 x 65537 the product is 3 * (2^32 + 65536), whose low 32 bits are 3 * 65536.
    // INT32_MIN has a magnitude of 2^31, which doesn't fit in a signed 32-bit integer, so negating
    // it in that type would overflow.
    const Case cases[] = {
        {PixelFormat::RGB24, 640, 480, 640 * 480 * 3},
        {PixelFormat::I420, 640, 480, 640 * 480 * 3 / 2},
        {PixelFormat::NV12, 640, 480, 640 * 480 * 3 / 2},
        {PixelFormat::YUY2, 640, 480, 640 * 480 * 2},
        {PixelFormat::UYVY, 640, 480, 640 * 480 * 2},
        {PixelFormat::HDYC, 640, 480, 640 * 480 * 2},
        {PixelFormat::RGB24, 640, -480, 640 * 480 * 3},
        {PixelFormat::NV12, 3, 1, 4},           // 4.5 truncated
        {PixelFormat::RGB24, 65536, 65536, 0},  // 3 * 2^32: low 32 bits
        {PixelFormat::RGB24, 65536, 65537, 3 * 65536},
        {PixelFormat::NV12, 2, INT32_MIN, 2147483648u},  // 1.5 * 2^32: low 32 bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(expected_frame_size(c.format, c.w, c.h), c.size)
            << "format " << static_cast<int>(c.format) << " " << c.w << "x" << c.h;
    }
}

}  // namespace
