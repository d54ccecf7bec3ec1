/*
 * Converts between the program's pixel formats and DirectShow media types, and manages the memory
 * those types own. One table links each format to its subtype and compression code for both
 * directions. The free functions copy and release the format block and the pUnk reference, and
 * MediaType wraps them so that each object owns exactly one set. Building fills a VIDEOINFOHEADER
 * from a format, while parsing accepts both VideoInfo kinds and leaves the reading of the block to
 * parse_video_format_block.
 */
#include "dshow/media_type.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <utility>

#include "dshow/video_format_block.h"

namespace DShow {
namespace {

// One link between a format, the subtype GUID and the biCompression value written when a type is
// built.
struct SubtypeEntry {
    PixelFormat format;
    GUID subtype;
    DWORD compression;
};

// The first row of a format is the subtype it is offered with; later rows
// of the same format are aliases read on input only.
const SubtypeEntry kSubtypes[] = {
    {PixelFormat::YUY2, kSubtypeYUY2, make_fourcc('Y', 'U', 'Y', '2')},
    {PixelFormat::UYVY, kSubtypeUYVY, make_fourcc('U', 'Y', 'V', 'Y')},
    {PixelFormat::HDYC, kSubtypeHDYC, make_fourcc('H', 'D', 'Y', 'C')},
    {PixelFormat::YVYU, kSubtypeYVYU, make_fourcc('Y', 'V', 'Y', 'U')},
    {PixelFormat::NV12, kSubtypeNV12, make_fourcc('N', 'V', '1', '2')},
    {PixelFormat::I420, kSubtypeI420, make_fourcc('I', '4', '2', '0')},
    {PixelFormat::I420, kSubtypeIYUV, make_fourcc('I', 'Y', 'U', 'V')},
    {PixelFormat::YV12, kSubtypeYV12, make_fourcc('Y', 'V', '1', '2')},
    {PixelFormat::Y800, kSubtypeY800, make_fourcc('Y', '8', '0', '0')},
    {PixelFormat::P010, kSubtypeP010, make_fourcc('P', '0', '1', '0')},
    {PixelFormat::RGB24, MEDIASUBTYPE_RGB24, BI_RGB},
    {PixelFormat::XRGB, MEDIASUBTYPE_RGB32, BI_RGB},
    {PixelFormat::ARGB, MEDIASUBTYPE_ARGB32, BI_RGB},
    {PixelFormat::MJPEG, kSubtypeMJPG, make_fourcc('M', 'J', 'P', 'G')},
    {PixelFormat::H264, kSubtypeH264, make_fourcc('H', '2', '6', '4')},
    {PixelFormat::HEVC, kSubtypeHEVC, make_fourcc('H', 'E', 'V', 'C')},
};

// The first match wins, so row order matters: I420 is offered with kSubtypeI420, while
// kSubtypeIYUV is still read back as I420.
const SubtypeEntry* entry_of(PixelFormat format) {
    for (const SubtypeEntry& entry : kSubtypes) {
        if (entry.format == format) return &entry;
    }
    return nullptr;
}

// The formats whose rows a DIB's height sign orders.
bool is_rgb_layout(PixelFormat format) {
    return format == PixelFormat::RGB24 || format == PixelFormat::XRGB || format == PixelFormat::ARGB;
}

}  // namespace

PixelFormat pixel_format_from_subtype(const GUID& subtype) {
    for (const SubtypeEntry& entry : kSubtypes) {
        if (IsEqualGUID(entry.subtype, subtype)) return entry.format;
    }
    return PixelFormat::Unknown;
}

GUID subtype_from_pixel_format(PixelFormat format) {
    const SubtypeEntry* entry = entry_of(format);
    return entry ? entry->subtype : GUID_NULL;
}

// Size in bytes of one frame, or an upper bound for compressed formats, whose frames vary. Zero
// means the size is invalid or does not fit.
std::size_t sample_size_of(PixelFormat format, std::int32_t width, std::int32_t height) {
    if (!is_compressed_format(format)) return pixel_format_frame_size(format, width, height);
    if (width < 1 || height < 1) return 0;
    // Three bytes per pixel, computed in 64 bits so that two large 32-bit sides cannot overflow:
    // 1920 x 1080 gives 6,220,800.
    const std::uint64_t bound = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3;
    if (bound > std::numeric_limits<std::size_t>::max()) return 0;
    return static_cast<std::size_t>(bound);
}

// Treats `target` as raw memory: whatever it held is overwritten, not freed. On failure it owns
// nothing, so there is nothing for the caller to clean up in it.
HRESULT copy_media_type(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE& source) {
    *target = source;
    // The struct assignment copied the source's pointer; left in place, both types would free the
    // same block.
    target->pbFormat = nullptr;
    if (source.cbFormat != 0 && source.pbFormat != nullptr) {
        target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source.cbFormat));
        if (target->pbFormat == nullptr) {
            target->cbFormat = 0;
            // No reference has been added yet, so the pointer must go or a later cleanup would
            // release one that belongs to the source.
            target->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(target->pbFormat, source.pbFormat, source.cbFormat);
    } else {
        // Keeps length and pointer consistent: a source with a length but a null block is copied
        // as having no block.
        target->cbFormat = 0;
    }
    if (target->pUnk) target->pUnk->AddRef();
    return S_OK;
}

// Frees what the type owns but not the struct itself. Clearing the fields makes a second call
// harmless.
void free_media_type_fields(AM_MEDIA_TYPE& type) {
    if (type.pbFormat) CoTaskMemFree(type.pbFormat);
    type.pbFormat = nullptr;
    type.cbFormat = 0;
    // pUnk is a COM reference, not a task-memory block.
    if (type.pUnk) type.pUnk->Release();
    type.pUnk = nullptr;
}

// For types whose struct is itself a task-memory block, such as those from CreateTaskMemCopy; one
// on the stack needs free_media_type_fields instead.
void delete_media_type(AM_MEDIA_TYPE* type) {
    if (type == nullptr) return;
    free_media_type_fields(*type);
    CoTaskMemFree(type);
}

MediaType::MediaType() : type_{} {}

MediaType::MediaType(const AM_MEDIA_TYPE& type) : type_{} {
    // A failed copy leaves the object empty, and a constructor has no way to report it.
    Assign(type);
}

MediaType::MediaType(const MediaType& other) : type_{} {
    Assign(other.type_);
}

MediaType::MediaType(MediaType&& other) noexcept : type_(other.type_) {
    // Emptied so that the other object's destructor does not free the block and reference taken
    // over here.
    other.type_ = AM_MEDIA_TYPE{};
}

MediaType& MediaType::operator=(const MediaType& other) {
    if (this != &other) Assign(other.type_);
    return *this;
}

MediaType& MediaType::operator=(MediaType&& other) noexcept {
    if (this != &other) {
        Reset();
        type_ = other.type_;
        other.type_ = AM_MEDIA_TYPE{};
    }
    return *this;
}

MediaType::~MediaType() {
    free_media_type_fields(type_);
}

// Replaces the content with a deep copy. When memory runs out the old content is lost too: the
// object ends up empty and the result is false.
bool MediaType::Assign(const AM_MEDIA_TYPE& type) {
    // Copy first: `type` may point into this object's own format block.
    AM_MEDIA_TYPE copy{};
    const HRESULT hr = copy_media_type(&copy, type);
    free_media_type_fields(type_);
    type_ = copy;
    if (FAILED(hr)) {
        type_ = AM_MEDIA_TYPE{};
        return false;
    }
    return true;
}

void MediaType::Reset() {
    free_media_type_fields(type_);
    type_ = AM_MEDIA_TYPE{};
}

AM_MEDIA_TYPE* MediaType::CreateTaskMemCopy() const {
    auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (copy == nullptr) return nullptr;
    if (FAILED(copy_media_type(copy, type_))) {
        // Only the struct needs freeing, because a failed copy_media_type leaves no block or
        // reference in it.
        CoTaskMemFree(copy);
        return nullptr;
    }
    return copy;
}

// Builds a complete type with a VIDEOINFOHEADER. `out` is reset first, so it is empty after any
// failure. Heights must be positive here; the overload taking a VideoFormat adds the sign for row
// order.
bool build_video_media_type(PixelFormat format, std::int32_t width, std::int32_t height, std::int64_t interval,
                            MediaType* out) {
    out->Reset();
    const SubtypeEntry* entry = entry_of(format);
    if (entry == nullptr || width < 1 || height < 1) return false;

    const std::size_t image_size = sample_size_of(format, width, height);
    // The size also has to fit a signed LONG, which is tighter than size_t in a 64-bit build.
    if (image_size == 0 || image_size > static_cast<std::size_t>(std::numeric_limits<LONG>::max())) return false;

    // Must be task memory, because `out` takes the block over and later frees it with
    // CoTaskMemFree.
    auto* info = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    if (info == nullptr) return false;
    // CoTaskMemAlloc does not clear memory; this leaves the source and target rectangles, the bit
    // rate and the other unset fields at zero.
    std::memset(info, 0, sizeof(*info));
    info->AvgTimePerFrame = interval;
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;
    info->bmiHeader.biPlanes = 1;
    // Compressed frames have no bits per pixel; 24 is what cameras declare.
    info->bmiHeader.biBitCount =
        static_cast<WORD>(is_compressed_format(format) ? 24 : pixel_format_bits_per_pixel(format));
    info->bmiHeader.biCompression = entry->compression;
    // For compressed formats this is the upper bound from sample_size_of, while lSampleSize below
    // is 0 because samples vary: a 1920 x 1080 MJPEG type carries 6,220,800 here.
    info->bmiHeader.biSizeImage = static_cast<DWORD>(image_size);

    // Everything that can fail is done by now, so `out` goes from empty to complete without a
    // partly filled state.
    AM_MEDIA_TYPE& type = *out->get();
    type.majortype = MEDIATYPE_Video;
    type.subtype = entry->subtype;
    type.bFixedSizeSamples = is_compressed_format(format) ? FALSE : TRUE;
    type.bTemporalCompression = (format == PixelFormat::H264 || format == PixelFormat::HEVC) ? TRUE : FALSE;
    type.lSampleSize = is_compressed_format(format) ? 0 : static_cast<ULONG>(image_size);
    type.formattype = FORMAT_VideoInfo;
    type.pUnk = nullptr;
    type.cbFormat = sizeof(VIDEOINFOHEADER);
    type.pbFormat = reinterpret_cast<BYTE*>(info);
    return true;
}

bool build_video_media_type(const VideoFormat& format, MediaType* out) {
    if (!build_video_media_type(format.format, format.width, format.height, format.interval, out)) return false;
    if (format.top_down && is_rgb_layout(format.format)) {
        // In a DIB header a negative height means the top row comes first: a top-down 640 x 480
        // RGB24 type gets -480. For other formats the flag is ignored, since the sign orders only
        // RGB rows.
        reinterpret_cast<VIDEOINFOHEADER*>(out->get()->pbFormat)->bmiHeader.biHeight = -format.height;
    }
    return true;
}

// Reads size, interval and row order from a video type. On false neither output has been written.
// An unfamiliar subtype is no failure: the result is true with PixelFormat::Unknown, so callers
// must check the format themselves.
bool parse_video_media_type(const AM_MEDIA_TYPE& type, VideoFormat* format, bool* flipped) {
    if (!IsEqualGUID(type.majortype, MEDIATYPE_Video) || type.pbFormat == nullptr) return false;
    VideoFormatBlock kind;
    if (IsEqualGUID(type.formattype, FORMAT_VideoInfo)) {
        kind = VideoFormatBlock::VideoInfo;
    } else if (IsEqualGUID(type.formattype, FORMAT_VideoInfo2)) {
        kind = VideoFormatBlock::VideoInfo2;
    } else {
        return false;
    }
    VideoFormatFields fields;
    // The block's length goes along with its pointer, since cbFormat comes from whoever made the
    // type.
    if (!parse_video_format_block(kind, type.pbFormat, type.cbFormat, &fields)) return false;
    format->format = pixel_format_from_subtype(type.subtype);
    format->width = fields.width;
    format->height = fields.height;
    format->interval = fields.interval;
    // top_down is set only where the sign has a meaning, whereas `flipped` passes on the raw sign:
    // an NV12 type marked as flipped gives top_down false and *flipped true.
    format->top_down = fields.flipped && is_rgb_layout(format->format);
    if (flipped) *flipped = fields.flipped;
    return true;
}

// The block reader's offsets are the SDK structures' own.
static_assert(sizeof(VIDEOINFOHEADER) == video_info_size);
static_assert(sizeof(VIDEOINFOHEADER2) == video_info2_size);
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == video_info_bitmap_offset);
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) == video_info2_bitmap_offset);
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == video_info_interval_offset);
static_assert(offsetof(VIDEOINFOHEADER2, AvgTimePerFrame) == video_info_interval_offset);
static_assert(offsetof(BITMAPINFOHEADER, biWidth) == 4 && offsetof(BITMAPINFOHEADER, biHeight) == 8);

}  // namespace DShow
