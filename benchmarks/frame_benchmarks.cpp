// Times our camera-frame conversions and the NV12 scaler beside libyuv's
// nearest equivalents and beside memcpy, the MJPEG decode beside libjpeg-
// turbo's own decode to planes, and the forwarder's work per frame beside its
// conversion alone, all in one process and one run, and prints one line per
// operation with the ratios to its reference and the goal for them. Absolute
// times drift between runs on shared machines; the ratios measured in one run
// are what to compare.
//
// libyuv is only the yardstick: several of its results differ from ours by
// design (it rounds the two-row chroma mean up, averages RGB before chroma,
// samples pixel centres when scaling), so only the speed is compared here.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstdio>  // before jpeglib.h, which needs FILE
#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "frame_queue/frame_queue_block.h"
#include "pixels/frame_scaler.h"
#include "pixels/mjpeg_decoder.h"
#include "pixels/nv12_conversion.h"
#include "pixels/row_kernels.h"
#include "tools/test_camera/test_jpeg.h"

namespace {

// Cache-line aligned so that libyuv may take its aligned kernels.
struct AlignedBytes {
    struct Free {
        void operator()(std::uint8_t* p) const { ::operator delete[](p, std::align_val_t{64}); }
    };
    std::unique_ptr<std::uint8_t[], Free> data;
    std::size_t size = 0;

    explicit AlignedBytes(std::size_t n)
        : data(static_cast<std::uint8_t*>(::operator new[](n, std::align_val_t{64}))), size(n) {
        // Varied bytes: constant frames would let branchy code look better
        // than it is.
        std::uint32_t state = 0x2545f491u ^ static_cast<std::uint32_t>(n);
        for (std::size_t i = 0; i < n; ++i) {
            state = state * 1664525u + 1013904223u;
            data[i] = static_cast<std::uint8_t>(state >> 24);
        }
    }
    std::uint8_t* get() const { return data.get(); }
};

struct Size {
    int w;
    int h;
};

std::string size_name(Size s) {
    return std::to_string(s.w) + "x" + std::to_string(s.h);
}

std::size_t nv12_bytes(Size s) {
    return static_cast<std::size_t>(s.w) * s.h * 3 / 2;
}

// What an operation should reach, printed beside its ratios (no test times
// anything): every conversion at most libyuv's time (the packed 4:2:2 and
// RGB24 ones with a clear margin), the copy-like ones also within 10% of
// memcpy of the same traffic, a nearest scale at most 4 times a memcpy of its
// output frame, the MJPEG decode at most 1.15 times libjpeg-turbo's decode
// to planes alone, and the forwarder's frame at most 1.1 times its
// conversion alone. Shown lines have no goal: they are there to compare.
enum class Goal { AtMostLibyuv, Margin, CopyLike, Scale, Decode, OnePass, Shown };

struct Operation {
    std::string name;            // shown in the table
    std::string key;             // benchmark name stem, safe for --benchmark_filter
    std::uint64_t memcpy_bytes;  // the copy it is measured against (see Goal)
    Goal goal;
    std::function<void()> ours;
    std::function<void()> reference;  // libyuv's equivalent, unless the name says otherwise
};

// ---- conversions to NV12 ---------------------------------------------------

struct ConversionCase {
    const char* name;
    const char* key;
    Nv12SourceKind kind;
    int bits_per_pixel;
    Goal goal;
    RowOrder rows = RowOrder::TopFirst;  // a bottom-up RGB frame is walked from its last row
};

// libyuv's counterpart of one conversion into a tightly packed NV12 frame.
// A negative height makes libyuv read the source bottom row first.
void libyuv_to_nv12(Nv12SourceKind kind, const std::uint8_t* src, std::uint8_t* dst, std::uint8_t* scratch, Size s,
                    RowOrder rows = RowOrder::TopFirst) {
    const int w = s.w, h = s.h;
    const int source_h = rows == RowOrder::BottomFirst ? -h : h;
    std::uint8_t* dst_uv = dst + static_cast<std::size_t>(w) * h;
    switch (kind) {
    case Nv12SourceKind::Nv12:
        libyuv::NV12Copy(src, w, src + static_cast<std::size_t>(w) * h, w, dst, w, dst_uv, w, w, h);
        break;
    case Nv12SourceKind::I420: {
        const std::uint8_t* u = src + static_cast<std::size_t>(w) * h;
        const std::uint8_t* v = u + static_cast<std::size_t>(w) * h / 4;
        libyuv::I420ToNV12(src, w, u, w / 2, v, w / 2, dst, w, dst_uv, w, w, h);
        break;
    }
    case Nv12SourceKind::Yuy2: libyuv::YUY2ToNV12(src, 2 * w, dst, w, dst_uv, w, w, h); break;
    case Nv12SourceKind::Uyvy: libyuv::UYVYToNV12(src, 2 * w, dst, w, dst_uv, w, w, h); break;
    case Nv12SourceKind::Rgb24: {
        // No direct RGB24 -> NV12 in libyuv: planar I420, then interleave.
        std::uint8_t* u = scratch;
        std::uint8_t* v = scratch + static_cast<std::size_t>(w) * h / 4;
        libyuv::RGB24ToI420(src, 3 * w, dst, w, u, w / 2, v, w / 2, w, source_h);
        libyuv::MergeUVPlane(u, w / 2, v, w / 2, dst_uv, w, w / 2, h / 2);
        break;
    }
    case Nv12SourceKind::NotSupported: break;
    }
}

void add_conversions(std::vector<Operation>& ops, Size s) {
    const ConversionCase cases[] = {
        {"NV12 -> NV12", "NV12_to_NV12", Nv12SourceKind::Nv12, 12, Goal::CopyLike},
        {"I420 -> NV12", "I420_to_NV12", Nv12SourceKind::I420, 12, Goal::CopyLike},
        {"YUY2 -> NV12", "YUY2_to_NV12", Nv12SourceKind::Yuy2, 16, Goal::Margin},
        {"UYVY -> NV12", "UYVY_to_NV12", Nv12SourceKind::Uyvy, 16, Goal::AtMostLibyuv},
        {"RGB24 -> NV12", "RGB24_to_NV12", Nv12SourceKind::Rgb24, 24, Goal::Margin},
        {"RGB24 bottom-up -> NV12", "RGB24_bottom_up_to_NV12", Nv12SourceKind::Rgb24, 24, Goal::Margin,
         RowOrder::BottomFirst},
    };
    for (const ConversionCase& c : cases) {
        const std::size_t raw_bytes = static_cast<std::size_t>(s.w) * s.h * c.bits_per_pixel / 8;
        auto raw = std::make_shared<AlignedBytes>(raw_bytes);
        // The forwarder converts straight into a queue slot, which starts on
        // a 32-byte boundary: aligned as libyuv's output is.
        auto ours_out = std::make_shared<AlignedBytes>(nv12_bytes(s));
        auto yuv_out = std::make_shared<AlignedBytes>(nv12_bytes(s));
        auto scratch = std::make_shared<AlignedBytes>(nv12_bytes(s));
        const Nv12SourceKind kind = c.kind;
        const RowOrder rows = c.rows;
        ops.push_back(Operation{
            std::string(c.name) + " " + size_name(s),
            std::string(c.key) + "/" + size_name(s),
            (raw_bytes + nv12_bytes(s)) / 2,  // (bytes read + bytes written) / 2
            c.goal,
            [=] { convert_frame_into_nv12(kind, raw->get(), raw->size, s.w, s.h, ours_out->get(), rows); },
            [=] { libyuv_to_nv12(kind, raw->get(), yuv_out->get(), scratch->get(), s, rows); },
        });
    }
}

// ---- the scaler --------------------------------------------------------------

std::size_t output_bytes(ScalerTargetFormat f, Size s) {
    FrameScaler scaler;
    frame_scaler_init(scaler, f, s.w, s.h, s.w, s.h);
    return static_cast<std::size_t>(frame_scaler_target_size(scaler));
}

bool is_rgb(ScalerTargetFormat f) {
    return f == ScalerTargetFormat::RGB24 || f == ScalerTargetFormat::RGB32;
}

// libyuv's counterpart of one scaler call: nearest resize in NV12 (skipped at
// equal sizes), then the repack, the same two steps the scaler's result is
// defined by. The intermediate frame and planes are allocated once, outside
// the timing.
struct LibyuvScale {
    Size from;
    Size to;
    ScalerTargetFormat format;
    std::shared_ptr<AlignedBytes> resized;
    std::shared_ptr<AlignedBytes> planes;
    SourceRect rect;  // the part of the source scaled: the whole frame, or a crop of it

    void operator()(const std::uint8_t* src, std::uint8_t* dst) const {
        const int w = to.w, h = to.h;
        const std::size_t luma = static_cast<std::size_t>(w) * h;
        const std::uint8_t* nv12 = src;
        if (rect.width != to.w || rect.height != to.h) {
            std::uint8_t* out = format == ScalerTargetFormat::NV12 ? dst : resized->get();
            const std::uint8_t* y = src + static_cast<std::size_t>(rect.y) * from.w + rect.x;
            const std::uint8_t* uv = src + static_cast<std::size_t>(from.w) * from.h +
                                     static_cast<std::size_t>(rect.y / 2) * from.w + rect.x;
            libyuv::NV12Scale(y, from.w, uv, from.w, rect.width, rect.height, out, w, out + luma, w, w, h,
                              libyuv::kFilterNone);
            nv12 = out;
        }
        switch (format) {
        case ScalerTargetFormat::NV12:
            if (nv12 == src) {
                std::memcpy(dst, src, luma * 3 / 2);
            }
            break;
        case ScalerTargetFormat::I420:
            libyuv::NV12ToI420(nv12, w, nv12 + luma, w, dst, w, dst + luma, w / 2, dst + luma * 5 / 4, w / 2, w, h);
            break;
        case ScalerTargetFormat::YUY2: {
            std::uint8_t* u = planes->get();
            std::uint8_t* v = u + luma / 4;
            libyuv::SplitUVPlane(nv12 + luma, w, u, w / 2, v, w / 2, w / 2, h / 2);
            libyuv::I420ToYUY2(nv12, w, u, w / 2, v, w / 2, dst, 2 * w, w, h);
            break;
        }
        // A negative height writes bottom-up, as ours does. libyuv's ARGB is
        // B, G, R, A in memory: our RGB32.
        case ScalerTargetFormat::RGB24: {
            const int stride = (3 * w + 3) & ~3;
            libyuv::NV12ToRGB24(nv12, w, nv12 + luma, w, dst, stride, w, -h);
            break;
        }
        case ScalerTargetFormat::RGB32: libyuv::NV12ToARGB(nv12, w, nv12 + luma, w, dst, 4 * w, w, -h); break;
        }
    }
};

// A crop (--fit crop) scales the centre of the source of the target's
// shape; libyuv scales the same rectangle, addressed in the whole frame.
void add_scale(std::vector<Operation>& ops, Size from, Size to, ScalerTargetFormat format,
               FrameFit fit = FrameFit::Stretch) {
    auto src = std::make_shared<AlignedBytes>(nv12_bytes(from));
    auto ours_out = std::make_shared<AlignedBytes>(output_bytes(format, to));
    auto yuv_out = std::make_shared<AlignedBytes>(output_bytes(format, to));
    FrameScaler scaler;
    frame_scaler_init(scaler, format, to.w, to.h, from.w, from.h);
    scaler.fit = fit;
    const LibyuvScale yuv{from,
                          to,
                          format,
                          std::make_shared<AlignedBytes>(nv12_bytes(to)),
                          std::make_shared<AlignedBytes>(nv12_bytes(to) / 3),
                          frame_scaler_source_rect(scaler)};
    const bool resizes = from.w != to.w || from.h != to.h;
    const bool crops = fit == FrameFit::Crop;
    const std::string verb = crops ? "crop " : "scale ";
    const std::string what = !resizes
                                 ? "NV12 -> " + std::string(scaler_target_name(format)) + " " + size_name(to)
                                 : verb + size_name(from) + " -> " + size_name(to) + " " + scaler_target_name(format);
    ops.push_back(Operation{
        what,
        (crops ? "crop_" : "scale_") + size_name(from) + "_to_" + size_name(to) + "_" + scaler_target_name(format),
        // A resize against a copy of the frame it writes; a same-size repack
        // against the copy of the same traffic, like the conversions.
        resizes ? output_bytes(format, to) : (nv12_bytes(from) + output_bytes(format, to)) / 2,
        // An RGB resize against libyuv's resize then convert, which it beats
        // by far; against memcpy it pays the conversion, so libyuv is the goal.
        resizes ? (is_rgb(format) ? Goal::AtMostLibyuv : Goal::Scale)
                : (format == ScalerTargetFormat::I420 ? Goal::CopyLike : Goal::AtMostLibyuv),
        [=] { frame_scaler_scale(scaler, ours_out->get(), src->get()); },
        [=] { yuv(src->get(), yuv_out->get()); },
    });
}

// ---- MJPEG and the forwarder's frame -----------------------------------------

// A libjpeg-turbo decompressor whose state is reused from frame to frame, as
// the forwarder's decoder reuses its own.
struct LibjpegDecompressor {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};

    LibjpegDecompressor() {
        cinfo.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&cinfo);
    }
    ~LibjpegDecompressor() { jpeg_destroy_decompress(&cinfo); }
    LibjpegDecompressor(const LibjpegDecompressor&) = delete;
    LibjpegDecompressor& operator=(const LibjpegDecompressor&) = delete;

    // The frame's header read, with the DCT our decoder uses.
    void read_header(const std::vector<std::uint8_t>& jpeg) {
        jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&cinfo, TRUE);
        cinfo.dct_method = JDCT_ISLOW;
    }
};

// libjpeg-turbo's own decode of a frame to whole Y, Cb and Cr planes
// (jpeg_read_raw_data, no colour conversion): what our decode adds its NV12
// pass to.
struct LibjpegPlanes : LibjpegDecompressor {
    std::vector<std::uint8_t> planes[3];
    std::vector<JSAMPROW> rows[3];

    void decode(const std::vector<std::uint8_t>& jpeg) {
        read_header(jpeg);
        cinfo.raw_data_out = TRUE;
        cinfo.out_color_space = cinfo.jpeg_color_space;
        jpeg_start_decompress(&cinfo);
        const int band = cinfo.max_v_samp_factor * DCTSIZE;
        for (int c = 0; c < cinfo.num_components; ++c) {
            const jpeg_component_info& comp = cinfo.comp_info[c];
            const std::size_t stride = (comp.width_in_blocks + cinfo.max_h_samp_factor) * DCTSIZE;
            const std::size_t plane_rows = (cinfo.output_height / band + 1) * comp.v_samp_factor * DCTSIZE;
            planes[c].resize(stride * plane_rows);
            rows[c].resize(plane_rows);
            for (std::size_t r = 0; r < plane_rows; ++r) rows[c][r] = planes[c].data() + r * stride;
        }
        while (cinfo.output_scanline < cinfo.output_height) {
            const std::size_t index = cinfo.output_scanline / band;
            JSAMPARRAY arrays[3];
            for (int c = 0; c < cinfo.num_components; ++c) {
                arrays[c] = rows[c].data() + index * cinfo.comp_info[c].v_samp_factor * DCTSIZE;
            }
            jpeg_read_raw_data(&cinfo, arrays, static_cast<JDIMENSION>(band));
        }
        jpeg_abort_decompress(&cinfo);
    }
};

// libjpeg-turbo's own decode of a frame to Y, Cb, Cr per pixel (its
// upsampling, jpeg_read_scanlines) into one whole picture: what the general
// path adds its studio NV12 pass to.
struct LibjpegPixels : LibjpegDecompressor {
    std::vector<std::uint8_t> pixels;

    void decode(const std::vector<std::uint8_t>& jpeg) {
        read_header(jpeg);
        cinfo.out_color_space = JCS_YCbCr;
        jpeg_start_decompress(&cinfo);
        const std::size_t stride = static_cast<std::size_t>(cinfo.output_width) * 3;
        pixels.resize(stride * cinfo.output_height);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = pixels.data() + cinfo.output_scanline * stride;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_abort_decompress(&cinfo);
    }
};

// Our decode of a test pattern to NV12 beside libjpeg-turbo's own decode
// through `Reference`.
template <class Reference>
void add_mjpeg_decode(std::vector<Operation>& ops, Size s, TestJpegOptions options, const std::string& name,
                      const std::string& key, Goal goal) {
    auto jpeg = std::make_shared<std::vector<std::uint8_t>>(test_pattern_jpeg(s.w, s.h, 7, options));
    auto decoder = std::shared_ptr<MjpegDecoder>(mjpeg_decoder_create(), mjpeg_decoder_destroy);
    auto out = std::make_shared<AlignedBytes>(nv12_bytes(s));
    auto reference = std::make_shared<Reference>();
    ops.push_back(Operation{
        name,
        key + "/" + size_name(s),
        nv12_bytes(s),
        goal,
        [=] { mjpeg_decode_to_nv12(*decoder, jpeg->data(), jpeg->size(), s.w, s.h, out->get()); },
        [=] { reference->decode(*jpeg); },
    });
}

void add_mjpeg_upsampled(std::vector<Operation>& ops, Size s) {
    TestJpegOptions options;
    options.sampling = TestJpegSampling::I411;
    // The kinds webcams rarely send: compared, without a goal.
    add_mjpeg_decode<LibjpegPixels>(ops, s, options,
                                    "MJPEG 4:1:1 -> NV12 " + size_name(s) + " (ref: libjpeg-turbo to YCbCr pixels)",
                                    "MJPEG411_to_NV12", Goal::Shown);
}

void add_mjpeg(std::vector<Operation>& ops, Size s) {
    add_mjpeg_decode<LibjpegPlanes>(ops, s, TestJpegOptions{},
                                    "MJPEG 4:2:2 -> studio NV12 " + size_name(s) + " (ref: libjpeg-turbo to planes)",
                                    "MJPEG_to_NV12", Goal::Decode);
}

// The forwarder's work on one frame past the camera's callback: take the
// queue's slot, convert straight into it, publish it. Its reference is the
// conversion alone into frames of its own that take turns as the three slots
// do (so both write the same amount of memory that is not in cache); the way
// it was done before (the conversion into one buffer, then the queue's copy
// of it into the slot) shows what the one pass saves.
struct QueueInMemory {
    FrameQueueLayout layout{};
    std::vector<std::uint8_t> block;
    FrameQueueSide writer;

    explicit QueueInMemory(Size s) {
        const auto frame_size = static_cast<std::uint32_t>(nv12_bytes(s));
        frame_queue_layout(frame_size, layout);
        block.assign(layout.block_size, 0);
        frame_queue_block_create(writer, block.data(), layout, static_cast<std::uint32_t>(s.w),
                                 static_cast<std::uint32_t>(s.h), 333333, FrameQueueFormat::NV12, frame_size);
    }
};

struct RotatingFrames {
    std::vector<AlignedBytes> frames;
    std::size_t next = 0;

    explicit RotatingFrames(Size s) {
        for (int i = 0; i < 3; ++i) frames.emplace_back(nv12_bytes(s));
    }
    std::uint8_t* take() { return frames[next++ % frames.size()].get(); }
};

void add_forwarding(std::vector<Operation>& ops, Size s, Nv12SourceKind kind, int bits_per_pixel, const char* name) {
    const std::size_t raw_bytes = static_cast<std::size_t>(s.w) * s.h * bits_per_pixel / 8;
    auto raw = std::make_shared<AlignedBytes>(raw_bytes);
    auto queue = std::make_shared<QueueInMemory>(s);
    auto rotating = std::make_shared<RotatingFrames>(s);
    auto buffer = std::make_shared<std::vector<std::uint8_t>>();
    convert_frame_to_nv12(kind, raw->get(), raw->size, s.w, s.h, *buffer);
    auto alone = [=] { convert_frame_into_nv12(kind, raw->get(), raw->size, s.w, s.h, rotating->take()); };
    const std::string what = std::string(name) + " " + size_name(s);
    const std::string key = std::string(name) + "/" + size_name(s);
    ops.push_back(Operation{
        "forward " + what + " (ref: its conversion alone)",
        "forward_" + key,
        nv12_bytes(s),
        Goal::OnePass,
        [=] {
            std::uint8_t* slot = frame_queue_block_take_slot(queue->writer);
            convert_frame_into_nv12(kind, raw->get(), raw->size, s.w, s.h, slot);
            frame_queue_block_publish(queue->writer, 0);
        },
        alone,
    });
    ops.push_back(Operation{
        "  before: convert, then copy into the slot " + what,
        "forward_by_copy_" + key,
        nv12_bytes(s),
        Goal::Shown,
        [=] {
            convert_frame_to_nv12(kind, raw->get(), raw->size, s.w, s.h, *buffer);
            const std::uint8_t* luma = buffer->data();
            frame_queue_block_write(queue->writer, luma, luma + static_cast<std::size_t>(s.w) * s.h,
                                    static_cast<std::uint32_t>(s.w), static_cast<std::uint32_t>(s.w), 0);
        },
        alone,
    });
}

std::vector<Operation> all_operations() {
    const Size hd{1280, 720};
    const Size full_hd{1920, 1080};
    std::vector<Operation> ops;
    for (Size s : {hd, full_hd}) {
        add_conversions(ops, s);
    }
    for (ScalerTargetFormat f : {ScalerTargetFormat::NV12, ScalerTargetFormat::I420, ScalerTargetFormat::YUY2}) {
        add_scale(ops, hd, full_hd, f);
        add_scale(ops, full_hd, hd, f);
    }
    for (Size s : {hd, full_hd}) {
        add_scale(ops, s, s, ScalerTargetFormat::I420);
        add_scale(ops, s, s, ScalerTargetFormat::YUY2);
    }
    // A browser's 640x480 of a 720p forwarder, stretched and cropped.
    for (ScalerTargetFormat f : {ScalerTargetFormat::NV12, ScalerTargetFormat::I420, ScalerTargetFormat::YUY2}) {
        add_scale(ops, hd, {640, 480}, f);
        add_scale(ops, hd, {640, 480}, f, FrameFit::Crop);
    }
    for (ScalerTargetFormat f : {ScalerTargetFormat::RGB24, ScalerTargetFormat::RGB32}) {
        add_scale(ops, hd, hd, f);
        add_scale(ops, full_hd, full_hd, f);
        add_scale(ops, hd, full_hd, f);
        add_scale(ops, full_hd, hd, f);
    }
    for (Size s : {hd, full_hd}) {
        add_mjpeg(ops, s);
    }
    add_mjpeg_upsampled(ops, full_hd);
    for (Size s : {hd, full_hd}) {
        add_forwarding(ops, s, Nv12SourceKind::Yuy2, 16, "YUY2");
        add_forwarding(ops, s, Nv12SourceKind::Rgb24, 24, "RGB24");
    }
    return ops;
}

// ---- running and reporting -----------------------------------------------------

std::string memcpy_key(std::uint64_t bytes) {
    return "memcpy/" + std::to_string(bytes);
}

void register_benchmarks(const std::vector<Operation>& ops) {
    std::set<std::uint64_t> copy_sizes;
    for (const Operation& op : ops) {
        for (const auto& [suffix, fn] : {std::pair{"/ours", op.ours}, std::pair{"/reference", op.reference}}) {
            benchmark::RegisterBenchmark((op.key + suffix).c_str(), [fn](benchmark::State& state) {
                for (auto _ : state) {
                    fn();
                    benchmark::ClobberMemory();
                }
            })->Unit(benchmark::kMillisecond);
        }
        if (copy_sizes.insert(op.memcpy_bytes).second) {
            auto from = std::make_shared<AlignedBytes>(op.memcpy_bytes);
            auto to = std::make_shared<AlignedBytes>(op.memcpy_bytes);
            benchmark::RegisterBenchmark(memcpy_key(op.memcpy_bytes).c_str(), [from, to](benchmark::State& state) {
                for (auto _ : state) {
                    std::memcpy(to->get(), from->get(), from->size);
                    benchmark::ClobberMemory();
                }
            })->Unit(benchmark::kMillisecond);
        }
    }
}

// Keeps every repetition's time per iteration; the table shows medians, which
// shrug off the odd slow repetition on a shared machine.
class TableReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context& context) override {
        std::printf(
            "%d CPUs at %.0f MHz, our row kernels %s, libyuv %d; medians of repetitions, milliseconds "
            "per frame\n",
            context.cpu_info.num_cpus, context.cpu_info.cycles_per_second / 1e6, cpu_level_name(cpu_level()),
            LIBYUV_VERSION);
#if defined(__SANITIZE_ADDRESS__)
        std::printf("built with the sanitizers: these times say nothing, use scripts/bench\n");
#endif
        std::fflush(stdout);
        return true;
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
                times_[run.run_name.str()].push_back(run.real_accumulated_time * 1e3 /
                                                     static_cast<double>(run.iterations));
            }
        }
    }

    // Negative when the benchmark did not run (filtered out).
    double median_ms(const std::string& name) const {
        const auto it = times_.find(name);
        if (it == times_.end() || it->second.empty()) {
            return -1;
        }
        std::vector<double> t = it->second;
        std::sort(t.begin(), t.end());
        const std::size_t n = t.size();
        return n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
    }

private:
    std::map<std::string, std::vector<double>> times_;
};

const char* goal_text(Goal goal) {
    switch (goal) {
    case Goal::AtMostLibyuv: return "ref <= 1";
    case Goal::Margin: return "ref <= 0.9";
    case Goal::CopyLike: return "ref <= 1, memcpy <= 1.1";
    case Goal::Scale: return "memcpy <= 4";
    case Goal::Decode: return "ref <= 1.15";
    case Goal::OnePass: return "ref <= 1.1";
    case Goal::Shown: return "";
    }
    return "";
}

bool goal_met(Goal goal, double to_reference, double to_memcpy) {
    switch (goal) {
    case Goal::AtMostLibyuv: return to_reference <= 1.0;
    case Goal::Margin: return to_reference <= 0.9;
    case Goal::CopyLike: return to_reference <= 1.0 && to_memcpy <= 1.1;
    case Goal::Scale: return to_memcpy <= 4.0;
    case Goal::Decode: return to_reference <= 1.15;
    case Goal::OnePass: return to_reference <= 1.1;
    case Goal::Shown: return false;
    }
    return false;
}

void print_table(const std::vector<Operation>& ops, const TableReporter& reporter) {
    // The reference is libyuv's equivalent unless the operation names another.
    std::printf("%-62s %9s %9s %9s %9s %12s  %s\n", "operation", "ours", "ref", "memcpy", "ours/ref", "ours/memcpy",
                "goal");
    for (const Operation& op : ops) {
        const double ours = reporter.median_ms(op.key + "/ours");
        const double yuv = reporter.median_ms(op.key + "/reference");
        const double copy = reporter.median_ms(memcpy_key(op.memcpy_bytes));
        if (ours < 0 && yuv < 0) {
            continue;
        }
        auto cell = [](double v, const char* fmt, char* buf, std::size_t n) {
            if (v < 0) {
                std::snprintf(buf, n, "-");
            } else {
                std::snprintf(buf, n, fmt, v);
            }
        };
        char o[32], y[32], c[32], r1[32], r2[32];
        cell(ours, "%.3f", o, sizeof o);
        cell(yuv, "%.3f", y, sizeof y);
        cell(copy, "%.3f", c, sizeof c);
        cell(ours >= 0 && yuv > 0 ? ours / yuv : -1, "%.2f", r1, sizeof r1);
        cell(ours >= 0 && copy > 0 ? ours / copy : -1, "%.2f", r2, sizeof r2);
        const bool measured = ours >= 0 && yuv > 0 && copy > 0 && op.goal != Goal::Shown;
        std::printf("%-62s %9s %9s %9s %9s %12s  %s%s\n", op.name.c_str(), o, y, c, r1, r2, goal_text(op.goal),
                    !measured                                    ? ""
                    : goal_met(op.goal, ours / yuv, ours / copy) ? " (met)"
                                                                 : " (missed)");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults first, so that flags given on the command line override them.
    // Interleaved repetitions spread a shared machine's drift over all
    // operations instead of over whichever ran last.
    std::vector<std::string> defaults = {"--benchmark_repetitions=7", "--benchmark_enable_random_interleaving=true",
                                         "--benchmark_min_time=0.05"};
    std::vector<char*> args{argv[0]};
    for (std::string& d : defaults) {
        args.push_back(d.data());
    }
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }

    const std::vector<Operation> ops = all_operations();
    register_benchmarks(ops);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_table(ops, reporter);
    benchmark::Shutdown();
    return 0;
}
