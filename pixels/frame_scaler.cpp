// Frame loops of the NV12 scaler. In the virtual camera they run on a filter's
// frame thread, reading straight out of a shared queue slot (or the
// placeholder) and writing into a sample or a buffer owned by that thread; the
// scaler itself keeps no state, so any number of threads may use it at once.
//
// A resize to I420 or YUY2 gives exactly the bytes of "resize in NV12, then
// repack", without a temporary frame: each target byte is copied from the
// source byte its NV12 counterpart would have taken.
#include "pixels/frame_scaler.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "pixels/row_kernels.h"

namespace {

// Columns one source-position table covers. Wider targets are resized in
// vertical bands of this many columns, each band with its own table, so that
// no call allocates (nothing can fail half-way) while every source column is
// still worked out once per call. The tables (24 KiB, and 8 KiB of staging
// rows for YUY2) sit on the calling thread's stack; 4096 covers every width
// up to 4K in one band. Even, so a band never splits a chroma pair.
constexpr std::int32_t kBandColumns = 4096;

// NV12 frames come in whole 2 x 2 blocks; anything else is not a frame this
// scaler can read or write without guessing at the chroma layout, so it
// writes nothing for it.
bool is_frame_size(std::int32_t width, std::int32_t height) {
    return width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0;
}

// Values outside the table produce NV12.
ScalerTargetFormat output_format(ScalerTargetFormat format) {
    return format == ScalerTargetFormat::I420 || format == ScalerTargetFormat::YUY2 ? format
                                                                                    : ScalerTargetFormat::NV12;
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

struct Resize {
    const std::uint8_t* source;
    std::int32_t source_width;
    std::int32_t source_height;
    std::uint8_t* destination;
    std::int32_t target_width;
    std::int32_t target_height;

    const std::uint8_t* source_chroma() const { return source + area(source_width, source_height); }
    std::uint8_t* target_chroma() const { return destination + area(target_width, target_height); }
    const std::uint8_t* source_row(std::int32_t row) const { return source + area(row, source_width); }
    const std::uint8_t* source_chroma_row(std::int32_t row) const {
        return source_chroma() + area(row, source_width);
    }
};

// One band of target columns [first, first + count) with the source luma
// column of each and the source chroma pair offset of each pair.
struct Band {
    std::int32_t first;
    std::int32_t count;
    const std::int32_t* columns;
    const std::int32_t* pair_offsets;
};

// Target rows that sample the same source row as the row above (every
// upscale has them) are copies of that row, far cheaper than a gather.
void resize_luma_band(const Resize& r, const Band& band) {
    std::int32_t previous = -1;
    for (std::int32_t ty = 0; ty < r.target_height; ++ty) {
        std::uint8_t* out = r.destination + area(ty, r.target_width) + band.first;
        const std::int32_t sy = nearest(ty, r.source_height, r.target_height);
        if (sy == previous) {
            std::memcpy(out, out - r.target_width, static_cast<std::size_t>(band.count));
        } else {
            scale_cols_row(r.source_row(sy), out, band.columns, band.count);
        }
        previous = sy;
    }
}

// Target chroma row j takes source chroma row (j * sh) / th: the chroma row of
// the luma sample at target pixel (2t, 2j).
void resize_nv12_chroma_band(const Resize& r, const Band& band) {
    const std::int32_t pairs = band.count / 2;
    std::uint8_t* chroma = r.target_chroma();
    std::int32_t previous = -1;
    for (std::int32_t j = 0; j < r.target_height / 2; ++j) {
        std::uint8_t* out = chroma + area(j, r.target_width) + band.first;
        const std::int32_t cy = nearest(j, r.source_height, r.target_height);
        if (cy == previous) {
            std::memcpy(out, out - r.target_width, static_cast<std::size_t>(band.count));
        } else {
            scale_uv_cols_row(r.source_chroma_row(cy), out, band.pair_offsets, pairs);
        }
        previous = cy;
    }
}

void resize_i420_chroma_band(const Resize& r, const Band& band) {
    const std::int32_t pairs = band.count / 2;
    const std::int32_t plane_width = r.target_width / 2;
    std::uint8_t* u_plane = r.target_chroma();
    std::uint8_t* v_plane = u_plane + area(r.target_width, r.target_height) / 4;
    std::int32_t previous = -1;
    for (std::int32_t j = 0; j < r.target_height / 2; ++j) {
        const std::size_t offset = area(j, plane_width) + static_cast<std::size_t>(band.first / 2);
        std::uint8_t* u = u_plane + offset;
        std::uint8_t* v = v_plane + offset;
        const std::int32_t cy = nearest(j, r.source_height, r.target_height);
        if (cy == previous) {
            std::memcpy(u, u - plane_width, static_cast<std::size_t>(pairs));
            std::memcpy(v, v - plane_width, static_cast<std::size_t>(pairs));
        } else {
            scale_uv_cols_to_u_v_row(r.source_chroma_row(cy), u, v, band.pair_offsets, pairs);
        }
        previous = cy;
    }
}

// Target row ty shares target chroma row ty / 2 with its neighbour. The row
// is packed from a resized luma row and a resized chroma row, each gathered
// only when its source row changes: an upscale repeats luma and chroma rows
// at different target rows, and packing is far cheaper than gathering. A row
// whose luma and chroma both repeat is a copy of the row above.
void resize_yuy2_band(const Resize& r, const Band& band) {
    std::uint8_t luma[kBandColumns];
    std::uint8_t chroma[kBandColumns];
    const std::size_t row_bytes = 2 * static_cast<std::size_t>(r.target_width);
    std::int32_t previous_luma = -1;
    std::int32_t previous_chroma = -1;
    for (std::int32_t ty = 0; ty < r.target_height; ++ty) {
        std::uint8_t* out = r.destination + ty * row_bytes + 2 * static_cast<std::size_t>(band.first);
        const std::int32_t sy = nearest(ty, r.source_height, r.target_height);
        const std::int32_t cy = nearest(ty / 2, r.source_height, r.target_height);
        if (sy == previous_luma && cy == previous_chroma) {
            std::memcpy(out, out - row_bytes, 2 * static_cast<std::size_t>(band.count));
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
        nv12_to_yuy2_row(luma, chroma, out, band.count);
    }
}

// Sizes already checked: both frames even and positive.
void resize(ScalerTargetFormat format, const Resize& r) {
    std::int32_t columns[kBandColumns];
    std::int32_t pair_offsets[kBandColumns / 2];
    for (std::int64_t first = 0; first < r.target_width; first += kBandColumns) {
        const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(kBandColumns, r.target_width - first));
        for (std::int32_t i = 0; i < count; ++i) {
            columns[i] = nearest(first + i, r.source_width, r.target_width);
        }
        // Pair t holds source pair (t * sw) / tw, which is the pair of the luma
        // column (2t * sw) / tw sampled for target pixel 2t: its offset is that
        // column rounded down to even. U and V thus always come from one pair.
        for (std::int32_t t = 0; t < count / 2; ++t) {
            pair_offsets[t] = columns[2 * t] & ~std::int32_t{1};
        }
        const Band band{static_cast<std::int32_t>(first), count, columns, pair_offsets};
        switch (format) {
        case ScalerTargetFormat::I420:
            resize_luma_band(r, band);
            resize_i420_chroma_band(r, band);
            break;
        case ScalerTargetFormat::YUY2:
            resize_yuy2_band(r, band);
            break;
        default:
            resize_luma_band(r, band);
            resize_nv12_chroma_band(r, band);
            break;
        }
    }
}

void repack(ScalerTargetFormat format, std::uint8_t* destination, const std::uint8_t* source, std::int32_t width,
            std::int32_t height) {
    switch (format) {
    case ScalerTargetFormat::I420:
        convert_nv12_to_i420(destination, source, width, height);
        break;
    case ScalerTargetFormat::YUY2:
        convert_nv12_to_yuy2(destination, source, width, height);
        break;
    default:
        copy_nv12(destination, source, width, height);
        break;
    }
}

bool is_frame(const std::uint8_t* destination, const std::uint8_t* source, std::int32_t width,
              std::int32_t height) {
    return destination != nullptr && source != nullptr && is_frame_size(width, height);
}

}  // namespace

void frame_scaler_init(FrameScaler& scaler, ScalerTargetFormat target_format, std::int32_t target_width,
                       std::int32_t target_height, std::int32_t source_width, std::int32_t source_height) {
    scaler.target_format = target_format;
    scaler.source_width = source_width;
    scaler.source_height = source_height;
    scaler.target_width = target_width;
    scaler.target_height = target_height;
}

void frame_scaler_scale(const FrameScaler& scaler, std::uint8_t* destination, const std::uint8_t* source) {
    if (!is_frame(destination, source, scaler.target_width, scaler.target_height) ||
        !is_frame_size(scaler.source_width, scaler.source_height)) {
        return;
    }
    const ScalerTargetFormat format = output_format(scaler.target_format);
    if (scaler.source_width == scaler.target_width && scaler.source_height == scaler.target_height) {
        repack(format, destination, source, scaler.target_width, scaler.target_height);
        return;
    }
    resize(format, Resize{source, scaler.source_width, scaler.source_height, destination, scaler.target_width,
                          scaler.target_height});
}

std::uint64_t frame_scaler_target_size(const FrameScaler& scaler) {
    if (scaler.target_width <= 0 || scaler.target_height <= 0) {
        return 0;
    }
    const std::uint64_t pixels = std::uint64_t{static_cast<std::uint32_t>(scaler.target_width)} *
                                 static_cast<std::uint32_t>(scaler.target_height);
    return output_format(scaler.target_format) == ScalerTargetFormat::YUY2 ? pixels * 2 : pixels * 3 / 2;
}

void copy_nv12(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width, std::int32_t height) {
    if (!is_frame(destination, source, width, height)) {
        return;
    }
    std::memcpy(destination, source, area(width, height) * 3 / 2);
}

void convert_nv12_to_i420(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width,
                          std::int32_t height) {
    if (!is_frame(destination, source, width, height)) {
        return;
    }
    const std::size_t luma = area(width, height);
    std::memcpy(destination, source, luma);
    const std::int32_t pairs = width / 2;
    std::uint8_t* u = destination + luma;
    std::uint8_t* v = u + luma / 4;
    const std::uint8_t* uv = source + luma;
    for (std::int32_t j = 0; j < height / 2; ++j) {
        split_uv_row(uv + area(j, width), u + area(j, pairs), v + area(j, pairs), pairs);
    }
}

void convert_nv12_to_yuy2(std::uint8_t* destination, const std::uint8_t* source, std::int32_t width,
                          std::int32_t height) {
    if (!is_frame(destination, source, width, height)) {
        return;
    }
    const std::uint8_t* uv = source + area(width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        nv12_to_yuy2_row(source + area(y, width), uv + area(y / 2, width), destination + 2 * area(y, width), width);
    }
}

void resize_nv12_nearest(std::uint8_t* destination, std::int32_t target_width, std::int32_t target_height,
                         const std::uint8_t* source, std::int32_t source_width, std::int32_t source_height) {
    if (!is_frame(destination, source, target_width, target_height) ||
        !is_frame_size(source_width, source_height)) {
        return;
    }
    resize(ScalerTargetFormat::NV12,
           Resize{source, source_width, source_height, destination, target_width, target_height});
}
