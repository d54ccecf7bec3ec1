/*
 * Builds the event queue, attributes, descriptor and stream together on first use, and drives the
 * stream from Start, Stop and Shutdown. Calls that need those objects pass through ready_locked
 * with lock_ held, so they see either the full set or an error. A caller takes a copy of the
 * descriptor, may pick a type in it, and hands it to Start, which checks it, queues the source's
 * events and passes the type to the stream. Shutdown is final: after it, only EndGetEvent still
 * reaches the event queue.
 */
#include "mfcamera/mf_media_source.h"

#include <mfapi.h>
#include <mferror.h>

#include <vector>

#include "common/win/trace.h"
#include "mfcamera/mf_media_types.h"
#include "mfcamera/mf_platform.h"

using Microsoft::WRL::ComPtr;

namespace {

// What the camera pipeline reads of a stream: a colour capture stream,
// number 0, that several apps may share.
HRESULT set_stream_attributes(IMFAttributes* attributes) {
    // Used for two stores, the stream descriptor's and the one GetStreamAttributes hands out, so
    // that both describe the stream alike. Stops at the first failure.
    HRESULT hr;
    if (FAILED(hr = attributes->SetGUID(zav_MF_DEVICESTREAM_STREAM_CATEGORY, zav_PINNAME_VIDEO_CAPTURE)) ||
        FAILED(hr = attributes->SetUINT32(zav_MF_DEVICESTREAM_STREAM_ID, 0)) ||
        FAILED(hr = attributes->SetUINT32(zav_MF_DEVICESTREAM_FRAMESERVER_SHARED, 1)) ||
        FAILED(hr = attributes->SetUINT32(zav_MF_DEVICESTREAM_ATTRIBUTE_FRAMESOURCE_TYPES,
                                          zav_MFFrameSourceTypes_Color))) {
        return hr;
    }
    return S_OK;
}

// The first offered type becomes the current one and the stream is selected, so a caller that
// passes an unchanged copy to Start gets that type. At least one type must be offered, as list[0]
// is read unchecked.
HRESULT make_descriptor(IMFPresentationDescriptor** out) {
    std::vector<ComPtr<IMFMediaType>> types;
    std::vector<IMFMediaType*> list;
    for (const MfVideoType& offered : mf_offered_types()) {
        ComPtr<IMFMediaType> type;
        const HRESULT hr = make_mf_media_type(offered, &type);
        if (FAILED(hr)) return hr;
        // The list borrows its pointers from the references kept in types. The raw pointer is
        // taken before the move, which leaves type empty.
        list.push_back(type.Get());
        types.push_back(std::move(type));
    }
    ComPtr<IMFStreamDescriptor> stream;
    HRESULT hr = mf_create_stream_descriptor(0, static_cast<DWORD>(list.size()), list.data(), &stream);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = set_stream_attributes(stream.Get()))) return hr;
    ComPtr<IMFMediaTypeHandler> handler;
    if (FAILED(hr = stream->GetMediaTypeHandler(&handler)) || FAILED(hr = handler->SetCurrentMediaType(list[0]))) {
        return hr;
    }
    IMFStreamDescriptor* streams[] = {stream.Get()};
    ComPtr<IMFPresentationDescriptor> descriptor;
    if (FAILED(hr = mf_create_presentation_descriptor(1, streams, &descriptor)) ||
        FAILED(hr = descriptor->SelectStream(0))) {
        return hr;
    }
    *out = descriptor.Detach();
    return S_OK;
}

// The type the caller chose for the stream in `descriptor`, which must be
// one of ours; the first offered one when none was chosen.
HRESULT chosen_type(IMFStreamDescriptor* stream, MfVideoType* type) {
    ComPtr<IMFMediaTypeHandler> handler;
    HRESULT hr = stream->GetMediaTypeHandler(&handler);
    if (FAILED(hr)) return hr;
    ComPtr<IMFMediaType> current;
    // A handler without a current type counts as no choice, not as an error.
    if (FAILED(handler->GetCurrentMediaType(&current)) || !current) {
        *type = mf_offered_types().front();
        return S_OK;
    }
    return read_mf_media_type(current.Get(), type) ? S_OK : MF_E_INVALIDMEDIATYPE;
}

}  // namespace

ComPtr<ZavMediaSource> ZavMediaSource::Create(std::int32_t instance) {
    return DShow::make_com_object([&] { return new ZavMediaSource(instance); });
}

ZavMediaSource::ZavMediaSource(std::int32_t instance) : instance_(instance) {}

ZavMediaSource::~ZavMediaSource() {
    // A host that never called Shutdown: the stream's thread must still end.
    if (stream_) stream_->shutdown();
    // After a normal Shutdown stream_ is already empty but events_ is still held, so the queue is
    // shut down again here and the result is ignored.
    if (events_) events_->Shutdown();
}

HRESULT ZavMediaSource::ready_locked() {
    if (shut_down_) return MF_E_SHUTDOWN;
    // stream_ marks the whole set as made. Everything is built in locals and stored only once
    // nothing can fail, so a failed attempt leaves no member set and the next call tries again.
    if (stream_) return S_OK;
    HRESULT hr;
    ComPtr<IMFMediaEventQueue> events;
    ComPtr<IMFAttributes> source_attributes;
    ComPtr<IMFAttributes> stream_attributes;
    ComPtr<IMFPresentationDescriptor> descriptor;
    if (FAILED(hr = mf_create_event_queue(&events)) || FAILED(hr = mf_create_attributes(&source_attributes, 1)) ||
        FAILED(hr = mf_create_attributes(&stream_attributes, 4)) ||
        FAILED(hr = set_stream_attributes(stream_attributes.Get())) || FAILED(hr = make_descriptor(&descriptor))) {
        return traced("the media source's descriptor", hr);
    }
    BOOL selected = FALSE;
    ComPtr<IMFStreamDescriptor> stream_descriptor;
    if (FAILED(hr = descriptor->GetStreamDescriptorByIndex(0, &selected, &stream_descriptor))) return hr;
    ComPtr<ZavMediaStream> stream = ZavMediaStream::Create(this, stream_descriptor.Get(), instance_);
    if (!stream) return E_OUTOFMEMORY;
    events_ = events;
    source_attributes_ = source_attributes;
    stream_attributes_ = stream_attributes;
    descriptor_ = descriptor;
    stream_ = stream;
    return S_OK;
}

STDMETHODIMP ZavMediaSource::GetEvent(DWORD flags, IMFMediaEvent** event) {
    ComPtr<IMFMediaEventQueue> events;
    {
        SrwExclusiveGuard guard(lock_);
        const HRESULT hr = ready_locked();
        if (FAILED(hr)) return hr;
        // A reference of our own keeps the queue alive during the wait, and lets Shutdown take the
        // lock meanwhile and end it.
        events = events_;
    }
    return events->GetEvent(flags, event);  // may block: outside the lock
}

STDMETHODIMP ZavMediaSource::BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) {
    // Unlike GetEvent this does not wait for an event, so the lock can stay held across the call.
    SrwExclusiveGuard guard(lock_);
    const HRESULT hr = ready_locked();
    return FAILED(hr) ? hr : events_->BeginGetEvent(callback, state);
}

STDMETHODIMP ZavMediaSource::EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) {
    SrwExclusiveGuard guard(lock_);
    // After Shutdown too: the queue answers for an event already on its way.
    return events_ ? events_->EndGetEvent(result, event) : MF_E_SHUTDOWN;
}

STDMETHODIMP ZavMediaSource::QueueEvent(MediaEventType type, REFGUID extended, HRESULT status,
                                        const PROPVARIANT* value) {
    SrwExclusiveGuard guard(lock_);
    const HRESULT hr = ready_locked();
    return FAILED(hr) ? hr : events_->QueueEventParamVar(type, extended, status, value);
}

STDMETHODIMP ZavMediaSource::GetCharacteristics(DWORD* characteristics) {
    if (characteristics == nullptr) return E_POINTER;
    SrwExclusiveGuard guard(lock_);
    // Only the flag is checked, so asking for characteristics does not build the stream.
    if (shut_down_) return MF_E_SHUTDOWN;
    *characteristics = MFMEDIASOURCE_IS_LIVE;
    return S_OK;
}

STDMETHODIMP ZavMediaSource::CreatePresentationDescriptor(IMFPresentationDescriptor** descriptor) {
    if (descriptor == nullptr) return E_POINTER;
    *descriptor = nullptr;
    SrwExclusiveGuard guard(lock_);
    const HRESULT hr = ready_locked();
    // The copy is shallow: selecting streams in it leaves ours alone, but the stream descriptors
    // are shared, so a type set through one copy shows in the others.
    return FAILED(hr) ? hr : descriptor_->Clone(descriptor);
}

STDMETHODIMP ZavMediaSource::Start(IMFPresentationDescriptor* descriptor, const GUID* time_format,
                                   const PROPVARIANT* start_position) {
    if (descriptor == nullptr) return E_INVALIDARG;
    if (time_format != nullptr && !IsEqualGUID(*time_format, GUID_NULL)) return MF_E_UNSUPPORTED_TIME_FORMAT;
    // A live source starts now, wherever it is asked to: no seeking.
    if (start_position != nullptr && start_position->vt != VT_EMPTY && start_position->vt != VT_I8) {
        return MF_E_UNSUPPORTED_TIME_FORMAT;
    }
    SrwExclusiveGuard guard(lock_);
    HRESULT hr = ready_locked();
    if (FAILED(hr)) return hr;
    DWORD count = 0;
    if (FAILED(hr = descriptor->GetStreamDescriptorCount(&count))) return hr;
    if (count != 1) return E_INVALIDARG;
    BOOL selected = FALSE;
    ComPtr<IMFStreamDescriptor> stream_descriptor;
    DWORD id = 0;
    if (FAILED(hr = descriptor->GetStreamDescriptorByIndex(0, &selected, &stream_descriptor)) ||
        FAILED(hr = stream_descriptor->GetStreamIdentifier(&id))) {
        return hr;
    }
    if (id != 0) return MF_E_INVALIDSTREAMNUMBER;
    MfVideoType type;
    // The last check before anything changes: a refused type queues no event and leaves a running
    // stream as it was. The type of a deselected stream is not looked at.
    if (selected && FAILED(hr = chosen_type(stream_descriptor.Get(), &type))) return hr;

    const std::int64_t now = mf_system_time();
    if (selected) {
        // The stream is announced (MENewStream the first time it is
        // selected, MEUpdatedStream after), then the source, then the stream
        // says it started.
        const MediaEventType announce = stream_announced_ ? MEUpdatedStream : MENewStream;
        // A first Start sends MENewStream and a second MEUpdatedStream. Stop keeps the flag, so a
        // Start after it sends MEUpdatedStream too; only a Start with the stream deselected brings
        // MENewStream back.
        if (FAILED(hr = events_->QueueEventParamUnk(announce, GUID_NULL, S_OK,
                                                    static_cast<ZavMediaStream2Interface*>(stream_.Get())))) {
            return hr;
        }
        stream_announced_ = true;
    } else {
        stream_announced_ = false;
        // Waits for the frame thread to end while lock_ is held, so that thread must never call
        // into the source. No MEStreamStopped is sent.
        stream_->stop(false);
    }
    PROPVARIANT time;
    PropVariantInit(&time);
    time.vt = VT_I8;
    time.hVal.QuadPart = now;
    if (FAILED(hr = events_->QueueEventParamVar(MESourceStarted, GUID_NULL, S_OK, &time))) return hr;
    // Comes last because start() queues MEStreamStarted itself, with the same time as
    // MESourceStarted.
    if (selected && FAILED(hr = stream_->start(type, now))) return hr;
    started_ = true;
    return S_OK;
}

STDMETHODIMP ZavMediaSource::Stop() {
    SrwExclusiveGuard guard(lock_);
    HRESULT hr = ready_locked();
    if (FAILED(hr)) return hr;
    // MEStreamStopped goes out only for a stream that was announced, and before MESourceStopped.
    if (FAILED(hr = stream_->stop(stream_announced_))) return hr;
    started_ = false;
    return events_->QueueEventParamVar(MESourceStopped, GUID_NULL, S_OK, nullptr);
}

STDMETHODIMP ZavMediaSource::Pause() {
    SrwExclusiveGuard guard(lock_);
    return shut_down_ ? MF_E_SHUTDOWN : MF_E_INVALID_STATE_TRANSITION;
}

STDMETHODIMP ZavMediaSource::Shutdown() {
    ComPtr<ZavMediaStream> stream;
    ComPtr<IMFMediaEventQueue> events;
    {
        SrwExclusiveGuard guard(lock_);
        if (shut_down_) return MF_E_SHUTDOWN;
        // Set before stream_ is emptied under the same lock: ready_locked tests this flag first
        // and so cannot build a second stream.
        shut_down_ = true;
        started_ = false;
        stream.Swap(stream_);
        events = events_;  // kept for EndGetEvent; shut down below
        descriptor_.Reset();
    }
    // Outside the lock: the stream's thread may be answering a request.
    if (stream) stream->shutdown();
    // Both pointers are null when the source was never used; then there is nothing to end.
    if (events) events->Shutdown();
    return S_OK;
}

STDMETHODIMP ZavMediaSource::GetSourceAttributes(IMFAttributes** attributes) {
    if (attributes == nullptr) return E_POINTER;
    *attributes = nullptr;
    SrwExclusiveGuard guard(lock_);
    const HRESULT hr = ready_locked();
    // Hands out the store itself, not a copy, so what a caller writes there is seen by later
    // callers.
    return FAILED(hr) ? hr : source_attributes_.CopyTo(attributes);
}

STDMETHODIMP ZavMediaSource::GetStreamAttributes(DWORD stream_id, IMFAttributes** attributes) {
    if (attributes == nullptr) return E_POINTER;
    *attributes = nullptr;
    SrwExclusiveGuard guard(lock_);
    const HRESULT hr = ready_locked();
    if (FAILED(hr)) return hr;
    // Tested after ready_locked, so a source that is shut down answers MF_E_SHUTDOWN whatever the
    // number.
    if (stream_id != 0) return MF_E_INVALIDSTREAMNUMBER;
    return stream_attributes_.CopyTo(attributes);
}

STDMETHODIMP ZavMediaSource::SetD3DManager(IUnknown*) {
    // Frames are made in system memory; a device manager is not needed.
    SrwExclusiveGuard guard(lock_);
    return shut_down_ ? MF_E_SHUTDOWN : S_OK;
}

STDMETHODIMP ZavMediaSource::GetService(REFGUID, REFIID, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // The same answer for every service, before and after Shutdown, so no lock is needed.
    return MF_E_UNSUPPORTED_SERVICE;
}
