// DirectShow media types of video: subtype GUIDs, the subtype <-> PixelFormat
// table, a VIDEOINFOHEADER builder, a strict parser and an owning wrapper of
// AM_MEDIA_TYPE. Windows only (the capture device, its sink and the source
// filter base share these).
#pragma once

#include <dshow.h>
#include <dvdmedia.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/closer.h"
#include "common/pixel_format.h"
#include "dshow/video_format.h"

namespace DShow {

constexpr std::uint32_t make_fourcc(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}

// The media subtype of a FOURCC: {XXXXXXXX-0000-0010-8000-00AA00389B71}.
constexpr GUID fourcc_subtype(std::uint32_t fourcc) {
    return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// Our own copies, so no SDK's list of declared subtypes matters.
inline constexpr GUID kSubtypeYUY2 = fourcc_subtype(make_fourcc('Y', 'U', 'Y', '2'));
inline constexpr GUID kSubtypeUYVY = fourcc_subtype(make_fourcc('U', 'Y', 'V', 'Y'));
inline constexpr GUID kSubtypeHDYC = fourcc_subtype(make_fourcc('H', 'D', 'Y', 'C'));
inline constexpr GUID kSubtypeYVYU = fourcc_subtype(make_fourcc('Y', 'V', 'Y', 'U'));
inline constexpr GUID kSubtypeNV12 = fourcc_subtype(make_fourcc('N', 'V', '1', '2'));
inline constexpr GUID kSubtypeI420 = fourcc_subtype(make_fourcc('I', '4', '2', '0'));
inline constexpr GUID kSubtypeIYUV = fourcc_subtype(make_fourcc('I', 'Y', 'U', 'V'));
inline constexpr GUID kSubtypeYV12 = fourcc_subtype(make_fourcc('Y', 'V', '1', '2'));
inline constexpr GUID kSubtypeY800 = fourcc_subtype(make_fourcc('Y', '8', '0', '0'));
inline constexpr GUID kSubtypeP010 = fourcc_subtype(make_fourcc('P', '0', '1', '0'));
inline constexpr GUID kSubtypeMJPG = fourcc_subtype(make_fourcc('M', 'J', 'P', 'G'));
inline constexpr GUID kSubtypeH264 = fourcc_subtype(make_fourcc('H', '2', '6', '4'));
inline constexpr GUID kSubtypeHEVC = fourcc_subtype(make_fourcc('H', 'E', 'V', 'C'));

// Unknown for any subtype not in the table (IYUV reads as I420).
PixelFormat pixel_format_from_subtype(const GUID& subtype);
// GUID_NULL for Any, Unknown and values outside the enumeration.
GUID subtype_from_pixel_format(PixelFormat format);

// Bytes one sample of the format needs: pixel_format_frame_size for raw formats, and
// for compressed ones a bound of width * height * 3 (their samples vary).
// 0 for unknown formats and sizes below 1.
std::size_t sample_size_of(PixelFormat format, std::int32_t width, std::int32_t height);

// Owns one AM_MEDIA_TYPE and what it points to (pbFormat and pUnk). Copies
// are deep. A copy that cannot allocate its format block has none (cbFormat
// 0), which every parser here rejects.
class MediaType {
public:
    MediaType();
    explicit MediaType(const AM_MEDIA_TYPE& type);
    MediaType(const MediaType& other);
    MediaType(MediaType&& other) noexcept;
    MediaType& operator=(const MediaType& other);
    MediaType& operator=(MediaType&& other) noexcept;
    ~MediaType();

    // False when the format block could not be allocated (then empty).
    bool Assign(const AM_MEDIA_TYPE& type);
    void Reset();

    const AM_MEDIA_TYPE& get() const { return type_; }
    AM_MEDIA_TYPE* get() { return &type_; }
    const AM_MEDIA_TYPE* operator->() const { return &type_; }

    // A CoTaskMemAlloc'd deep copy for COM out parameters (GetFormat,
    // GetStreamCaps, IEnumMediaTypes::Next); null when out of memory.
    AM_MEDIA_TYPE* CreateTaskMemCopy() const;

private:
    AM_MEDIA_TYPE type_;
};

// Deep copy into `target`, whose old contents are not freed. E_OUTOFMEMORY
// leaves `target` without a format block.
HRESULT copy_media_type(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE& source);
// Frees what the type points to (pbFormat, pUnk) and clears those fields.
void free_media_type_fields(AM_MEDIA_TYPE& type);
// Frees a CoTaskMemAlloc'd AM_MEDIA_TYPE and what it points to; null is fine.
void delete_media_type(AM_MEDIA_TYPE* type);

// Owns an AM_MEDIA_TYPE that COM handed out (GetFormat, GetStreamCaps,
// IEnumMediaTypes::Next).
using TaskMemMediaType = std::unique_ptr<AM_MEDIA_TYPE, Closer<delete_media_type>>;

// MEDIATYPE_Video / FORMAT_VideoInfo with a VIDEOINFOHEADER: biCompression is
// the FOURCC (BI_RGB for RGB24, XRGB and ARGB), biSizeImage and lSampleSize the
// frame size, rcSource and rcTarget empty. False (and `out` emptied) for an
// unknown format, a size below 1, a sample too large for an allocator's
// 32-bit buffer size, or no memory.
bool build_video_media_type(PixelFormat format, std::int32_t width, std::int32_t height, std::int64_t interval,
                            MediaType* out);
// The same for a pin's format: a top-down RGB format gets a negative height.
bool build_video_media_type(const VideoFormat& format, MediaType* out);

// Reads a video media type (FORMAT_VideoInfo or FORMAT_VideoInfo2) back. The
// height is absolute; `flipped` is true where the header's height is
// negative, and so is the format's top_down for an RGB subtype.
// False for another major or format type, a missing or short format block,
// a width below 1, a height of 0 or one without an absolute value. An unknown
// subtype parses with PixelFormat::Unknown.
bool parse_video_media_type(const AM_MEDIA_TYPE& type, VideoFormat* format, bool* flipped = nullptr);

}  // namespace DShow
