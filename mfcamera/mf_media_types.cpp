/*
 * Converts between the plain MfVideoType description and Media Foundation's attribute-based media
 * type, with one table pairing pixel formats and subtype GUIDs for both directions. Building
 * checks the format and size first, then fills a new object attribute by attribute and hands it
 * over only once complete. Reading takes the subtype, frame size and rate back out and accepts the
 * result only if it is on the offered list. Neither direction keeps state between calls.
 */
#include "mfcamera/mf_media_types.h"

#include <wrl/client.h>

#include "common/win/com_util.h"
#include "mfcamera/mf_platform.h"
#include "virtualcam/produced_formats.h"

namespace {

struct SubtypeOf {
    PixelFormat format;
    const GUID* subtype;
};
// A format missing from this table can be neither built nor read: make_mf_media_type returns
// E_INVALIDARG for it and read_mf_media_type returns false.
const SubtypeOf subtypes[] = {
    {PixelFormat::NV12, &MFVideoFormat_NV12},
    {PixelFormat::YUY2, &MFVideoFormat_YUY2},
    {PixelFormat::XRGB, &MFVideoFormat_RGB32},
};

// Bytes of one packed row (the default stride).
LONG packed_row_bytes(const MfVideoType& type) {
    // For NV12 this is the luma row, one byte per pixel; its interleaved chroma rows have the same
    // length. A width of 1280 gives 1280 for NV12, 2560 for YUY2 and 5120 for XRGB.
    switch (type.format) {
    case PixelFormat::YUY2: return type.width * 2;
    case PixelFormat::XRGB: return type.width * 4;
    default: return type.width;
    }
}

}  // namespace

HRESULT make_mf_media_type(const MfVideoType& type, IMFMediaType** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    const GUID* subtype = nullptr;
    for (const SubtypeOf& entry : subtypes) {
        if (entry.format == type.format) {
            subtype = entry.subtype;
        }
    }
    if (subtype == nullptr || !usable_output_format(type.format, type.width, type.height)) {
        return E_INVALIDARG;
    }
    // Holds the only reference until Detach hands it to the caller, so every early return below
    // releases the half-filled object and leaves *out null.
    Microsoft::WRL::ComPtr<IMFMediaType> media_type;
    HRESULT hr = mf_create_media_type(&media_type);
    if (FAILED(hr)) return hr;
    const bool yuv = type.format != PixelFormat::XRGB;
    const auto sample_size = static_cast<UINT32>(produced_frame_size(type.format, type.width, type.height));
    // The || chain stops at the first setter that fails, and hr then holds that setter's code.
    if (FAILED(hr = media_type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video)) ||
        FAILED(hr = media_type->SetGUID(MF_MT_SUBTYPE, *subtype)) ||
        FAILED(hr = MFSetAttributeSize(media_type.Get(), MF_MT_FRAME_SIZE, static_cast<UINT32>(type.width),
                                       static_cast<UINT32>(type.height))) ||
        FAILED(
            hr = MFSetAttributeRatio(media_type.Get(), MF_MT_FRAME_RATE, type.rate_numerator, type.rate_denominator)) ||
        FAILED(hr = MFSetAttributeRatio(media_type.Get(), MF_MT_PIXEL_ASPECT_RATIO, 1, 1)) ||
        FAILED(hr = media_type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive)) ||
        FAILED(hr = media_type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE)) ||
        FAILED(hr = media_type->SetUINT32(MF_MT_FIXED_SIZE_SAMPLES, TRUE)) ||
        FAILED(hr = media_type->SetUINT32(MF_MT_SAMPLE_SIZE, sample_size)) ||
        // Positive: the first row in memory is the picture's top row, for
        // RGB too (Media Foundation's own convention, unlike a DIB's).
        FAILED(hr = media_type->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(packed_row_bytes(type))))) {
        return hr;
    }
    // Range and matrix describe how YUV is turned into RGB, so XRGB carries neither. Without them
    // a consumer has to assume values, and a wrong assumption shifts the colours.
    if (yuv) {
        if (FAILED(hr = media_type->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, MFNominalRange_16_235)) ||
            FAILED(hr = media_type->SetUINT32(MF_MT_YUV_MATRIX, MFVideoTransferMatrix_BT601))) {
            return hr;
        }
    }
    *out = media_type.Detach();
    return S_OK;
}

bool read_mf_media_type(IMFMediaType* media_type, MfVideoType* type) {
    if (media_type == nullptr || type == nullptr) {
        return false;
    }
    GUID major{};
    GUID subtype{};
    if (FAILED(media_type->GetGUID(MF_MT_MAJOR_TYPE, &major)) || !IsEqualGUID(major, MFMediaType_Video) ||
        FAILED(media_type->GetGUID(MF_MT_SUBTYPE, &subtype))) {
        return false;
    }
    // Filled locally and copied out at the end, so *type is untouched whenever the result is
    // false.
    MfVideoType read;
    bool known = false;
    for (const SubtypeOf& entry : subtypes) {
        if (IsEqualGUID(subtype, *entry.subtype)) {
            read.format = entry.format;
            known = true;
        }
    }
    UINT32 width = 0;
    UINT32 height = 0;
    // The attributes are unsigned 32-bit values; the upper bound keeps the casts below from
    // turning a huge size negative.
    if (!known || FAILED(MFGetAttributeSize(media_type, MF_MT_FRAME_SIZE, &width, &height)) ||
        FAILED(MFGetAttributeRatio(media_type, MF_MT_FRAME_RATE, &read.rate_numerator, &read.rate_denominator)) ||
        width > 0x7fffffffu || height > 0x7fffffffu) {
        return false;
    }
    read.width = static_cast<std::int32_t>(width);
    read.height = static_cast<std::int32_t>(height);
    // Rates are compared by frame interval, so 60/2 passes as 30/1, and the caller gets back the
    // ratio as it was written, 60/2.
    if (!mf_is_offered_type(read)) {
        return false;
    }
    *type = read;
    return true;
}

// The first GUID field of these subtypes holds the code itself. Formats other than YUY2 and XRGB
// get NV12's code.
DWORD mf_buffer_fourcc(PixelFormat format) {
    switch (format) {
    case PixelFormat::YUY2: return MFVideoFormat_YUY2.Data1;
    case PixelFormat::XRGB: return MFVideoFormat_RGB32.Data1;  // D3DFMT_X8R8G8B8
    default: return MFVideoFormat_NV12.Data1;
    }
}
