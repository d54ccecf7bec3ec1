#include "mfcamera/mf_media_stream.h"

#include <mfapi.h>
#include <mferror.h>

#include <algorithm>
#include <utility>

#include "common/win/com_scope.h"
#include "common/win/performance_clock.h"
#include "common/win/trace.h"
#include "mfcamera/mf_media_types.h"
#include "mfcamera/mf_platform.h"
#include "virtualcam/frame_clock.h"
#include "virtualcam/produced_formats.h"

using Microsoft::WRL::ComPtr;

namespace {

// Requests a client may have waiting; more is a client that never reads its
// events, and holding its tokens without bound would only grow.
constexpr std::size_t max_waiting_requests = 64;

// How long Shutdown waits for a reader to take the ticks that answer its
// waiting requests.
constexpr DWORD ticks_taken_within_ms = 250;

FeedOutput output_of(const MfVideoType& type, LONG pitch) {
    FeedOutput output;
    output.format = scaler_target_for(type.format);
    output.width = type.width;
    output.height = type.height;
    output.stride = pitch;
    output.top_down = true;
    return output;
}

}  // namespace

ComPtr<ZavMediaStream> ZavMediaStream::Create(IMFMediaSource* source, IMFStreamDescriptor* descriptor,
                                              std::int32_t instance) {
    ComPtr<ZavMediaStream> stream = DShow::make_com_object([&] { return new ZavMediaStream(instance); });
    if (!stream) {
        return nullptr;
    }
    if (FAILED(traced("MFCreateEventQueue of a stream", mf_create_event_queue(&stream->events_)))) {
        return nullptr;
    }
    stream->stop_event_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    stream->ticks_taken_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stream->stop_event_ || !stream->ticks_taken_) {
        trace_win32_failure("CreateEventW of a stream", GetLastError());
        return nullptr;
    }
    stream->source_ = source;
    stream->descriptor_ = descriptor;
    return stream;
}

ZavMediaStream::ZavMediaStream(std::int32_t instance) : instance_(instance) {
    feed_.instance = instance;
}

ZavMediaStream::~ZavMediaStream() {
    end_thread();
}

HRESULT ZavMediaStream::start(const MfVideoType& type, std::int64_t start_time) {
    ComPtr<IMFMediaEventQueue> events;
    bool same_run = false;
    {
        SrwExclusiveGuard guard(lock_);
        if (shut_down_) return MF_E_SHUTDOWN;
        events = events_;
        // The same type goes on with the running thread; a new one takes a
        // new run, whose pace starts from now.
        same_run = thread_ && started_ && type_.format == type.format && type_.width == type.width &&
                   type_.height == type.height && mf_type_interval(type_) == mf_type_interval(type);
    }
    if (!same_run) {
        end_thread();
        ResetEvent(stop_event_.get());
    }
    {
        SrwExclusiveGuard guard(lock_);
        type_ = type;
        started_ = true;
        stream_state_ = ZavStreamState_Running;
    }
    if (!same_run) {
        thread_.reset(CreateThread(nullptr, 0, thread_entry, this, 0, nullptr));
        if (!thread_) {
            const DWORD error = GetLastError();
            trace_win32_failure("CreateThread of a stream", error);
            SrwExclusiveGuard guard(lock_);
            started_ = false;
            return HRESULT_FROM_WIN32(error);
        }
    }
    PROPVARIANT time;
    PropVariantInit(&time);
    time.vt = VT_I8;
    time.hVal.QuadPart = start_time;
    return events->QueueEventParamVar(MEStreamStarted, GUID_NULL, S_OK, &time);
}

HRESULT ZavMediaStream::stop(bool announce) {
    ComPtr<IMFMediaEventQueue> events;
    {
        SrwExclusiveGuard guard(lock_);
        if (shut_down_) return MF_E_SHUTDOWN;
        started_ = false;
        requests_.clear();
        events = events_;
    }
    end_thread();
    frame_feed_release(feed_);  // the thread has ended: the feed is ours
    return announce ? events->QueueEventParamVar(MEStreamStopped, GUID_NULL, S_OK, nullptr) : S_OK;
}

void ZavMediaStream::shutdown() {
    ComPtr<IMFMediaEventQueue> events;
    ComPtr<IMFMediaSource> source;
    std::deque<ComPtr<IUnknown>> unanswered;
    {
        SrwExclusiveGuard guard(lock_);
        if (shut_down_) return;
        shut_down_ = true;
        started_ = false;
        unanswered.swap(requests_);
        // Kept until the stream goes: an event already on its way is still
        // taken with EndGetEvent, which the queue answers itself once shut.
        events = events_;
        source.Swap(source_);
    }
    end_thread();
    frame_feed_release(feed_);
    if (!events) return;
    // Every request gets an answer: one that was waiting for a sample gets
    // a stream tick (no sample from now on), so that an app blocked in a
    // read wakes up and finds the source gone.
    PROPVARIANT time;
    PropVariantInit(&time);
    time.vt = VT_I8;
    time.hVal.QuadPart = mf_system_time();
    ticks_left_.store(static_cast<LONG>(unanswered.size()));
    for (std::size_t i = 0; i < unanswered.size(); ++i) {
        events->QueueEventParamVar(MEStreamTick, GUID_NULL, S_OK, &time);
    }
    // The queue drops what nobody has taken when it shuts down: the reader
    // gets a moment to take the ticks (it asks for each event only after
    // handling the last).
    if (!unanswered.empty()) {
        WaitForSingleObject(ticks_taken_.get(), ticks_taken_within_ms);
    }
    events->Shutdown();
}

void ZavMediaStream::end_thread() {
    if (!thread_) return;
    SetEvent(stop_event_.get());
    WaitForSingleObject(thread_.get(), INFINITE);
    thread_.reset();
}

DWORD WINAPI ZavMediaStream::thread_entry(void* stream) {
    static_cast<ZavMediaStream*>(stream)->thread_main();
    return 0;
}

void ZavMediaStream::thread_main() {
    const ComScope com(ComScope::Apartment::MultiThreaded);
    std::int64_t interval = 0;
    {
        SrwExclusiveGuard guard(lock_);
        interval = usable_interval(mf_type_interval(type_));
    }
    FrameClock clock;
    auto due = static_cast<std::int64_t>(performance_clock_now());
    for (;;) {
        if (clock.wait_until(static_cast<std::uint64_t>(due), stop_event_.get(), nullptr) == WaitEnd::Stop) {
            return;
        }
        deliver_one();
        due += interval;
        // Ticks more than half an interval past (a thread held up) are
        // skipped on the grid, not answered late in a burst.
        const auto now = static_cast<std::int64_t>(performance_clock_now());
        if (now - due > interval / 2) {
            due += (now - due + interval / 2) / interval * interval;
        }
    }
}

void ZavMediaStream::deliver_one() {
    ComPtr<IUnknown> token;
    ComPtr<IMFMediaEventQueue> events;
    MfVideoType type;
    {
        SrwExclusiveGuard guard(lock_);
        if (!started_ || stream_state_ != ZavStreamState_Running || requests_.empty() || !events_) {
            return;
        }
        token = std::move(requests_.front());
        requests_.pop_front();
        events = events_;
        type = type_;
    }
    ComPtr<IMFSample> sample;
    if (FAILED(traced("a camera sample", make_sample(type, token.Get(), &sample)))) {
        SrwExclusiveGuard guard(lock_);
        if (started_) requests_.push_front(std::move(token));  // answered at a later tick
        return;
    }
    events->QueueEventParamUnk(MEMediaSample, GUID_NULL, S_OK, sample.Get());
}

HRESULT ZavMediaStream::make_sample(const MfVideoType& type, IUnknown* token, IMFSample** out) {
    // The frame's time is when it was taken, on the system's performance
    // clock as the camera pipeline keeps time; always after the last one.
    const std::int64_t time = std::max<std::int64_t>(mf_system_time(), last_time_ + 1);
    ComPtr<IMFMediaBuffer> buffer;
    HRESULT hr = mf_create_2d_media_buffer(static_cast<DWORD>(type.width), static_cast<DWORD>(type.height),
                                           mf_buffer_fourcc(type.format), FALSE, &buffer);
    if (FAILED(hr)) return hr;
    ComPtr<IMF2DBuffer> surface;
    if (FAILED(hr = buffer.As(&surface))) return hr;
    BYTE* first_row = nullptr;
    LONG pitch = 0;
    if (FAILED(hr = surface->Lock2D(&first_row, &pitch))) return hr;
    const FeedOutput output = output_of(type, pitch);
    const std::size_t size = feed_output_size(output);
    if (pitch <= 0 || size == 0) {
        surface->Unlock2D();
        return E_UNEXPECTED;  // a bottom-up or unknown layout: not what was asked for
    }
    frame_feed_fill(feed_, output, first_row, size);
    surface->Unlock2D();
    DWORD length = 0;
    if (FAILED(hr = surface->GetContiguousLength(&length)) || FAILED(hr = buffer->SetCurrentLength(length))) {
        return hr;
    }
    ComPtr<IMFSample> sample;
    if (FAILED(hr = mf_create_sample(&sample)) || FAILED(hr = sample->AddBuffer(buffer.Get())) ||
        FAILED(hr = sample->SetSampleTime(time)) ||
        FAILED(hr = sample->SetSampleDuration(usable_interval(mf_type_interval(type))))) {
        return hr;
    }
    if (token != nullptr && FAILED(hr = sample->SetUnknown(MFSampleExtension_Token, token))) {
        return hr;
    }
    last_time_ = time;
    *out = sample.Detach();
    return S_OK;
}

STDMETHODIMP ZavMediaStream::GetEvent(DWORD flags, IMFMediaEvent** event) {
    ComPtr<IMFMediaEventQueue> events;
    {
        SrwExclusiveGuard guard(lock_);
        if (shut_down_) return MF_E_SHUTDOWN;
        events = events_;
    }
    return events->GetEvent(flags, event);  // may block: outside the lock
}

// Both also while Shutdown hands out its last ticks; the queue answers
// MF_E_SHUTDOWN itself once it is shut.
STDMETHODIMP ZavMediaStream::BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) {
    SrwExclusiveGuard guard(lock_);
    return events_ ? events_->BeginGetEvent(callback, state) : MF_E_SHUTDOWN;
}

STDMETHODIMP ZavMediaStream::EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) {
    HRESULT hr = MF_E_SHUTDOWN;
    {
        SrwExclusiveGuard guard(lock_);
        if (events_) hr = events_->EndGetEvent(result, event);
    }
    MediaEventType type = MEUnknown;
    if (SUCCEEDED(hr) && event != nullptr && *event != nullptr && SUCCEEDED((*event)->GetType(&type)) &&
        type == MEStreamTick && ticks_left_.fetch_sub(1) == 1) {
        SetEvent(ticks_taken_.get());
    }
    return hr;
}

STDMETHODIMP ZavMediaStream::QueueEvent(MediaEventType type, REFGUID extended, HRESULT status,
                                        const PROPVARIANT* value) {
    SrwExclusiveGuard guard(lock_);
    if (shut_down_) return MF_E_SHUTDOWN;
    return events_->QueueEventParamVar(type, extended, status, value);
}

STDMETHODIMP ZavMediaStream::GetMediaSource(IMFMediaSource** source) {
    if (source == nullptr) return E_POINTER;
    *source = nullptr;
    SrwExclusiveGuard guard(lock_);
    if (shut_down_) return MF_E_SHUTDOWN;
    return source_.CopyTo(source);
}

STDMETHODIMP ZavMediaStream::GetStreamDescriptor(IMFStreamDescriptor** descriptor) {
    if (descriptor == nullptr) return E_POINTER;
    *descriptor = nullptr;
    // Also after Shutdown: a reader that takes the last events (the ticks
    // that answer its requests) tells streams apart by their descriptors.
    SrwExclusiveGuard guard(lock_);
    return descriptor_ ? descriptor_.CopyTo(descriptor) : MF_E_SHUTDOWN;
}

STDMETHODIMP ZavMediaStream::RequestSample(IUnknown* token) {
    SrwExclusiveGuard guard(lock_);
    if (shut_down_) return MF_E_SHUTDOWN;
    if (!started_ || stream_state_ != ZavStreamState_Running) return MF_E_MEDIA_SOURCE_WRONGSTATE;
    if (requests_.size() >= max_waiting_requests) return MF_E_SAMPLEALLOCATOR_EMPTY;
    requests_.emplace_back(token);
    return S_OK;
}

STDMETHODIMP ZavMediaStream::SetStreamState(int state) {
    SrwExclusiveGuard guard(lock_);
    if (shut_down_) return MF_E_SHUTDOWN;
    switch (state) {
    case ZavStreamState_Running:
        if (!started_) return MF_E_INVALID_STATE_TRANSITION;  // the source starts it
        stream_state_ = state;
        return S_OK;
    case ZavStreamState_Stopped:
        stream_state_ = state;
        requests_.clear();
        return S_OK;
    default: return MF_E_INVALID_STATE_TRANSITION;  // a camera does not pause
    }
}

STDMETHODIMP ZavMediaStream::GetStreamState(int* state) {
    if (state == nullptr) return E_POINTER;
    SrwExclusiveGuard guard(lock_);
    if (shut_down_) return MF_E_SHUTDOWN;
    *state = started_ ? stream_state_ : ZavStreamState_Stopped;
    return S_OK;
}
