#include "dshow/output_pin.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "common/win/com_util.h"
#include "common/win/trace.h"
#include "dshow/enumerators.h"
#include "dshow/filter_base.h"

using Microsoft::WRL::ComPtr;

namespace DShow {
namespace {

// Enough for the downstream to hold a frame while the next one is filled.
constexpr long kMinimumBuffers = 3;

bool guid_matches(const GUID& wanted, const GUID& offered) {
    return IsEqualGUID(wanted, GUID_NULL) || IsEqualGUID(wanted, offered);
}

// A client's partial type (GUID_NULL as a wildcard) against one of ours.
bool partial_type_matches(const AM_MEDIA_TYPE& wanted, const AM_MEDIA_TYPE& offered) {
    return guid_matches(wanted.majortype, offered.majortype) && guid_matches(wanted.subtype, offered.subtype) &&
           guid_matches(wanted.formattype, offered.formattype);
}

bool is_complete_type(const AM_MEDIA_TYPE& type) {
    return !IsEqualGUID(type.majortype, GUID_NULL) && !IsEqualGUID(type.subtype, GUID_NULL) &&
           !IsEqualGUID(type.formattype, GUID_NULL) && type.pbFormat != nullptr && type.cbFormat != 0;
}

bool entry_covers(const OfferedFormat& entry, const VideoFormat& format) {
    const FormatCaps& caps = entry.caps;
    return entry.preferred.format == format.format && format.width >= caps.minWidth && format.width <= caps.maxWidth &&
           format.height >= caps.minHeight && format.height <= caps.maxHeight;
}

LONG bits_per_second(const VideoFormat& format) {
    if (format.interval <= 0) return 0;
    const double bits = static_cast<double>(sample_size_of(format.format, format.width, format.height)) * 8.0 *
                        10000000.0 / static_cast<double>(format.interval);
    const double limit = static_cast<double>(std::numeric_limits<LONG>::max());
    return static_cast<LONG>(bits < limit ? bits : limit);
}

void fill_caps(const OfferedFormat& entry, VIDEO_STREAM_CONFIG_CAPS* caps) {
    const FormatCaps& range = entry.caps;
    *caps = VIDEO_STREAM_CONFIG_CAPS{};
    const SIZE min_size{range.minWidth, range.minHeight};
    const SIZE max_size{range.maxWidth, range.maxHeight};
    caps->guid = FORMAT_VideoInfo;
    caps->VideoStandard = 0;
    caps->InputSize = max_size;
    caps->MinCroppingSize = min_size;
    caps->MaxCroppingSize = max_size;
    caps->CropGranularityX = std::max(range.widthStep, 1);
    caps->CropGranularityY = std::max(range.heightStep, 1);
    caps->CropAlignX = 1;
    caps->CropAlignY = 1;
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

}  // namespace

OutputPinImpl::OutputPinImpl(OutputFilter& filter, const VideoFormat& first_format)
    : ComPart(filter, PINDIR_OUTPUT, kPinId) {
    OfferVideoFormat(first_format.format, first_format.width, first_format.height, first_format.interval);
    std::lock_guard<std::mutex> lock(lock_);
    set_current_locked(first_format);
    downstream_version_ = type_version_;
}

OutputPinImpl::~OutputPinImpl() {
    pending_.Reset();
    if (connection_.allocator) connection_.allocator->Decommit();
}

// --- formats (any thread) -------------------------------------------------

void OutputPinImpl::OfferVideoFormat(PixelFormat format, std::int32_t width, std::int32_t height,
                                     std::int64_t interval) {
    OfferVideoFormatRange(
        {{format, width, height, interval}, {width, height, width, height, 0, 0, interval, interval}});
}

void OutputPinImpl::OfferVideoFormatRange(const VideoFormatRange& range) {
    OfferedFormat entry = range;
    FormatCaps& caps = entry.caps;
    caps.format = range.preferred.format;
    caps.maxWidth = std::max(caps.maxWidth, caps.minWidth);
    caps.maxHeight = std::max(caps.maxHeight, caps.minHeight);
    caps.maxInterval = std::max(caps.maxInterval, caps.minInterval);
    std::lock_guard<std::mutex> lock(lock_);
    offered_.push_back(entry);
}

void OutputPinImpl::SetCurrentVideoFormat(PixelFormat format, std::int32_t width, std::int32_t height,
                                          std::int64_t interval) {
    const VideoFormat wanted{format, width, height, interval};
    std::lock_guard<std::mutex> lock(lock_);
    if (wanted == current_) return;
    set_current_locked(wanted);
}

VideoFormat OutputPinImpl::CurrentVideoFormat() const {
    std::lock_guard<std::mutex> lock(lock_);
    return current_;
}

bool OutputPinImpl::ProposeVideoFormat(const VideoFormat& format) {
    ComPtr<IPin> peer;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (format == current_) return true;
        peer = peer_;
        if (!peer) {
            set_current_locked(format);
            return true;
        }
    }
    // Asked outside the lock: the downstream filter may call back into the
    // pin (ConnectionMediaType) while it decides.
    MediaType changed;
    if (!build_video_media_type(format.format, format.width, format.height, format.interval, &changed)) {
        return false;
    }
    if (peer->QueryAccept(changed.get()) != S_OK) return false;
    std::lock_guard<std::mutex> lock(lock_);
    set_current_locked(format);
    return true;
}

void OutputPinImpl::set_current_locked(const VideoFormat& format) {
    current_ = format;
    // An unknown format leaves no type: the pin then neither connects with
    // it nor acquires samples for it.
    build_video_media_type(format.format, format.width, format.height, format.interval, &current_type_);
    ++type_version_;
    if (peer_) connection_type_ = current_type_;
}

bool OutputPinImpl::is_offered_locked(PixelFormat format) const {
    return std::any_of(offered_.begin(), offered_.end(),
                       [format](const OfferedFormat& entry) { return entry.preferred.format == format; });
}

bool OutputPinImpl::acceptable_format(const AM_MEDIA_TYPE& type, VideoFormat* format) const {
    VideoFormat parsed;
    if (!parse_video_media_type(type, &parsed)) return false;
    const std::size_t size = sample_size_of(parsed.format, parsed.width, parsed.height);
    if (size == 0 || size > static_cast<std::size_t>(std::numeric_limits<LONG>::max())) return false;
    std::lock_guard<std::mutex> lock(lock_);
    if (!is_offered_locked(parsed.format)) return false;
    if (parsed.interval <= 0) {
        // Clients leave AvgTimePerFrame 0 for "any rate": take the rate of the
        // entry that offers this size, else keep the current one.
        parsed.interval = current_.interval;
        for (const OfferedFormat& entry : offered_) {
            if (entry_covers(entry, parsed)) {
                parsed.interval = entry.preferred.interval;
                break;
            }
        }
    }
    *format = parsed;
    return true;
}

std::vector<MediaType> OutputPinImpl::OfferedMediaTypes() const {
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<MediaType> types;
    types.reserve(offered_.size());
    for (const OfferedFormat& entry : offered_) {
        MediaType type;
        if (build_video_media_type(entry.preferred.format, entry.preferred.width, entry.preferred.height,
                                   entry.preferred.interval, &type)) {
            types.push_back(std::move(type));
        }
    }
    return types;
}

OutputFilter& OutputPinImpl::source() const {
    return static_cast<OutputFilter&>(filter_);
}

// --- connection (client threads) -------------------------------------------

STDMETHODIMP OutputPinImpl::Connect(IPin* receive_pin, const AM_MEDIA_TYPE* type) {
    if (receive_pin == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> connecting(connect_lock_);
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (peer_) return VFW_E_ALREADY_CONNECTED;
    }
    if (source().State() != State_Stopped) return VFW_E_NOT_STOPPED;
    PIN_DIRECTION direction = PINDIR_OUTPUT;
    if (FAILED(receive_pin->QueryDirection(&direction)) || direction != PINDIR_INPUT) {
        return VFW_E_INVALID_DIRECTION;
    }

    // A complete type names the one format to try; a partial one filters
    // the current format and then the offered list.
    const bool complete = type != nullptr && is_complete_type(*type);
    std::vector<VideoFormat> candidates;
    if (complete) {
        VideoFormat format;
        if (!acceptable_format(*type, &format)) return VFW_E_TYPE_NOT_ACCEPTED;
        candidates.push_back(format);
    } else {
        std::lock_guard<std::mutex> lock(lock_);
        candidates.push_back(current_);
        for (const OfferedFormat& entry : offered_) {
            if (std::find(candidates.begin(), candidates.end(), entry.preferred) == candidates.end()) {
                candidates.push_back(entry.preferred);
            }
        }
    }

    HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
    for (const VideoFormat& format : candidates) {
        MediaType offered;
        if (!build_video_media_type(format.format, format.width, format.height, format.interval, &offered)) {
            continue;
        }
        if (type != nullptr && !complete && !partial_type_matches(*type, *offered.get())) continue;
        const HRESULT allowed = source().CheckConnect(format);
        if (FAILED(allowed)) {
            result = allowed;
            continue;
        }
        const HRESULT hr = try_connect(receive_pin, format, offered);
        if (SUCCEEDED(hr)) return S_OK;
        // The peer took the type but no allocator could be agreed: another
        // type will not help.
        if (hr != VFW_E_TYPE_NOT_ACCEPTED) return hr;
        result = VFW_E_NO_ACCEPTABLE_TYPES;
    }
    return result;
}

HRESULT OutputPinImpl::try_connect(IPin* receive_pin, const VideoFormat& format, MediaType& type) {
    // The peer may ask ConnectedTo/ConnectionMediaType while it decides.
    {
        std::lock_guard<std::mutex> lock(lock_);
        peer_ = receive_pin;
        connection_type_ = type;
    }
    HRESULT hr = receive_pin->ReceiveConnection(static_cast<IPin*>(this), type.get());
    if (hr == S_OK) {
        Connection connection;
        hr = negotiate_allocator(receive_pin, format, &connection);
        if (SUCCEEDED(hr)) {
            std::lock_guard<std::mutex> lock(lock_);
            connection_ = std::move(connection);
            if (!(current_ == format)) set_current_locked(format);
            connection_type_ = current_type_;
            downstream_version_ = type_version_;
            return S_OK;
        }
        receive_pin->Disconnect();
    } else {
        hr = VFW_E_TYPE_NOT_ACCEPTED;  // any refusal: the caller tries the next type
    }
    std::lock_guard<std::mutex> lock(lock_);
    connection_ = Connection{};
    peer_.Reset();
    connection_type_.Reset();
    return hr;
}

HRESULT OutputPinImpl::negotiate_allocator(IPin* receive_pin, const VideoFormat& format, Connection* connection) {
    ComPtr<IMemInputPin> input;
    if (FAILED(receive_pin->QueryInterface(IID_PPV_ARGS(&input)))) return VFW_E_NO_TRANSPORT;

    const std::size_t size = sample_size_of(format.format, format.width, format.height);
    if (size == 0 || size > static_cast<std::size_t>(std::numeric_limits<long>::max())) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    ALLOCATOR_PROPERTIES wanted{};
    if (FAILED(input->GetAllocatorRequirements(&wanted))) wanted = ALLOCATOR_PROPERTIES{};
    ALLOCATOR_PROPERTIES request{};
    request.cBuffers = std::max(wanted.cBuffers, kMinimumBuffers);
    request.cbBuffer = std::max(wanted.cbBuffer, static_cast<long>(size));
    request.cbAlign = std::max(wanted.cbAlign, 1L);
    request.cbPrefix = std::max(wanted.cbPrefix, 0L);

    auto agree = [&](IMemAllocator* allocator) -> HRESULT {
        ALLOCATOR_PROPERTIES actual{};
        HRESULT hr = allocator->SetProperties(&request, &actual);
        if (FAILED(hr)) return hr;
        if (actual.cbBuffer < static_cast<long>(size) || actual.cBuffers < 1) return VFW_E_SIZENOTSET;
        return input->NotifyAllocator(allocator, FALSE);
    };

    ComPtr<IMemAllocator> allocator;
    if (FAILED(input->GetAllocator(&allocator)) || !allocator || FAILED(agree(allocator.Get()))) {
        allocator.Reset();
        HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&allocator));
        if (FAILED(hr)) return traced("CoCreateInstance MemoryAllocator (output pin)", hr);
        hr = agree(allocator.Get());
        if (FAILED(hr)) return hr;
    }
    connection->input = std::move(input);
    connection->allocator = std::move(allocator);
    return S_OK;
}

STDMETHODIMP OutputPinImpl::Disconnect() {
    std::lock_guard<std::recursive_mutex> connecting(connect_lock_);
    if (source().State() != State_Stopped) return VFW_E_NOT_STOPPED;
    Connection old;
    ComPtr<IPin> old_peer;  // released outside the lock
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!peer_) return S_FALSE;
        old = std::move(connection_);
        // Swap: mingw-w64's ComPtr move assignment copies.
        old_peer.Swap(peer_);
        connection_ = Connection{};
        connection_type_.Reset();
    }
    if (old.allocator) old.allocator->Decommit();
    return S_OK;
}

STDMETHODIMP OutputPinImpl::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (type == nullptr) return E_POINTER;
    VideoFormat format;
    return acceptable_format(*type, &format) ? S_OK : S_FALSE;
}

STDMETHODIMP OutputPinImpl::EnumMediaTypes(IEnumMediaTypes** types) {
    if (types == nullptr) return E_POINTER;
    // Taken again on Reset; the reference keeps the pin's filter alive.
    const ComPtr<IPin> keep_alive(this);
    return hand_out(create_media_type_enumerator([this, keep_alive] { return OfferedMediaTypes(); }), types);
}

// --- IAMStreamConfig (client threads) ---------------------------------------

STDMETHODIMP OutputPinImpl::SetFormat(AM_MEDIA_TYPE* type) {
    if (type == nullptr) return E_POINTER;
    VideoFormat format;
    if (!acceptable_format(*type, &format)) return VFW_E_INVALIDMEDIATYPE;
    const HRESULT allowed = source().CheckSetFormat(format);
    if (FAILED(allowed)) return allowed;

    ComPtr<IPin> peer;
    VideoFormat old;
    {
        std::lock_guard<std::mutex> lock(lock_);
        peer = peer_;
        old = current_;
        if (!peer) {
            if (!(format == current_)) set_current_locked(format);
            return S_OK;
        }
    }
    if (format == old) return S_OK;
    if (source().State() == State_Stopped) return reconnect(format);

    // Streaming: a dynamic change the downstream pin must take; the
    // streaming thread's next AcquireSampleBuffer resizes the buffers.
    return ProposeVideoFormat(format) ? S_OK : VFW_E_INVALIDMEDIATYPE;
}

HRESULT OutputPinImpl::reconnect(const VideoFormat& format) {
    MediaType wanted;
    if (!build_video_media_type(format.format, format.width, format.height, format.interval, &wanted)) {
        return VFW_E_INVALIDMEDIATYPE;
    }
    ComPtr<IPin> peer;
    VideoFormat old;
    {
        std::lock_guard<std::mutex> lock(lock_);
        peer = peer_;
        old = current_;
        set_current_locked(format);
    }
    if (!peer) return S_OK;

    // Through the graph when there is one, so it knows of the change; the
    // graph calls Disconnect and Connect on this pin. No lock is held here.
    HRESULT hr = E_NOTIMPL;
    const ComPtr<IFilterGraph> graph = filter_.Graph();
    ComPtr<IFilterGraph2> graph2;
    if (graph && SUCCEEDED(graph.As(&graph2))) hr = graph2->ReconnectEx(static_cast<IPin*>(this), wanted.get());
    if (hr == E_NOTIMPL) {
        peer->Disconnect();
        Disconnect();
        hr = Connect(peer.Get(), wanted.get());
    }
    if (SUCCEEDED(hr)) return S_OK;

    // Put the old connection back, so a refused format costs nothing.
    MediaType previous;
    {
        std::lock_guard<std::mutex> lock(lock_);
        set_current_locked(old);
    }
    ComPtr<IPin> still_connected;
    if (ConnectedTo(&still_connected) == VFW_E_NOT_CONNECTED &&
        build_video_media_type(old.format, old.width, old.height, old.interval, &previous)) {
        peer->Disconnect();
        if (graph) {
            graph->ConnectDirect(static_cast<IPin*>(this), peer.Get(), previous.get());
        } else {
            Connect(peer.Get(), previous.get());
        }
    }
    return hr;
}

STDMETHODIMP OutputPinImpl::GetFormat(AM_MEDIA_TYPE** type) {
    if (type == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(lock_);
    *type = current_type_.CreateTaskMemCopy();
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
    OfferedFormat entry;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (static_cast<std::size_t>(index) >= offered_.size()) return S_FALSE;
        entry = offered_[static_cast<std::size_t>(index)];
    }
    MediaType offered;
    if (!build_video_media_type(entry.preferred.format, entry.preferred.width, entry.preferred.height,
                                entry.preferred.interval, &offered)) {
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

// --- state changes (client thread, filter's state lock held) -----------------

HRESULT OutputPinImpl::Activate() {
    ComPtr<IMemAllocator> allocator;
    {
        std::lock_guard<std::mutex> lock(lock_);
        allocator = connection_.allocator;
    }
    return allocator ? allocator->Commit() : S_OK;
}

void OutputPinImpl::Deactivate() {
    // The filter is already Stopped here, so no AcquireSampleBuffer commits
    // again, and no DeliverSample that starts from now on delivers.
    ComPtr<IPin> peer;
    ComPtr<IMemAllocator> allocator;
    {
        std::lock_guard<std::mutex> lock(lock_);
        peer = peer_;
        allocator = connection_.allocator;
    }
    if (allocator) allocator->Decommit();  // releases a GetBuffer that waits
    if (peer) peer->BeginFlush();          // releases a Receive that waits
    { std::lock_guard<std::mutex> wait_for_delivery(delivery_lock_); }
    if (peer) peer->EndFlush();
}

// --- streaming thread -----------------------------------------------------------

bool OutputPinImpl::ensure_buffer_size(IMemAllocator* allocator, std::size_t needed) {
    ALLOCATOR_PROPERTIES properties{};
    if (FAILED(allocator->GetProperties(&properties))) return false;
    if (properties.cbBuffer >= 0 && static_cast<std::size_t>(properties.cbBuffer) >= needed) return true;
    // Buffers can only be resized while decommitted; if the downstream still
    // holds some, SetProperties refuses and a later round tries again.
    allocator->Decommit();
    ALLOCATOR_PROPERTIES request = properties;
    request.cbBuffer = static_cast<long>(needed);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT set = allocator->SetProperties(&request, &actual);
    const HRESULT commit = allocator->Commit();
    return SUCCEEDED(set) && SUCCEEDED(commit) && actual.cbBuffer >= 0 &&
           static_cast<std::size_t>(actual.cbBuffer) >= needed;
}

void OutputPinImpl::release_pending() {
    // The sample goes back first, then the allocator it came from.
    pending_.Reset();
    pending_allocator_.Reset();
    pending_capacity_ = 0;
    pending_carries_type_ = false;
}

bool OutputPinImpl::AcquireSampleBuffer(SampleBuffer* sample) {
    if (sample == nullptr) return false;
    *sample = SampleBuffer{};
    release_pending();

    ComPtr<IMemAllocator> allocator;
    VideoFormat format;
    MediaType type;
    std::uint64_t version = 0;
    bool carries_type = false;
    std::size_t needed = 0;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!connection_.allocator || current_type_->pbFormat == nullptr) return false;
        allocator = connection_.allocator;
        format = current_;
        version = type_version_;
        carries_type = version != downstream_version_;
        if (carries_type) type = current_type_;
        needed = sample_size_of(format.format, format.width, format.height);
        if (needed == 0) return false;
        // Resized under the lock so that Stop, which marks the filter Stopped
        // before it decommits, cannot be overtaken by a Commit here.
        if (source().State() != State_Stopped && needed > connection_.buffer_size) {
            if (!ensure_buffer_size(allocator.Get(), needed)) return false;
            connection_.buffer_size = needed;
        }
    }

    // May wait for a free buffer: no lock held.
    ComPtr<IMediaSample> taken;
    if (FAILED(allocator->GetBuffer(&taken, nullptr, nullptr, 0)) || !taken) return false;
    BYTE* data = nullptr;
    if (FAILED(taken->GetPointer(&data)) || data == nullptr) return false;
    const long capacity = taken->GetSize();
    if (capacity < 0 || static_cast<std::size_t>(capacity) < needed) {
        // Somebody else resized the buffers: ask the allocator next time.
        std::lock_guard<std::mutex> lock(lock_);
        if (connection_.allocator == allocator) connection_.buffer_size = 0;
        return false;
    }

    // A raw frame fills exactly its size; a compressed one may use the buffer.
    const std::size_t length = is_compressed_format(format.format) ? static_cast<std::size_t>(capacity) : needed;
    if (FAILED(taken->SetActualDataLength(static_cast<long>(length)))) return false;
    taken->SetSyncPoint(TRUE);
    taken->SetDiscontinuity(FALSE);
    taken->SetPreroll(FALSE);
    if (carries_type && FAILED(taken->SetMediaType(type.get()))) return false;

    // Swap: mingw-w64's ComPtr move assignment copies (an AddRef and a
    // Release per frame). What was pending before is released here.
    pending_allocator_.Swap(allocator);
    pending_.Swap(taken);
    pending_capacity_ = static_cast<std::size_t>(capacity);
    pending_version_ = version;
    pending_carries_type_ = carries_type;
    sample->data = data;
    sample->size = length;
    sample->capacity = pending_capacity_;
    sample->format = format;
    return true;
}

void OutputPinImpl::SetSampleLength(std::size_t length) {
    if (!pending_) return;
    pending_->SetActualDataLength(static_cast<long>(std::min(length, pending_capacity_)));
}

void OutputPinImpl::DeliverSample(std::int64_t start_time, std::int64_t stop_time) {
    if (!pending_) return;
    // Declared first so it goes last: the sample's memory is the allocator's.
    ComPtr<IMemAllocator> allocator;
    allocator.Swap(pending_allocator_);
    ComPtr<IMediaSample> sample;
    sample.Swap(pending_);
    const bool carries_type = pending_carries_type_;
    const std::uint64_t version = pending_version_;
    release_pending();
    REFERENCE_TIME start = start_time;
    REFERENCE_TIME stop = stop_time;
    sample->SetTime(&start, &stop);
    sample->SetMediaTime(&start, &stop);

    std::lock_guard<std::mutex> delivering(delivery_lock_);
    ComPtr<IMemInputPin> input;  // a reference of our own for the call
    {
        std::lock_guard<std::mutex> lock(lock_);
        input = connection_.input;
    }
    if (!input || source().State() == State_Stopped) return;
    const HRESULT hr = input->Receive(sample.Get());
    if (SUCCEEDED(hr) && carries_type) {
        std::lock_guard<std::mutex> lock(lock_);
        downstream_version_ = std::max(downstream_version_, version);
    }
}

}  // namespace DShow
