#include "dshow/output_pin.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "dshow/enumerators.h"

using Microsoft::WRL::ComPtr;

namespace DShow {
namespace {

LONG bits_per_second(const VideoFormat& format) {
    if (format.interval <= 0) return 0;
    const double bits = static_cast<double>(sample_size_of(format.format, format.width, format.height)) * 8.0 *
                        10000000.0 / static_cast<double>(format.interval);
    const double limit = static_cast<double>(std::numeric_limits<LONG>::max());
    return static_cast<LONG>(bits < limit ? bits : limit);
}

void fill_caps(const VideoFormatRange& entry, VIDEO_STREAM_CONFIG_CAPS* caps) {
    const FormatCaps& range = entry.caps;
    *caps = VIDEO_STREAM_CONFIG_CAPS{};
    const SIZE min_size{range.minWidth, range.minHeight};
    const SIZE max_size{range.maxWidth, range.maxHeight};
    caps->guid = FORMAT_VideoInfo;
    caps->VideoStandard = 0;
    caps->InputSize = max_size;
    caps->MinCroppingSize = min_size;
    caps->MaxCroppingSize = max_size;
    // A single size has no steps to take: granularity 0, as its min and max
    // say; a range gives the step it really takes.
    caps->CropGranularityX = range.widthStep;
    caps->CropGranularityY = range.heightStep;
    caps->CropAlignX = std::max(range.widthStep, 1);
    caps->CropAlignY = std::max(range.heightStep, 1);
    caps->MinOutputSize = min_size;
    caps->MaxOutputSize = max_size;
    caps->OutputGranularityX = range.widthStep;
    caps->OutputGranularityY = range.heightStep;
    caps->MinFrameInterval = range.minInterval;
    caps->MaxFrameInterval = range.maxInterval;
    // The fewest bits come from the smallest frame at the slowest rate, the
    // most from the largest at the fastest.
    const VideoFormat smallest{entry.preferred.format, range.minWidth, range.minHeight, range.maxInterval};
    const VideoFormat largest{entry.preferred.format, range.maxWidth, range.maxHeight, range.minInterval};
    caps->MinBitsPerSecond = bits_per_second(smallest);
    caps->MaxBitsPerSecond = bits_per_second(largest);
}

bool fits_a_buffer(const VideoFormat& format) {
    const std::size_t size = sample_size_of(format.format, format.width, format.height);
    return size != 0 && size <= static_cast<std::size_t>(std::numeric_limits<LONG>::max());
}

}  // namespace

OutputPinImpl::OutputPinImpl(OutputFilter& filter) : ComPart(filter, PINDIR_OUTPUT, kPinId) {}

OutputPinImpl::~OutputPinImpl() {
    pending_.Reset();
    if (connection_.allocator) connection_.allocator->Decommit();
}

OutputFilter& OutputPinImpl::source() const {
    return static_cast<OutputFilter&>(filter_);
}

// --- what the pin offers (any thread) ----------------------------------------

void OutputPinImpl::OfferVideoFormat(PixelFormat format, std::int32_t width, std::int32_t height,
                                     std::int64_t interval) {
    OfferVideoFormatRange(single_format_entry({format, width, height, interval}));
}

void OutputPinImpl::OfferVideoFormatRange(const VideoFormatRange& range) {
    std::lock_guard<std::mutex> lock(lock_);
    offered_.push_back(normalized_entry(range));
}

std::vector<VideoFormatRange> OutputPinImpl::OfferedFormats() const {
    std::lock_guard<std::mutex> lock(lock_);
    return offered_;
}

VideoFormat OutputPinImpl::unconnected_format() const {
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (bound_) return *bound_;
        if (last_connected_) return *last_connected_;
    }
    return source().PreferredFormat();
}

VideoFormat OutputPinImpl::CurrentVideoFormat() const {
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (peer_) return connection_.format;
    }
    return unconnected_format();
}

std::optional<VideoFormat> OutputPinImpl::acceptable_type(const AM_MEDIA_TYPE& type) const {
    VideoFormat requested;
    // An RGB type's row order is part of its format (top_down): an entry
    // of the other order does not cover it.
    if (!parse_video_media_type(type, &requested) || !fits_a_buffer(requested)) {
        return std::nullopt;
    }
    std::lock_guard<std::mutex> lock(lock_);
    // A connected pin is bound to its connection until it reconnects.
    const std::optional<VideoFormat> bound = peer_ ? std::optional<VideoFormat>(connection_.format) : bound_;
    return acceptable_request(offered_, bound, requested);
}

std::optional<std::int32_t> OutputPinImpl::downstream_stride(const AM_MEDIA_TYPE& type) const {
    VideoFormat format;
    if (!parse_video_media_type(type, &format)) return std::nullopt;
    if (type.cbFormat < sizeof(VIDEOINFOHEADER) || type.pbFormat == nullptr) return std::nullopt;
    // The format block may be unaligned: copy the two fields needed.
    RECT target{};
    LONG surface_width = 0;
    const BYTE* block = type.pbFormat;
    if (IsEqualGUID(type.formattype, FORMAT_VideoInfo2)) {
        if (type.cbFormat < sizeof(VIDEOINFOHEADER2)) return std::nullopt;
        std::memcpy(&target, block + offsetof(VIDEOINFOHEADER2, rcTarget), sizeof(target));
        std::memcpy(&surface_width, block + offsetof(VIDEOINFOHEADER2, bmiHeader) + offsetof(BITMAPINFOHEADER, biWidth),
                    sizeof(surface_width));
    } else {
        std::memcpy(&target, block + offsetof(VIDEOINFOHEADER, rcTarget), sizeof(target));
        std::memcpy(&surface_width, block + offsetof(VIDEOINFOHEADER, bmiHeader) + offsetof(BITMAPINFOHEADER, biWidth),
                    sizeof(surface_width));
    }
    std::lock_guard<std::mutex> lock(lock_);
    if (!peer_) return std::nullopt;
    const VideoFormat& connected = connection_.format;
    // The picture must stay the connected one, drawn from the surface's
    // origin: a wider surface (biWidth) with the picture at its top left.
    const bool whole_target = (target.right == 0 && target.bottom == 0) ||
                              (target.left == 0 && target.top == 0 && target.right - target.left == connected.width &&
                               target.bottom - target.top == connected.height);
    if (format.format != connected.format || format.top_down != connected.top_down ||
        format.height != connected.height || !whole_target || surface_width < connected.width) {
        return std::nullopt;
    }
    // biWidth is the surface's width in pixels: its rows are those of a
    // frame that wide.
    const std::size_t stride = pixel_format_row_bytes(connected.format, surface_width);
    if (stride == 0 || stride > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(stride);
}

// --- media types (client threads) --------------------------------------------

std::vector<MediaType> OutputPinImpl::EnumeratedMediaTypes() const {
    std::vector<VideoFormat> formats;
    std::optional<VideoFormat> bound;
    {
        std::lock_guard<std::mutex> lock(lock_);
        bound = bound_;
        if (!bound) {
            formats.reserve(offered_.size() + 1);
            for (const VideoFormatRange& entry : offered_) formats.push_back(entry.preferred);
        }
    }
    // A pin bound by SetFormat offers that format alone. Otherwise the
    // offered list, entry for entry as IAMStreamConfig gives it (apps mix
    // positions of the two), behind what a connection that asks for nothing
    // would get, unless the list starts with that already.
    const VideoFormat first = bound ? *bound : source().PreferredFormat();
    if (formats.empty() || formats.front() != first) formats.insert(formats.begin(), first);
    std::vector<MediaType> types;
    types.reserve(formats.size());
    for (const VideoFormat& format : formats) {
        MediaType type;
        if (build_video_media_type(format, &type)) {
            types.push_back(std::move(type));
        }
    }
    return types;
}

STDMETHODIMP OutputPinImpl::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (type == nullptr) return E_POINTER;
    if (acceptable_type(*type)) return S_OK;
    // A connected downstream may ask to lay the same picture out in a wider
    // surface; the streaming thread follows it from the sample that carries it.
    return downstream_stride(*type) ? S_OK : S_FALSE;
}

STDMETHODIMP OutputPinImpl::EnumMediaTypes(IEnumMediaTypes** types) {
    if (types == nullptr) return E_POINTER;
    // Taken again on Reset; the reference keeps the pin's filter alive.
    const ComPtr<IPin> keep_alive(this);
    return hand_out(create_media_type_enumerator([this, keep_alive] { return EnumeratedMediaTypes(); }), types);
}

// --- IAMStreamConfig (client threads) ---------------------------------------

STDMETHODIMP OutputPinImpl::SetFormat(AM_MEDIA_TYPE* type) {
    if (type == nullptr) return E_POINTER;
    VideoFormat requested;
    if (!parse_video_media_type(*type, &requested) || !fits_a_buffer(requested)) {
        return VFW_E_INVALIDMEDIATYPE;
    }
    std::optional<VideoFormat> format;
    bool connected = false;
    {
        // SetFormat may change a binding: checked against the offered list,
        // not against the format bound so far.
        std::lock_guard<std::mutex> lock(lock_);
        format = resolve_requested_format(offered_, requested);
        connected = peer_ != nullptr;
        if (format && connected && *format == connection_.format) {
            bound_ = format;
            return S_OK;
        }
    }
    if (!format) return VFW_E_INVALIDMEDIATYPE;
    const HRESULT allowed = source().CheckSetFormat(*format);
    if (FAILED(allowed)) return allowed;
    if (!connected) {
        std::lock_guard<std::mutex> lock(lock_);
        bound_ = format;
        return S_OK;
    }
    // A connected format changes only by a reconnection, which a running
    // graph cannot take.
    if (source().State() != State_Stopped) return VFW_E_NOT_STOPPED;
    return reconnect(*format);
}

STDMETHODIMP OutputPinImpl::GetFormat(AM_MEDIA_TYPE** type) {
    if (type == nullptr) return E_POINTER;
    *type = nullptr;
    const VideoFormat format = CurrentVideoFormat();
    MediaType built;
    if (!build_video_media_type(format, &built)) {
        return E_OUTOFMEMORY;
    }
    *type = built.CreateTaskMemCopy();
    return *type ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP OutputPinImpl::GetNumberOfCapabilities(int* count, int* size) {
    if (count == nullptr || size == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(lock_);
    *count = static_cast<int>(offered_.size());
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

STDMETHODIMP OutputPinImpl::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
    if (type == nullptr || caps == nullptr) return E_POINTER;
    *type = nullptr;
    if (index < 0) return E_INVALIDARG;
    VideoFormatRange entry;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (static_cast<std::size_t>(index) >= offered_.size()) return S_FALSE;
        entry = offered_[static_cast<std::size_t>(index)];
    }
    MediaType offered;
    if (!build_video_media_type(entry.preferred, &offered)) {
        return E_OUTOFMEMORY;
    }
    VIDEO_STREAM_CONFIG_CAPS filled;
    fill_caps(entry, &filled);
    *type = offered.CreateTaskMemCopy();
    if (*type == nullptr) return E_OUTOFMEMORY;
    std::memcpy(caps, &filled, sizeof(filled));
    return S_OK;
}

// --- IKsPropertySet -----------------------------------------------------------

STDMETHODIMP OutputPinImpl::Set(REFGUID, DWORD, void*, DWORD, void*, DWORD) {
    return E_PROP_SET_UNSUPPORTED;
}

STDMETHODIMP OutputPinImpl::Get(REFGUID set, DWORD id, void*, DWORD, void* data, DWORD data_size, DWORD* returned) {
    if (!IsEqualGUID(set, AMPROPSETID_Pin)) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (data == nullptr && returned == nullptr) return E_POINTER;
    if (returned) *returned = sizeof(GUID);
    if (data == nullptr) return S_OK;  // a size query
    if (data_size < sizeof(GUID)) return E_UNEXPECTED;
    std::memcpy(data, &PIN_CATEGORY_CAPTURE, sizeof(GUID));
    return S_OK;
}

STDMETHODIMP OutputPinImpl::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
    if (!IsEqualGUID(set, AMPROPSETID_Pin)) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (support) *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
}

}  // namespace DShow
