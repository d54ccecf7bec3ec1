/*
 * Takes a connection from a source's output pin, keeps its media type, and passes readable samples
 * to the handler in the options. ReceiveConnection and Disconnect set up and clear the type state
 * that Receive works from, while the filter opens and closes the flow through SetReceiving. Where
 * several locks are needed the order is the filter's state lock, lock_, then receive_lock_.
 * Receive holds the last one across the handler call, so whoever takes it waits for that call.
 */
#include "capture/sink_input_pin.h"

#include <algorithm>
#include <cwchar>
#include <memory>

#include "common/win/com_util.h"
#include "common/win/trace.h"
#include "dshow/enumerators.h"
#include "capture/sink_filter.h"

namespace DShow {
namespace {

// The least a sample of a raw format must hold; compressed and unknown
// formats have no such bound beyond holding something.
std::size_t least_sample_length(const AM_MEDIA_TYPE& type) {
    VideoFormat format;
    if (!parse_video_media_type(type, &format)) return 0;
    // Compressed formats give 0 here, so the length check in Receive does not drop them. For
    // 640x480 YUY2 it is 640 * 480 * 16 / 8 = 614400 bytes.
    return pixel_format_frame_size(format.format, format.width, format.height);
}

}  // namespace

// Runs while the filter is still being constructed: options_ must stay declared before pin_ in
// SinkFilter, or pin_name would be read before it exists.
SinkInputPin::SinkInputPin(SinkFilter& filter) : ComPart(filter, PINDIR_INPUT, filter.options_.pin_name.c_str()) {}

const SinkFilterOptions& SinkInputPin::options() const {
    return static_cast<SinkFilter&>(filter_).options_;
}

STDMETHODIMP SinkInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
    if (!connector || !type) return E_POINTER;
    PIN_DIRECTION direction;
    if (FAILED(connector->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) {
        return VFW_E_INVALID_DIRECTION;
    }
    std::lock_guard state_lock(filter_.StateLock());
    std::lock_guard lock(lock_);
    if (peer_) return VFW_E_ALREADY_CONNECTED;
    if (filter_.State() != State_Stopped) return VFW_E_NOT_STOPPED;
    if (!sink_accepts_media_type(options(), *type)) return VFW_E_TYPE_NOT_ACCEPTED;
    // Both copies are made before any member changes, so running out of memory leaves the pin
    // unconnected.
    MediaType connection_type;
    MediaType sample_type;
    if (!connection_type.Assign(*type) || !sample_type.Assign(*type)) return E_OUTOFMEMORY;
    peer_ = connector;
    connection_type_ = std::move(connection_type);
    std::lock_guard receive_lock(receive_lock_);
    sample_type_ = std::move(sample_type);
    least_length_ = least_sample_length(*sample_type_.get());
    sample_type_usable_ = true;
    // The connection's own type is not a change, so the first sample reports none unless it brings
    // a type.
    type_change_pending_ = false;
    return S_OK;
}

STDMETHODIMP SinkInputPin::Disconnect() {
    std::lock_guard state_lock(filter_.StateLock());
    if (filter_.State() != State_Stopped) return VFW_E_NOT_STOPPED;
    std::lock_guard lock(lock_);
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

STDMETHODIMP SinkInputPin::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    // S_FALSE is a success code: callers must compare with S_OK, as SUCCEEDED would take a refusal
    // for consent.
    return sink_accepts_media_type(options(), *type) ? S_OK : S_FALSE;
}

STDMETHODIMP SinkInputPin::EnumMediaTypes(IEnumMediaTypes** types) {
    if (!types) return E_POINTER;
    // The options never change: the snapshot is a copy, and the enumerator
    // needs nothing of the filter.
    return hand_out(create_media_type_enumerator([offered = options().offered_types] { return offered; }), types);
}

STDMETHODIMP SinkInputPin::BeginFlush() {
    // Waits for a handler call in progress; from then on Receive turns samples away until EndFlush
    // or a fresh start.
    std::lock_guard lock(receive_lock_);
    flushing_ = true;
    return S_OK;
}

STDMETHODIMP SinkInputPin::EndFlush() {
    std::lock_guard lock(receive_lock_);
    flushing_ = false;
    return S_OK;
}

STDMETHODIMP SinkInputPin::GetAllocator(IMemAllocator** allocator) {
    if (!allocator) return E_POINTER;
    *allocator = nullptr;
    std::lock_guard lock(lock_);
    // Made on first request and then kept, so later calls hand out the same one until
    // NotifyAllocator replaces it or Disconnect drops it.
    if (!allocator_) {
        const HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_PPV_ARGS(allocator_.GetAddressOf()));
        if (FAILED(hr)) return traced("CoCreateInstance MemoryAllocator (sink)", hr);
    }
    *allocator = allocator_.Get();
    (*allocator)->AddRef();
    return S_OK;
}

STDMETHODIMP SinkInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL) {
    if (!allocator) return E_POINTER;
    std::lock_guard lock(lock_);
    allocator_ = allocator;
    return S_OK;
}

STDMETHODIMP SinkInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) {
    return E_NOTIMPL;
}

STDMETHODIMP SinkInputPin::Receive(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    AM_MEDIA_TYPE* brought_raw = nullptr;
    // S_FALSE means the type is unchanged, in which case sample_type_ goes on describing the
    // bytes.
    const bool brings_type = sample->GetMediaType(&brought_raw) == S_OK && brought_raw;
    const TaskMemMediaType brought(brought_raw);

    // Held across the handler call: Stop and Shutdown wait here for it.
    std::lock_guard lock(receive_lock_);
    if (shut_down_ || !receiving_) return VFW_E_WRONG_STATE;
    if (flushing_) return S_FALSE;

    if (brings_type) {
        // A type we cannot read makes every sample until the next usable
        // type unreadable too, so they are dropped with it.
        sample_type_usable_ = sink_accepts_media_type(options(), *brought) && sample_type_.Assign(*brought);
        if (sample_type_usable_) {
            // Stays set through samples dropped below, so the change is reported with the next one
            // delivered.
            type_change_pending_ = true;
            least_length_ = least_sample_length(*sample_type_.get());
        }
    }
    // Dropped samples still answer S_OK, so the source can go on sending and a later usable type
    // resumes delivery.
    if (!sample_type_usable_) return S_OK;

    BYTE* data = nullptr;
    const long length = sample->GetActualDataLength();
    if (FAILED(sample->GetPointer(&data)) || !data || length <= 0) return S_OK;
    // A source's own sample class may claim more than its buffer holds.
    if (length > sample->GetSize()) return S_OK;
    if (options().drop_short_samples && static_cast<std::size_t>(length) < least_length_) {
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
    if (options().on_sample) options().on_sample(view);
    return S_OK;
}

STDMETHODIMP SinkInputPin::ReceiveMultiple(IMediaSample** samples, long count, long* processed) {
    return receive_each(*this, samples, count, processed);
}

STDMETHODIMP SinkInputPin::ReceiveCanBlock() {
    return S_FALSE;
}

void SinkInputPin::SetReceiving(bool receiving) {
    std::lock_guard lock(receive_lock_);
    // A flush left open by the previous run ends here; a repeated true while already receiving
    // leaves a current flush alone.
    if (receiving && !receiving_) flushing_ = false;
    receiving_ = receiving;
}

void SinkInputPin::DecommitAllocator() {
    Microsoft::WRL::ComPtr<IMemAllocator> allocator;
    {
        std::lock_guard lock(lock_);
        allocator = allocator_;
    }
    // Called on a copied reference after lock_ is released, so Decommit does not run under this
    // pin's lock.
    if (allocator) allocator->Decommit();
}

void SinkInputPin::ShutDown() {
    std::lock_guard lock(receive_lock_);
    // Nothing sets this back, so Receive refuses samples even if SetReceiving(true) comes later.
    shut_down_ = true;
}

}  // namespace DShow
