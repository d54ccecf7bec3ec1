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

// One size at any rate of the range: the camera paces at the rate a client
// asks. Its own type is at 30 frames per second.
DShow::VideoFormatRange any_rate_entry(PixelFormat format, std::int32_t width, std::int32_t height) {
    return {{format, width, height, default_frame_interval},
            {width, height, width, height, 0, 0, range_min_interval, range_max_interval, format}};
}

}  // namespace

ZavVirtualCamFilter::ZavVirtualCamFilter(std::int32_t instance)
    : DShow::OutputFilter(instance_clsid(instance), own_name(instance),
                          any_rate_entry(default_output_format, default_output_width, default_output_height)),
      instance_(instance),
      app_watch_(begin_app_watch(instance)),
      input_width_(default_output_width),
      input_height_(default_output_height),
      frame_interval_(default_frame_interval),
      output_width_(default_output_width),
      output_height_(default_output_height),
      output_format_(default_output_format) {
    offer_formats();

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

void ZavVirtualCamFilter::offer_formats() {
    // The same list on every object, whatever a forwarder does: clients keep
    // positions in it from one object to the next. The base offered the
    // default format first.
    const auto offer = [this](PixelFormat format, std::int32_t width, std::int32_t height) {
        Pin().OfferVideoFormatRange(any_rate_entry(format, width, height));
    };
    for (const PixelFormat format : offered_format_order) {
        if (format != default_output_format) {
            offer(format, default_output_width, default_output_height);
        }
    }
    for (const OutputSize& size : common_output_sizes) {
        for (const PixelFormat format : offered_format_order) {
            offer(format, size.width, size.height);
        }
    }
    for (const PixelFormat format : offered_format_order) {
        const DShow::FormatCaps sizes_and_rates{range_min_width,    range_min_height,   range_max_width,
                                                range_max_height,   range_size_step,    range_size_step,
                                                range_min_interval, range_max_interval, format};
        Pin().OfferVideoFormatRange(
            {{format, default_output_width, default_output_height, default_frame_interval}, sizes_and_rates});
    }
}

DShow::VideoFormat ZavVirtualCamFilter::PreferredFormat() {
    const DShow::VideoFormat fallback{default_output_format, default_output_width, default_output_height,
                                      default_frame_interval};
    const QueueHandle queue(frame_queue_open(instance_));
    if (!queue || frame_queue_state(queue.get()) != FrameQueueState::Ready) {
        return fallback;
    }
    const FrameQueueInfo info = frame_queue_info(queue.get());
    // A header no forwarder would write must not size the pin (a size beyond
    // its slots once made 1.6 GB samples the placeholder copy overran).
    if (!info.valid || info.format != FrameQueueFormat::NV12 || !usable_frame_size(info.width, info.height)) {
        return fallback;
    }
    return {default_output_format, info.width, info.height, usable_interval(info.interval)};
}

STDMETHODIMP ZavVirtualCamFilter::Pause() {
    const HRESULT hr = OutputFilter::Pause();
    if (FAILED(hr)) {
        return hr;
    }
    // Paused, a live source has nothing to deliver; a tick under way may
    // still fill a sample, which the pin then keeps from the client.
    active_.exchange(0);
    SetEvent(start_event_.get());
    return S_OK;
}

STDMETHODIMP ZavVirtualCamFilter::Run(REFERENCE_TIME start) {
    const HRESULT hr = OutputFilter::Run(start);
    if (FAILED(hr)) {
        return hr;
    }
    {
        // Samples are stamped in stream time from here on: the graph's
        // clock minus this start.
        SrwExclusiveGuard guard(stream_lock_);
        stream_start_ = StreamStart{start};
    }
    active_.exchange(1);
    SetEvent(start_event_.get());
    return hr;
}

STDMETHODIMP ZavVirtualCamFilter::Stop() {
    // A tick already under way completes; the pin delivers nothing once
    // the filter is stopped.
    active_.exchange(0);
    return OutputFilter::Stop();
}

HRESULT ZavVirtualCamFilter::CheckSetFormat(const DShow::VideoFormat& requested) {
    return usable_output_format(requested.format, requested.width, requested.height) ? S_OK : VFW_E_INVALIDMEDIATYPE;
}

HRESULT ZavVirtualCamFilter::CheckConnect(const DShow::VideoFormat& format) {
    return usable_output_format(format.format, format.width, format.height) ? S_OK : VFW_E_INVALIDMEDIATYPE;
}
