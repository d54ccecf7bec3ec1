// Frame loops of the NV12 scaler. In the virtual camera they run on a filter's
// frame thread, reading straight out of a shared queue slot (or the
// placeholder) and writing into a sample or a buffer owned by that thread; the
// scaler itself keeps no state, so any number of threads may use it at once.
//
// A resize to I420 or YUY2 gives exactly the bytes of "resize in NV12, then
// repack", without a temporary frame: each target byte is copied from the
// source byte its NV12 counterpart would have taken. A resize to RGB
// converts resized luma and chroma rows, gathered into band-sized buffers on
// the stack. The same-size path is frame_repack.cpp.
#include "pixels/frame_scaler.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <numeric>

#include "pixels/frame_repack.h"
#include "pixels/row_kernels.h"
#include "pixels/target_layout.h"

namespace {

// Columns one band covers. Wider targets are resized in vertical bands of
// this many columns, each with its own tables, so that no call allocates
// (nothing can fail half-way) while every source column is still worked out
// once per call. The tables (8 KiB of columns, 4 KiB of pair offsets and up
// to 20 KiB of shuffle blocks) sit on the calling thread's stack; 2048 covers
// 1080p in one band. Even, so a band never splits a chroma pair.
constexpr std::int32_t kBandColumns = 2048;

// Shuffle blocks of 16 output bytes for the widest row of a band: a YUY2
// row, two bytes per column.
constexpr int kMaxBlocks = 2 * kBandColumns / 16;

// NV12 frames come in whole 2 x 2 blocks; anything else is not a frame this
// scaler can read or write without guessing at the chroma layout, so it
// writes nothing for it.
bool is_frame_size(std::int32_t width, std::int32_t height) {
    return width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0;
}

std::size_t area(std::int32_t width, std::int32_t height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// Source index sampled by target index i: (source_extent * i) / target_extent,
// no half-pixel offset. The product is formed in 64 bits so that no size can
// overflow it; for every size that fits 32 bits the result is the same.
std::int32_t nearest(std::int64_t i, std::int32_t source_extent, std::int32_t target_extent) {
    return static_cast<std::int32_t>(source_extent * i / target_extent);
}

// nearest() for target indices first, first + 1, ...: one division, then
// the quotient and remainder stepped along, which gives the same values.
void nearest_run(std::int64_t first, std::int32_t count, std::int32_t source_extent, std::int32_t target_extent,
                 std::int32_t* out) {
    const std::int64_t start = source_extent * first;
    auto q = static_cast<std::int32_t>(start / target_extent);
    std::int64_t r = start % target_extent;
    const std::int32_t step = source_extent / target_extent;
    const std::int32_t step_remainder = source_extent % target_extent;
    for (std::int32_t i = 0; i < count; ++i) {
        out[i] = q;
        q += step;
        r += step_remainder;
        if (r >= target_extent) {
            r -= target_extent;
            ++q;
        }
    }
}

// The source is the sampled rectangle of a frame: `source` and
// `source_chroma` point at its first luma byte and its first chroma pair,
// and rows of both planes lie `source_stride` bytes apart (the frame's
// width). The whole frame is the rectangle at 0, 0 of the frame's size.
struct Resize {
    const std::uint8_t* source;
    const std::uint8_t* source_chroma;
    std::int32_t source_stride;
    std::int32_t source_width;
    std::int32_t source_height;
    std::uint8_t* destination;
    std::int32_t target_width;
    std::int32_t target_height;
    TargetLayout layout;

    const std::uint8_t* source_row(std::int32_t row) const { return source + area(row, source_stride); }
    const std::uint8_t* source_chroma_row(std::int32_t row) const { return source_chroma + area(row, source_stride); }
    // Row `row` of plane 0, counted in memory order.
    std::uint8_t* target_row(std::int32_t row) const {
        return destination + layout.stride * static_cast<std::size_t>(row);
    }
    std::uint8_t* target_plane1() const { return destination + layout.plane1_offset; }
    std::uint8_t* target_plane2() const { return destination + layout.plane2_offset; }
};

// One band of target columns [first, first + count) with the source luma
// column of each and the source chroma pair offset of each pair.
struct Band {
    std::int32_t first;
    std::int32_t count;
    const std::int32_t* columns;
    const std::int32_t* pair_offsets;
};

// ---- shuffle tables ------------------------------------------------------------
//
// A gathered row is the same column pattern for every row of a frame, so it
// is turned once per band into blocks of byte shuffles (row_kernels.h) that
// the SSSE3 and AVX2 kernels apply row after row. A band whose blocks do not
// fit the windows (a row under 16 bytes, or a downscale by more than about 2)
// keeps the column gathers.

struct ShuffleTable {
    std::int32_t offset0[kMaxBlocks];
    std::int32_t offset1[kMaxBlocks];
    std::uint8_t shuffle0[16 * kMaxBlocks];
    std::uint8_t shuffle1[16 * kMaxBlocks];
    bool uses_second[kMaxBlocks];
    bool usable = false;  // every block placed
    bool narrow = true;   // no block uses its second window

    ShuffleBlocks blocks() const { return {offset0, offset1, shuffle0, shuffle1}; }
};

// Places block b: output byte k takes source byte bytes[k] of the second
// window's row if second[k], else of the first window's. Each window is a
// load of 16 bytes, moved back from its row's end where needed so that it
// never leaves the row; an unused one points at valid bytes too. False when
// a window's bytes span more than 16.
bool place_block(ShuffleTable& t, std::int32_t b, const std::int32_t* bytes, const bool* second,
                 std::int32_t row_bytes) {
    std::int32_t low[2] = {row_bytes, row_bytes};
    std::int32_t high[2] = {-1, -1};
    for (int k = 0; k < 16; ++k) {
        const int w = second[k] ? 1 : 0;
        low[w] = std::min(low[w], bytes[k]);
        high[w] = std::max(high[w], bytes[k]);
    }
    if (high[0] - low[0] >= 16 || high[1] - low[1] >= 16) {
        return false;
    }
    const std::int32_t offset[2] = {std::min(low[0], row_bytes - 16), std::min(low[1], row_bytes - 16)};
    std::uint8_t* shuffle[2] = {t.shuffle0 + 16 * b, t.shuffle1 + 16 * b};
    for (int k = 0; k < 16; ++k) {
        const int w = second[k] ? 1 : 0;
        shuffle[w][k] = static_cast<std::uint8_t>(bytes[k] - offset[w]);
        shuffle[1 - w][k] = 0x80;
    }
    t.offset0[b] = offset[0];
    t.offset1[b] = offset[1];
    t.uses_second[b] = high[1] >= 0;
    return true;
}

// Block b as block `from` moved `shift` bytes along the source, when that
// keeps its windows within the row.
bool repeat_block(ShuffleTable& t, std::int32_t from, std::int32_t b, std::int32_t shift, std::int32_t row_bytes) {
    const std::int32_t offset0 = t.offset0[from] + shift;
    const std::int32_t offset1 = t.uses_second[from] ? t.offset1[from] + shift : t.offset1[from];
    if (offset0 > row_bytes - 16 || offset1 > row_bytes - 16) {
        return false;
    }
    t.offset0[b] = offset0;
    t.offset1[b] = offset1;
    t.uses_second[b] = t.uses_second[from];
    std::memcpy(t.shuffle0 + 16 * b, t.shuffle0 + 16 * from, 16);
    std::memcpy(t.shuffle1 + 16 * b, t.shuffle1 + 16 * from, 16);
    return true;
}

// How the bytes a row wants repeat: output unit i + period wants the source
// bytes of unit i moved `shift` along. A nearest resize by sw / tw repeats
// every tw / gcd(sw, tw) target columns, sw / gcd(sw, tw) source columns on.
struct Repeat {
    std::int64_t period;
    std::int32_t shift;
};

// Builds the blocks of a row of `width` units, `unit` units a block; `want`
// gives, for the block starting at unit `start`, the source byte of each of
// its 16 output bytes and whether it comes from the second source row. With
// one source row (`two_rows` false), the bytes beyond the first 16 go to the
// second window of the same row. Both source rows hold `row_bytes` bytes.
// Blocks that start a whole number of repeats after an earlier one are
// copies of it, so a table costs a few blocks worked out, not hundreds.
template <class Want>
void build_table(ShuffleTable& table, std::int32_t width, std::int32_t unit, std::int32_t row_bytes, bool two_rows,
                 Repeat repeat, Want want) {
    table.usable = width >= unit && row_bytes >= 16;
    table.narrow = true;
    const std::int32_t last = table.usable ? (width - 1) / unit : -1;
    const std::int64_t distance = repeat.period / std::gcd<std::int64_t>(unit, repeat.period);  // in blocks
    const auto shift = static_cast<std::int32_t>(unit * distance / repeat.period * repeat.shift);
    for (std::int32_t b = 0; b <= last; ++b) {
        if (b < last && b >= distance &&
            repeat_block(table, b - static_cast<std::int32_t>(distance), b, shift, row_bytes)) {
            continue;
        }
        std::int32_t bytes[16];
        bool second[16];
        want(b < last ? unit * b : width - unit, bytes, second);
        if (!two_rows) {
            const std::int32_t low = *std::min_element(bytes, bytes + 16);
            for (int k = 0; k < 16; ++k) {
                second[k] = bytes[k] >= low + 16;
            }
        }
        if (!place_block(table, b, bytes, second, row_bytes)) {
            table.usable = false;
            return;
        }
        table.narrow = table.narrow && (two_rows || !table.uses_second[b]);
    }
    if (two_rows) {
        table.narrow = false;
    }
}

// Output byte i of a gathered NV12 chroma row.
std::int32_t chroma_byte(const Band& band, std::int32_t i) {
    return band.pair_offsets[i / 2] + (i & 1);
}

// `step` is the repeat of the luma columns; a chroma pair offset moves two
// bytes per source pair, and a pair holds two target columns.
void build_luma_table(ShuffleTable& table, const Band& band, std::int32_t source_width, Repeat step) {
    build_table(table, band.count, 16, source_width, false, step, [&](std::int32_t start, std::int32_t* bytes, bool*) {
        std::copy(band.columns + start, band.columns + start + 16, bytes);
    });
}

void build_nv12_chroma_table(ShuffleTable& table, const Band& band, std::int32_t source_width, Repeat step) {
    build_table(table, band.count, 16, source_width, false, {2 * step.period, 2 * step.shift},
                [&](std::int32_t start, std::int32_t* bytes, bool*) {
                    for (int k = 0; k < 16; ++k) {
                        bytes[k] = chroma_byte(band, start + k);
                    }
                });
}

// Blocks of 8 pairs: their U bytes, then their V bytes.
void build_i420_chroma_table(ShuffleTable& table, const Band& band, std::int32_t source_width, Repeat step) {
    build_table(table, band.count / 2, 8, source_width, false, {step.period, 2 * step.shift},
                [&](std::int32_t start, std::int32_t* bytes, bool*) {
                    for (int k = 0; k < 8; ++k) {
                        bytes[k] = band.pair_offsets[start + k];
                        bytes[k + 8] = band.pair_offsets[start + k] + 1;
                    }
                });
}

// Y0 U Y1 V: luma bytes from the luma row, chroma bytes from the chroma row;
// both repeat after two luma repeats (a whole number of pairs).
void build_yuy2_table(ShuffleTable& table, const Band& band, std::int32_t source_width, Repeat step) {
    build_table(table, 2 * band.count, 16, source_width, true, {4 * step.period, 2 * step.shift},
                [&](std::int32_t start, std::int32_t* bytes, bool* second) {
                    const std::int32_t pixel = start / 2;
                    for (int k = 0; k < 16; k += 2) {
                        bytes[k] = band.columns[pixel + k / 2];
                        bytes[k + 1] = chroma_byte(band, pixel + k / 2);
                        second[k] = false;
                        second[k + 1] = true;
                    }
                });
}

// ---- frame loops -------------------------------------------------------------------
//
// Target rows that sample the same source row as the row above (every
// upscale has them) are copies of that row, far cheaper than a gather.

// One row of luma or NV12 chroma of a band.
void gather_row(const RowKernels& k, const ShuffleTable& table, const std::uint8_t* src, std::uint8_t* dst,
                const Band& band, bool chroma) {
    if (table.usable && table.narrow) {
        k.scale_shuffle_narrow_row(src, table.blocks(), dst, band.count);
    } else if (table.usable) {
        k.scale_shuffle_row(src, src, table.blocks(), dst, band.count);
    } else if (chroma) {
        scale_uv_cols_row(src, dst, band.pair_offsets, band.count / 2);
    } else {
        scale_cols_row(src, dst, band.columns, band.count);
    }
}

// Rows [0, rows) of one NV12 plane of a band: the luma plane, or the chroma
// plane with half as many rows, whose row j takes source chroma row
// (j * sh) / th, the chroma row of the luma sample at target pixel (2t, 2j).
// Source rows are the frame's width, target rows `target_stride` apart.
void resize_plane_band(const Resize& r, const std::uint8_t* source_plane, std::uint8_t* target_plane,
                       std::size_t target_stride, std::int32_t rows, const Band& band, const RowKernels& k,
                       const ShuffleTable& table, bool chroma) {
    std::int32_t previous = -1;
    for (std::int32_t j = 0; j < rows; ++j) {
        std::uint8_t* out = target_plane + target_stride * static_cast<std::size_t>(j) + band.first;
        const std::int32_t sy = nearest(j, r.source_height, r.target_height);
        if (sy == previous) {
            std::memcpy(out, out - target_stride, static_cast<std::size_t>(band.count));
        } else {
            gather_row(k, table, source_plane + area(sy, r.source_stride), out, band, chroma);
        }
        previous = sy;
    }
}

void resize_i420_chroma_band(const Resize& r, const Band& band, const RowKernels& k, const ShuffleTable& table) {
    const std::int32_t pairs = band.count / 2;
    const std::size_t plane_width = r.layout.chroma_stride;
    std::uint8_t* u_plane = r.target_plane1();
    std::uint8_t* v_plane = r.target_plane2();
    std::int32_t previous = -1;
    for (std::int32_t j = 0; j < r.target_height / 2; ++j) {
        const std::size_t offset = plane_width * static_cast<std::size_t>(j) + static_cast<std::size_t>(band.first / 2);
        std::uint8_t* u = u_plane + offset;
        std::uint8_t* v = v_plane + offset;
        const std::int32_t cy = nearest(j, r.source_height, r.target_height);
        if (cy == previous) {
            std::memcpy(u, u - plane_width, static_cast<std::size_t>(pairs));
            std::memcpy(v, v - plane_width, static_cast<std::size_t>(pairs));
        } else if (table.usable) {
            k.scale_shuffle_to_u_v_row(r.source_chroma_row(cy), table.blocks(), u, v, pairs);
        } else {
            scale_uv_cols_to_u_v_row(r.source_chroma_row(cy), u, v, band.pair_offsets, pairs);
        }
        previous = cy;
    }
}

// Target row ty shares target chroma row ty / 2 with its neighbour. With
// shuffle blocks a row is gathered straight from its source luma and chroma
// rows. Without them, it is packed from a resized luma row and a resized
// chroma row, each gathered only when its source row changes: an upscale
// repeats luma and chroma rows at different target rows, and packing is far
// cheaper than gathering. A row whose luma and chroma both repeat is a copy
// of the row above.
void resize_yuy2_band(const Resize& r, const Band& band, const RowKernels& k, const ShuffleTable& table) {
    std::uint8_t luma[kBandColumns];
    std::uint8_t chroma[kBandColumns];
    const std::size_t row_bytes = r.layout.stride;
    std::int32_t previous_luma = -1;
    std::int32_t previous_chroma = -1;
    for (std::int32_t ty = 0; ty < r.target_height; ++ty) {
        std::uint8_t* out = r.target_row(ty) + 2 * static_cast<std::size_t>(band.first);
        const std::int32_t sy = nearest(ty, r.source_height, r.target_height);
        const std::int32_t cy = nearest(ty / 2, r.source_height, r.target_height);
        if (sy == previous_luma && cy == previous_chroma) {
            std::memcpy(out, out - row_bytes, 2 * static_cast<std::size_t>(band.count));
            continue;
        }
        if (table.usable) {
            k.scale_shuffle_row(r.source_row(sy), r.source_chroma_row(cy), table.blocks(), out, 2 * band.count);
            previous_luma = sy;
            previous_chroma = cy;
            continue;
        }
        if (sy != previous_luma) {
            scale_cols_row(r.source_row(sy), luma, band.columns, band.count);
            previous_luma = sy;
        }
        if (cy != previous_chroma) {
            scale_uv_cols_row(r.source_chroma_row(cy), chroma, band.pair_offsets, band.count / 2);
            previous_chroma = cy;
        }
        k.merge_uv_row(luma, chroma, out, band.count);
    }
}

// RGB rows bottom-up: target row ty is memory row target_height - 1 - ty, so
// the row below it in the picture lies one stride back (one on, top-down).
// Target rows
// 2j and 2j + 1 share chroma row j, and go to the row-pair kernel, which
// works out each chroma pair's terms once for both, from two resized luma
// rows and one resized chroma row gathered into buffers on the stack. A
// source row already in a buffer is not gathered again, and a row whose luma
// and chroma repeat the row above (every upscale has them) is a copy of it.
void resize_rgb_band(const Resize& r, const Band& band, const RowKernels& k, const ShuffleTable& luma_table,
                     const ShuffleTable& chroma_table) {
    // Two gathered luma rows, kBandColumns apart, and the source row in each.
    std::uint8_t luma[2 * kBandColumns];
    std::int32_t held[2] = {-1, -1};
    std::uint8_t chroma[kBandColumns];
    std::int32_t chroma_held = -1;
    // The buffer that holds source row sy, gathered into the one other than
    // `keep` (-1: either) unless a buffer holds it already.
    auto luma_row = [&](std::int32_t sy, int keep) {
        for (int i : {0, 1}) {
            if (held[i] == sy) {
                return i;
            }
        }
        const int i = keep == 0 ? 1 : 0;
        gather_row(k, luma_table, r.source_row(sy), luma + i * kBandColumns, band, false);
        held[i] = sy;
        return i;
    };
    auto chroma_row = [&](std::int32_t cy) {
        if (chroma_held != cy) {
            gather_row(k, chroma_table, r.source_chroma_row(cy), chroma, band, true);
            chroma_held = cy;
        }
    };

    const bool rgb24 = r.layout.format == ScalerTargetFormat::RGB24;
    const auto convert = rgb24 ? k.nv12_to_rgb24_row : k.nv12_to_rgb32_row;
    const auto convert_pair = rgb24 ? k.nv12_to_rgb24_row_pair : k.nv12_to_rgb32_row_pair;
    const std::size_t pixel_bytes = rgb24 ? 3 : 4;
    const std::size_t bytes = pixel_bytes * static_cast<std::size_t>(band.count);
    const std::ptrdiff_t below = row_below(r.layout);
    std::int32_t above_luma = -1;  // the sources of the row above the pair
    std::int32_t above_chroma = -1;
    for (std::int32_t j = 0; j < r.target_height / 2; ++j) {
        const std::int32_t ty = 2 * j;
        std::uint8_t* upper = picture_row(r.layout, r.destination, r.target_height, ty) +
                              pixel_bytes * static_cast<std::size_t>(band.first);
        std::uint8_t* lower = upper + below;
        const std::int32_t sy0 = nearest(ty, r.source_height, r.target_height);
        const std::int32_t sy1 = nearest(ty + 1, r.source_height, r.target_height);
        const std::int32_t cy = nearest(j, r.source_height, r.target_height);
        const bool copy_upper = sy0 == above_luma && cy == above_chroma;
        const bool copy_lower = sy1 == sy0;
        if (copy_upper) {
            std::memcpy(upper, upper - below, bytes);
        }
        if (!copy_upper || !copy_lower) {
            chroma_row(cy);
        }
        if (!copy_upper && !copy_lower) {
            const int a = luma_row(sy0, held[0] == sy1 ? 0 : held[1] == sy1 ? 1 : -1);
            const int b = luma_row(sy1, a);
            convert_pair(luma + a * kBandColumns, (b - a) * std::ptrdiff_t{kBandColumns}, chroma, upper, below,
                         band.count);
        } else if (!copy_upper) {
            convert(luma + luma_row(sy0, -1) * kBandColumns, chroma, upper, band.count);
        } else if (!copy_lower) {
            convert(luma + luma_row(sy1, -1) * kBandColumns, chroma, lower, band.count);
        }
        if (copy_lower) {
            std::memcpy(lower, upper, bytes);
        }
        above_luma = sy1;
        above_chroma = cy;
    }
}

// Sizes already checked: both frames even and positive.
void resize(const Resize& r) {
    const ScalerTargetFormat format = r.layout.format;
    const RowKernels& k = row_kernels();
    const bool shuffles = k.scale_shuffle_row != nullptr;
    std::int32_t columns[kBandColumns];
    std::int32_t pair_offsets[kBandColumns / 2];
    ShuffleTable first_table;   // luma, or the YUY2 rows
    ShuffleTable second_table;  // chroma
    const std::int32_t common = std::gcd(r.source_width, r.target_width);
    const Repeat step{r.target_width / common, r.source_width / common};
    for (std::int64_t first = 0; first < r.target_width; first += kBandColumns) {
        const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(kBandColumns, r.target_width - first));
        nearest_run(first, count, r.source_width, r.target_width, columns);
        // Pair t holds source pair (t * sw) / tw, which is the pair of the luma
        // column (2t * sw) / tw sampled for target pixel 2t: its offset is that
        // column rounded down to even. U and V thus always come from one pair.
        for (std::int32_t t = 0; t < count / 2; ++t) {
            pair_offsets[t] = columns[2 * t] & ~std::int32_t{1};
        }
        const Band band{static_cast<std::int32_t>(first), count, columns, pair_offsets};
        switch (format) {
        case ScalerTargetFormat::YUY2:
            if (shuffles) {
                build_yuy2_table(first_table, band, r.source_width, step);
            }
            resize_yuy2_band(r, band, k, first_table);
            break;
        case ScalerTargetFormat::RGB24:
        case ScalerTargetFormat::RGB32:
            if (shuffles) {
                build_luma_table(first_table, band, r.source_width, step);
                build_nv12_chroma_table(second_table, band, r.source_width, step);
            }
            resize_rgb_band(r, band, k, first_table, second_table);
            break;
        default:
            if (shuffles) {
                build_luma_table(first_table, band, r.source_width, step);
                if (format == ScalerTargetFormat::I420) {
                    build_i420_chroma_table(second_table, band, r.source_width, step);
                } else {
                    build_nv12_chroma_table(second_table, band, r.source_width, step);
                }
            }
            resize_plane_band(r, r.source, r.destination, r.layout.stride, r.target_height, band, k, first_table,
                              false);
            if (format == ScalerTargetFormat::I420) {
                resize_i420_chroma_band(r, band, k, second_table);
            } else {
                resize_plane_band(r, r.source_chroma, r.target_plane1(), r.layout.chroma_stride, r.target_height / 2,
                                  band, k, second_table, true);
            }
            break;
        }
    }
}

// The layout of a packed frame of a size already checked.
TargetLayout packed_layout(ScalerTargetFormat format, std::int32_t width, std::int32_t height) {
    TargetLayout l{};
    target_layout(format, width, height, 0, false, l);
    return l;
}

bool scaler_layout(const FrameScaler& scaler, TargetLayout& l) {
    return target_layout(scaler.target_format, scaler.target_width, scaler.target_height, scaler.target_stride,
                         scaler.target_top_down, l);
}

bool is_frame(const std::uint8_t* destination, const std::uint8_t* source, std::int32_t width, std::int32_t height) {
    return destination != nullptr && source != nullptr && is_frame_size(width, height);
}

// A resize of the whole packed source frame.
Resize whole_frame(const std::uint8_t* source, std::int32_t source_width, std::int32_t source_height,
                   std::uint8_t* destination, std::int32_t target_width, std::int32_t target_height,
                   const TargetLayout& layout) {
    return Resize{source,        source + area(source_width, source_height),
                  source_width,  source_width,
                  source_height, destination,
                  target_width,  target_height,
                  layout};
}

// `extent` * `numerator` / `denominator` rounded down to even, within
// 2..limit: a side of a cropped rectangle.
std::int32_t even_side(std::int32_t extent, std::int32_t numerator, std::int32_t denominator, std::int32_t limit) {
    const std::int64_t side = static_cast<std::int64_t>(extent) * numerator / denominator;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(side & ~std::int64_t{1}, 2, limit));
}

}  // namespace

const char* scaler_target_name(ScalerTargetFormat format) {
    switch (format) {
    case ScalerTargetFormat::NV12: return "NV12";
    case ScalerTargetFormat::I420: return "I420";
    case ScalerTargetFormat::YUY2: return "YUY2";
    case ScalerTargetFormat::RGB24: return "RGB24";
    case ScalerTargetFormat::RGB32: return "RGB32";
    }
    return "?";
}

void frame_scaler_init(FrameScaler& scaler, ScalerTargetFormat target_format, std::int32_t target_width,
                       std::int32_t target_height, std::int32_t source_width, std::int32_t source_height) {
    scaler.target_format = target_format;
    scaler.source_width = source_width;
    scaler.source_height = source_height;
    scaler.target_width = target_width;
    scaler.target_height = target_height;
}

bool frame_scaler_can_scale(const FrameScaler& scaler) {
    TargetLayout l;
    return is_frame_size(scaler.target_width, scaler.target_height) &&
           is_frame_size(scaler.source_width, scaler.source_height) && scaler_layout(scaler, l);
}

SourceRect frame_scaler_source_rect(const FrameScaler& scaler) {
    const std::int32_t sw = scaler.source_width;
    const std::int32_t sh = scaler.source_height;
    const std::int32_t tw = scaler.target_width;
    const std::int32_t th = scaler.target_height;
    SourceRect rect{0, 0, sw, sh};
    if (scaler.fit != FrameFit::Crop || !is_frame_size(sw, sh) || !is_frame_size(tw, th)) {
        return rect;
    }
    const std::int64_t source_shape = static_cast<std::int64_t>(sw) * th;
    const std::int64_t target_shape = static_cast<std::int64_t>(tw) * sh;
    if (source_shape > target_shape) {
        // Wider than the target: the full height, the middle columns.
        rect.width = even_side(sh, tw, th, sw);
        rect.x = ((sw - rect.width) / 2) & ~1;
    } else if (source_shape < target_shape) {
        rect.height = even_side(sw, th, tw, sh);
        rect.y = ((sh - rect.height) / 2) & ~1;
    }
    return rect;
}

void frame_scaler_scale(const FrameScaler& scaler, std::uint8_t* destination, const std::uint8_t* source) {
    TargetLayout l;
    if (!is_frame(destination, source, scaler.target_width, scaler.target_height) ||
        !is_frame_size(scaler.source_width, scaler.source_height) || !scaler_layout(scaler, l)) {
        return;
    }
    const SourceRect rect = frame_scaler_source_rect(scaler);
    if (rect.width != scaler.source_width || rect.height != scaler.source_height) {
        // A part of the frame, even when it has the target's size: the rows
        // it samples are not packed, so it always goes through the resize
        // (whose identity is a plain copy of each row).
        const std::uint8_t* chroma = source + area(scaler.source_width, scaler.source_height);
        const std::size_t luma_offset = area(rect.y, scaler.source_width) + static_cast<std::size_t>(rect.x);
        const std::size_t chroma_offset = area(rect.y / 2, scaler.source_width) + static_cast<std::size_t>(rect.x);
        resize(Resize{source + luma_offset, chroma + chroma_offset, scaler.source_width, rect.width, rect.height,
                      destination, scaler.target_width, scaler.target_height, l});
        return;
    }
    if (scaler.source_width == scaler.target_width && scaler.source_height == scaler.target_height) {
        repack_frame(destination, source, scaler.target_width, scaler.target_height, l);
        return;
    }
    resize(whole_frame(source, scaler.source_width, scaler.source_height, destination, scaler.target_width,
                       scaler.target_height, l));
}

std::uint64_t frame_scaler_target_size(const FrameScaler& scaler) {
    TargetLayout l;
    if (!scaler_layout(scaler, l)) {
        return 0;
    }
    return l.size;
}

void copy_nv12(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width, std::int32_t height) {
    if (!is_frame(destination, source, width, height)) {
        return;
    }
    repack_frame(destination, source, width, height, packed_layout(ScalerTargetFormat::NV12, width, height));
}

void convert_nv12_to_i420(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width,
                          std::int32_t height) {
    if (!is_frame(destination, source, width, height)) {
        return;
    }
    repack_frame(destination, source, width, height, packed_layout(ScalerTargetFormat::I420, width, height));
}

void convert_nv12_to_yuy2(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width,
                          std::int32_t height) {
    if (!is_frame(destination, source, width, height)) {
        return;
    }
    repack_frame(destination, source, width, height, packed_layout(ScalerTargetFormat::YUY2, width, height));
}

void resize_nv12_nearest(std::uint8_t* destination, std::int32_t target_width, std::int32_t target_height,
                         const std::uint8_t* source, std::int32_t source_width, std::int32_t source_height) {
    if (!is_frame(destination, source, target_width, target_height) || !is_frame_size(source_width, source_height)) {
        return;
    }
    resize(whole_frame(source, source_width, source_height, destination, target_width, target_height,
                       packed_layout(ScalerTargetFormat::NV12, target_width, target_height)));
}
