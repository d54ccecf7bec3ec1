#include "capture/sink_input_pin.h"

#include <algorithm>
#include <cwchar>
#include <memory>

#include "common/win/com_util.h"
#include "dshow/sink_enumerators.h"
#include "capture/sink_filter.h"

namespace DShow {
namespace {

// The least a sample of a raw format must hold; compressed and unknown
// formats have no such bound beyond holding something.
std::size_t least_sample_length(const AM_MEDIA_TYPE& type) {
    VideoFormat format;
    if (!parse_video_media_type(type, &format)) return 0;
    return frame_size_of(format.format, format.width, format.height);
}

}  // namespace

SinkInputPin::SinkInputPin(SinkFilter* filter) : filter_(filter) {}

STDMETHODIMP SinkInputPin::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown || riid == IID_IPin) {
        *out = static_cast<IPin*>(this);
    } else if (riid == IID_IMemInputPin) {
        *out = static_cast<IMemInputPin*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) SinkInputPin::AddRef() { return filter_->AddRef(); }

STDMETHODIMP_(ULONG) SinkInputPin::Release() { return filter_->Release(); }

STDMETHODIMP SinkInputPin::Connect(IPin*, const AM_MEDIA_TYPE*) {
    // An input pin never starts a connection; the output pin does.
    return E_UNEXPECTED;
}

STDMETHODIMP SinkInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
    if (!connector || !type) return E_POINTER;
    PIN_DIRECTION direction;
    if (FAILED(connector->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) {
        return VFW_E_INVALID_DIRECTION;
    }
    std::lock_guard lock(filter_->state_lock_);
    if (peer_) return VFW_E_ALREADY_CONNECTED;
    if (filter_->state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    if (!sink_accepts_media_type(filter_->options_, *type)) return VFW_E_TYPE_NOT_ACCEPTED;
    MediaType connection_type;
    MediaType sample_type;
    if (!connection_type.Assign(*type) || !sample_type.Assign(*type)) return E_OUTOFMEMORY;
    peer_ = connector;
    connection_type_ = std::move(connection_type);
    std::lock_guard receive_lock(receive_lock_);
    sample_type_ = std::move(sample_type);
    least_length_ = least_sample_length(*sample_type_.get());
    sample_type_usable_ = true;
    type_change_pending_ = false;
    return S_OK;
}

STDMETHODIMP SinkInputPin::Disconnect() {
    std::lock_guard lock(filter_->state_lock_);
    if (filter_->state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    if (!peer_) return S_FALSE;
    peer_.Reset();
    connection_type_.Reset();
    allocator_.Reset();
    std::lock_guard receive_lock(receive_lock_);
    sample_type_.Reset();
    least_length_ = 0;
    sample_type_usable_ = false;
    type_change_pending_ = false;
    return S_OK;
}

STDMETHODIMP SinkInputPin::ConnectedTo(IPin** pin) {
    if (!pin) return E_POINTER;
    std::lock_guard lock(filter_->state_lock_);
    *pin = peer_.Get();
    if (!*pin) return VFW_E_NOT_CONNECTED;
    (*pin)->AddRef();
    return S_OK;
}

STDMETHODIMP SinkInputPin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    *type = AM_MEDIA_TYPE{};
    std::lock_guard lock(filter_->state_lock_);
    if (!peer_) return VFW_E_NOT_CONNECTED;
    return copy_media_type(type, *connection_type_.get());
}

STDMETHODIMP SinkInputPin::QueryPinInfo(PIN_INFO* info) {
    if (!info) return E_POINTER;
    copy_name(info->achName, filter_->options_.pin_name.c_str());
    info->dir = PINDIR_INPUT;
    info->pFilter = filter_;
    filter_->AddRef();
    return S_OK;
}

STDMETHODIMP SinkInputPin::QueryDirection(PIN_DIRECTION* direction) {
    if (!direction) return E_POINTER;
    *direction = PINDIR_INPUT;
    return S_OK;
}

STDMETHODIMP SinkInputPin::QueryId(LPWSTR* id) {
    if (!id) return E_POINTER;
    *id = task_mem_string(filter_->options_.pin_name.c_str());
    return *id ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP SinkInputPin::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    return sink_accepts_media_type(filter_->options_, *type) ? S_OK : S_FALSE;
}

STDMETHODIMP SinkInputPin::EnumMediaTypes(IEnumMediaTypes** types) {
    return create_media_type_enumerator(filter_->options_.offered_types, types);
}

STDMETHODIMP SinkInputPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

STDMETHODIMP SinkInputPin::EndOfStream() { return S_OK; }

STDMETHODIMP SinkInputPin::BeginFlush() {
    std::lock_guard lock(receive_lock_);
    flushing_ = true;
    return S_OK;
}

STDMETHODIMP SinkInputPin::EndFlush() {
    std::lock_guard lock(receive_lock_);
    flushing_ = false;
    return S_OK;
}

STDMETHODIMP SinkInputPin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }

STDMETHODIMP SinkInputPin::GetAllocator(IMemAllocator** allocator) {
    if (!allocator) return E_POINTER;
    *allocator = nullptr;
    std::lock_guard lock(filter_->state_lock_);
    if (!allocator_) {
        const HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_PPV_ARGS(allocator_.GetAddressOf()));
        if (FAILED(hr)) return hr;
    }
    *allocator = allocator_.Get();
    (*allocator)->AddRef();
    return S_OK;
}

STDMETHODIMP SinkInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL) {
    if (!allocator) return E_POINTER;
    std::lock_guard lock(filter_->state_lock_);
    allocator_ = allocator;
    return S_OK;
}

STDMETHODIMP SinkInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

STDMETHODIMP SinkInputPin::Receive(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    AM_MEDIA_TYPE* brought_raw = nullptr;
    const bool brings_type = sample->GetMediaType(&brought_raw) == S_OK && brought_raw;
    const TaskMemMediaType brought(brought_raw);

    // Held across the handler call: Stop and Shutdown wait here for it.
    std::lock_guard lock(receive_lock_);
    if (shut_down_ || !receiving_) return VFW_E_WRONG_STATE;
    if (flushing_) return S_FALSE;

    if (brings_type) {
        // A type we cannot read makes every sample until the next usable
        // type unreadable too, so they are dropped with it.
        sample_type_usable_ = sink_accepts_media_type(filter_->options_, *brought) &&
                              sample_type_.Assign(*brought);
        if (sample_type_usable_) {
            type_change_pending_ = true;
            least_length_ = least_sample_length(*sample_type_.get());
        }
    }
    if (!sample_type_usable_) return S_OK;

    BYTE* data = nullptr;
    const long length = sample->GetActualDataLength();
    if (FAILED(sample->GetPointer(&data)) || !data || length <= 0) return S_OK;
    // A source's own sample class may claim more than its buffer holds.
    if (length > sample->GetSize()) return S_OK;
    if (filter_->options_.drop_short_samples &&
        static_cast<std::size_t>(length) < least_length_) {
        return S_OK;
    }

    SinkSample view;
    view.media_type = sample_type_.get();
    view.media_type_changed = type_change_pending_;
    view.data = data;
    view.length = static_cast<std::size_t>(length);
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    const HRESULT times = sample->GetTime(&start, &stop);
    if (times == S_OK || times == VFW_S_NO_STOP_TIME) {
        view.has_start_time = true;
        view.start_time = start;
        view.has_stop_time = times == S_OK;
        view.stop_time = times == S_OK ? stop : start;
    }
    view.sync_point = sample->IsSyncPoint() == S_OK;
    view.discontinuity = sample->IsDiscontinuity() == S_OK;
    view.preroll = sample->IsPreroll() == S_OK;

    type_change_pending_ = false;
    if (filter_->options_.on_sample) filter_->options_.on_sample(view);
    return S_OK;
}

STDMETHODIMP SinkInputPin::ReceiveMultiple(IMediaSample** samples, long count, long* processed) {
    if (!samples || !processed) return E_POINTER;
    *processed = 0;
    HRESULT hr = S_OK;
    while (*processed < count) {
        hr = Receive(samples[*processed]);
        if (hr != S_OK) break;
        ++*processed;
    }
    return hr;
}

STDMETHODIMP SinkInputPin::ReceiveCanBlock() { return S_FALSE; }

void SinkInputPin::SetReceiving(bool receiving) {
    std::lock_guard lock(receive_lock_);
    if (receiving && !receiving_) flushing_ = false;
    receiving_ = receiving;
}

void SinkInputPin::ShutDown() {
    std::lock_guard lock(receive_lock_);
    shut_down_ = true;
}

}  // namespace DShow
