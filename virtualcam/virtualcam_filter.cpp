#include "virtualcam/virtualcam_filter.h"

#include <string>
#include <utility>

#include "common/win/trace.h"
#include "dshow/com_object.h"
#include "virtualcam/instance_identity.h"
#include "virtualcam/produced_formats.h"

namespace {

std::wstring own_name(std::int32_t instance) {
    wchar_t name[64];
    return camera_friendly_name(instance, name);
}

}  // namespace

ZavVirtualCamFilter::ZavVirtualCamFilter(std::int32_t instance)
    : DShow::OutputFilter(instance_clsid(instance), own_name(instance),
                          {default_output_format, default_output_width, default_output_height, default_frame_interval}),
      instance_(instance),
      input_width_(default_output_width),
      input_height_(default_output_height),
      frame_interval_(default_frame_interval),
      output_width_(default_output_width),
      output_height_(default_output_height),
      output_format_(default_output_format) {
    Pin().OfferVideoFormat(PixelFormat::I420, default_output_width, default_output_height, default_frame_interval);
    Pin().OfferVideoFormat(PixelFormat::YUY2, default_output_width, default_output_height, default_frame_interval);
    probe_live_source();
    offer_common_formats();

    start_event_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    stop_event_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // Without both events the thread could neither be released nor ended:
    // Create reports the filter as not made instead.
    if (!start_event_ || !stop_event_) {
        trace_win32_failure("CreateEventW (virtual camera frame thread)", GetLastError());
        return;
    }
    frame_thread_.reset(CreateThread(nullptr, 0, frame_thread_entry, this, 0, nullptr));
    if (!frame_thread_) trace_win32_failure("CreateThread (virtual camera frame thread)", GetLastError());
}

ZavVirtualCamFilter::~ZavVirtualCamFilter() {
    // Runs on the thread of the last Release. The frame thread must be gone
    // before the queue handle, the placeholder and the events are released
    // (the members' own destructors, in reverse order, after this body).
    if (frame_thread_) {
        // A client that lets go of a running filter without stopping it
        // would leave a tick waiting for a free sample for good: stopping
        // decommits the allocator, which ends that wait (and does nothing
        // to a filter the graph has already stopped).
        Stop();
        SetEvent(stop_event_.get());
        WaitForSingleObject(frame_thread_.get(), INFINITE);
    }
}

Microsoft::WRL::ComPtr<ZavVirtualCamFilter> ZavVirtualCamFilter::Create(std::int32_t instance) {
    Microsoft::WRL::ComPtr<ZavVirtualCamFilter> made =
        DShow::make_com_object([&] { return new ZavVirtualCamFilter(instance); });
    if (made && !made->frame_thread_) made.Reset();
    return made;
}

void ZavVirtualCamFilter::probe_live_source() {
    const QueueHandle queue(frame_queue_open(instance_));
    if (!queue || frame_queue_state(queue.get()) != FrameQueueState::Ready) {
        return;
    }
    const FrameQueueInfo info = frame_queue_info(queue.get());
    // A header no forwarder would write must not size the pin (a size beyond
    // its slots once made 1.6 GB samples the placeholder copy overran).
    if (!info.valid || !usable_frame_size(info.width, info.height)) {
        return;
    }
    Pin().OfferVideoFormat(PixelFormat::NV12, info.width, info.height, info.interval);
    Pin().OfferVideoFormat(PixelFormat::I420, info.width, info.height, info.interval);
    Pin().OfferVideoFormat(PixelFormat::YUY2, info.width, info.height, info.interval);
    Pin().SetCurrentVideoFormat(PixelFormat::NV12, info.width, info.height, info.interval);
}

void ZavVirtualCamFilter::offer_common_formats() {
    for (const OutputSize& size : common_output_sizes) {
        for (const PixelFormat format : produced_formats) {
            Pin().OfferVideoFormat(format, size.width, size.height, default_frame_interval);
        }
    }
    for (const PixelFormat format : produced_formats) {
        const DShow::FormatCaps sizes_and_rates{range_min_width,    range_min_height,   range_max_width,
                                                range_max_height,   range_size_step,    range_size_step,
                                                range_min_interval, range_max_interval, format};
        Pin().OfferVideoFormatRange(
            {{format, default_output_width, default_output_height, default_frame_interval}, sizes_and_rates});
    }
}

STDMETHODIMP ZavVirtualCamFilter::Pause() {
    // Graphs call Pause, Run and Stop one at a time, so the state seen here
    // is the one Pause leaves.
    const bool new_stream = State() == State_Stopped;
    const HRESULT hr = OutputFilter::Pause();
    if (FAILED(hr)) {
        return hr;
    }
    // Client's thread, possibly while ticks run (Pause from Running): look
    // at the queue through a handle of our own and leave what was found for
    // the next tick to take over, instead of writing the thread's fields.
    PauseFindings findings;
    QueueHandle queue(frame_queue_open(instance_));
    if (queue && frame_queue_state(queue.get()) == FrameQueueState::Ready) {
        const FrameQueueInfo info = frame_queue_info(queue.get());
        if (info.valid && usable_frame_size(info.width, info.height)) {
            // The source's size and interval are offered to the client in its
            // own pixel format; a client that does not take format changes
            // keeps what it negotiated and gets the frames scaled to it.
            const DShow::VideoFormat current = Pin().CurrentVideoFormat();
            Pin().ProposeVideoFormat(
                DShow::VideoFormat{current.format, info.width, info.height, usable_interval(info.interval)});
            findings.queue = std::move(queue);
        }
    }
    const DShow::VideoFormat current = Pin().CurrentVideoFormat();
    findings.pin_width = current.width;
    findings.pin_height = current.height;
    {
        SrwExclusiveGuard guard(pause_lock_);
        pause_findings_ = std::move(findings);
        if (new_stream) {
            stream_start_ = StreamStart{};
            awaiting_run_.store(true);
        }
    }
    // The findings are published before the thread may tick.
    active_.exchange(1);
    SetEvent(start_event_.get());
    return S_OK;
}

STDMETHODIMP ZavVirtualCamFilter::Run(REFERENCE_TIME start) {
    {
        // Samples are stamped in stream time from here on: the graph's
        // clock minus this start.
        SrwExclusiveGuard guard(pause_lock_);
        stream_start_ = StreamStart{true, start};
    }
    awaiting_run_.store(false);
    active_.exchange(1);
    return OutputFilter::Run(start);
}

STDMETHODIMP ZavVirtualCamFilter::Stop() {
    // A tick already under way completes and may still deliver one sample.
    active_.exchange(0);
    return OutputFilter::Stop();
}

HRESULT ZavVirtualCamFilter::CheckSetFormat(const DShow::VideoFormat& requested) {
    return usable_output_format(requested.format, requested.width, requested.height) ? S_OK : VFW_E_INVALIDMEDIATYPE;
}

HRESULT ZavVirtualCamFilter::CheckConnect(const DShow::VideoFormat& format) {
    return usable_output_format(format.format, format.width, format.height) ? S_OK : VFW_E_INVALIDMEDIATYPE;
}
