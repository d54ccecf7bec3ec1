// The filter's frame thread: paced rounds from the first Pause until the
// filter is destroyed, each filling one sample from the queue or with the
// placeholder. Everything here runs on the frame thread.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>

#include <wrl/client.h>

#include "common/win/com_util.h"
#include "common/win/com_scope.h"
#include "common/win/trace.h"
#include "frame_queue/fit_mapping.h"
#include "virtualcam/frame_clock.h"
#include "virtualcam/frame_pacing.h"
#include "virtualcam/placeholder_picture.h"
#include "virtualcam/produced_formats.h"
#include "virtualcam/virtualcam_filter.h"

namespace {

// A queue whose newest frame number stands still this long (or three of its
// own intervals, for slow writers) has a writer that died without closing
// it, or stopped for good.
constexpr std::int64_t frozen_source_after = 10'000'000;  // 1 s

// Ticks for which the last good frame is kept once a writer overtook a read.
constexpr int keep_last_good_while_overtaken = 300;

}  // namespace

DWORD WINAPI ZavVirtualCamFilter::frame_thread_entry(void* filter) {
    static_cast<ZavVirtualCamFilter*>(filter)->frame_thread_main();
    return 0;
}

void ZavVirtualCamFilter::frame_thread_main() {
    const HANDLE events[2] = {start_event_.get(), stop_event_.get()};
    const DWORD woken = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    if (woken == WAIT_FAILED) {
        trace_win32_failure("WaitForMultipleObjects of the frame thread", GetLastError());
    }
    if (woken != WAIT_OBJECT_0) {
        return;  // destroyed before the first Pause, or the wait failed
    }
    // Downstream filters run their Receive on this thread and may use COM
    // there (a client's own apartments are none of this thread's business).
    const ComScope com(ComScope::Apartment::MultiThreaded);
    FrameClock clock;

    // The pace's origin is taken once: later Stop, Pause and Run only switch
    // `active_` and restart the stamps, and the rounds keep their pace.
    FramePacer pacer{};

    const DShow::VideoFormat pin = Pin().CurrentVideoFormat();
    input_width_ = output_width_ = pin.width;
    input_height_ = output_height_ = pin.height;
    frame_interval_ = usable_interval(pin.interval);

    placeholder_source_ = placeholder_picture();
    placeholder_width_ = placeholder_picture_width;
    placeholder_height_ = placeholder_picture_height;

    frame_scaler_init(queue_scaler_, ScalerTargetFormat::NV12, input_width_, input_height_, input_width_,
                      input_height_);
    frame_scaler_init(placeholder_scaler_, ScalerTargetFormat::NV12, input_width_, input_height_, placeholder_width_,
                      placeholder_height_);
    rebuild_placeholder_frame();
    pacer = frame_pacer_start(static_cast<std::int64_t>(performance_clock_now()), frame_interval_);

    // The queue handle whose frames are counted, and its newest frame as
    // last seen and as last delivered.
    const FrameQueue* watched = nullptr;
    std::uint32_t seen = 0;
    std::uint32_t delivered = 0;
    bool woke_on_publication = false;
    bool waited = true;
    for (;;) {
        FrameQueue* queue = delivering() ? queue_.get() : nullptr;
        if (queue != watched) {
            // Another writer, or none: its newest frame is new to this thread.
            watched = queue;
            seen = delivered = 0;
        }
        const std::uint32_t sequence = frame_queue_published_sequence(queue);
        void* const publication = frame_queue_publication_event(queue, sequence);
        PacingInput input;
        input.fed = publication != nullptr;
        input.pending = sequence != delivered;
        input.newly_seen = sequence != seen;
        input.woke_on_publication = woke_on_publication;
        seen = sequence;
        woke_on_publication = false;
        pacer.interval = frame_interval_;
        const std::int64_t now = static_cast<std::int64_t>(performance_clock_now());
        const PacingStep step = frame_pacer_step(pacer, now, input);
        if (!step.deliver) {
            const WaitEnd end = clock.wait_until(static_cast<std::uint64_t>(step.wait_until), stop_event_.get(),
                                                 step.watch_publication ? publication : nullptr);
            if (end == WaitEnd::Stop) {
                return;
            }
            woke_on_publication = end == WaitEnd::Publication;
            waited = true;
            continue;
        }
        // A round that delivers without having waited since the last (a late
        // round) has not looked at the stop event. Asked here and not every
        // round: it is a wine server round trip under Wine.
        if (!waited && WaitForSingleObject(stop_event_.get(), 0) != WAIT_TIMEOUT) {
            return;
        }
        waited = false;
        if (delivering()) {
            // The frame is taken at its tick: the due time of a timer tick,
            // or when a writer's frame that came in time was first seen. A
            // thread that woke late (a loaded machine) must not move it.
            const std::int64_t tick =
                input.fed && input.pending && !step.held ? std::min(now, pacer.arrival) : std::min(now, pacer.due);
            bool new_stream = false;
            const std::int64_t stream_time = stream_time_at(tick, &new_stream);
            if (new_stream) {
                stamps_ = {};
            }
            produce_frame(stream_time);
        }
        frame_pacer_delivered(pacer, now, input, step);
        const std::int64_t skipped = frame_pacer_skip_past(pacer, static_cast<std::int64_t>(performance_clock_now()));
        if (delivering()) {
            Pin().CountDroppedFrames(skipped);
        }
        if (queue_.get() == watched) {
            delivered = sequence;
        } else if (delivering()) {
            // The tick opened (or replaced) the handle and read its newest frame.
            watched = queue_.get();
            seen = delivered = frame_queue_published_sequence(queue_.get());
        }
    }
}

std::int64_t ZavVirtualCamFilter::stream_time_at(std::int64_t at, bool* new_stream) {
    std::optional<StreamStart> start;
    {
        SrwExclusiveGuard guard(stream_lock_);
        start.swap(stream_start_);
    }
    const std::int64_t now = static_cast<std::int64_t>(performance_clock_now());
    *new_stream = start.has_value();
    if (start) {
        run_start_ = start->start_time;
        run_started_at_ = now;
    }
    // Renderers present a sample at its stream time: the graph's clock
    // minus Run's start time. A graph without a clock has nobody to wait for
    // a stamp; its stream time counts from Run on the performance clock.
    // Both clocks run at the same pace, so `at` is as far behind the one as
    // behind the other.
    const Microsoft::WRL::ComPtr<IReferenceClock> clock = ReferenceClock();
    REFERENCE_TIME clock_now = 0;
    if (run_start_ && clock && SUCCEEDED(clock->GetTime(&clock_now))) {
        return clock_now - *run_start_ - (now - at);
    }
    return at - run_started_at_;
}

bool ZavVirtualCamFilter::produce_frame(std::int64_t stream_time) {
    // The connection's format is fixed while it lasts: every frame is fitted
    // to it. A sample comes with it (and with any wider surface the
    // downstream asked for).
    DShow::SampleBuffer sample;
    if (!Pin().AcquireSampleBuffer(&sample)) {
        // Running and connected, a round without a sample is a frame lost.
        Microsoft::WRL::ComPtr<IPin> peer;
        if (Pin().AsIPin()->ConnectedTo(&peer) == S_OK) {
            Pin().CountDroppedFrames(1);
        }
        return false;
    }
    FrameQueueInfo info;
    const bool live = source_is_live(info);
    configure_outputs(live, info.width, info.height, info.format, sample);
    fill_sample(sample, live, info);
    const std::int64_t start = tick_stamp(stamps_, stream_time, frame_interval_);
    Pin().DeliverSample(start, start + frame_interval_);
    return true;
}

bool ZavVirtualCamFilter::source_is_live(FrameQueueInfo& info) {
    if (!queue_) {
        queue_.reset(frame_queue_open(instance_));
        fit_pending_ = true;
    }
    const FrameQueueState state = frame_queue_state(queue_.get());
    if (state != FrameQueueState::Ready) {
        // Only a Ready block is kept. A Stopped one, or one whose writer died
        // while Starting (before its camera's first frame), would otherwise
        // be held by every app watching, and no forwarder could create the
        // queue again until they all closed the camera. The next ticks open
        // again and find the block turned Ready, a new one, or none.
        queue_.reset();
        return false;
    }
    take_up_fit();
    // The header is read every tick: it is a few words of shared memory, and
    // a writer may fix a header it had broken.
    info = frame_queue_info(queue_.get());
    const std::uint64_t now = performance_clock_now();
    if (!sequence_seen_ || info.sequence != seen_sequence_) {
        sequence_seen_ = true;
        seen_sequence_ = info.sequence;
        sequence_seen_at_ = now;
    } else if (now - sequence_seen_at_ >
               static_cast<std::uint64_t>(std::max(frozen_source_after, 3 * usable_interval(info.interval)))) {
        // A writer that died without closing (or stopped writing for good):
        // the placeholder, and the block is let go at once, each time it is
        // opened, so that it goes when its writer's handle has gone.
        queue_.reset();
        return false;
    }
    return info.valid;
}

void ZavVirtualCamFilter::configure_outputs(bool live, std::int32_t width, std::int32_t height, FrameQueueFormat format,
                                            const DShow::SampleBuffer& sample) {
    const DShow::VideoFormat& pin = sample.format;
    if (!live) {
        // Not read from the queue now: the placeholder at the pin's size.
        width = pin.width;
        height = pin.height;
    }
    // Ticks follow the client's rate: a client at 60 frames per second from
    // a forwarder at 30 gets each frame twice, one at 15 every second frame.
    const std::int64_t interval = usable_interval(pin.interval);
    bool output_changed = false;
    if (width != input_width_ || height != input_height_ || interval != frame_interval_ || format != input_format_ ||
        pin.width != output_width_ || pin.height != output_height_) {
        frame_scaler_init(queue_scaler_, queue_scaler_.target_format, pin.width, pin.height, width, height);
        output_changed = pin.width != output_width_ || pin.height != output_height_;
        frame_interval_ = interval;
        input_width_ = width;
        input_height_ = height;
        input_format_ = format;
        output_width_ = pin.width;
        output_height_ = pin.height;
    }
    if (pin.format != output_format_) {
        const ScalerTargetFormat target = scaler_target_for(pin.format);
        placeholder_scaler_.target_format = target;
        queue_scaler_.target_format = target;
        output_format_ = pin.format;
        output_changed = true;
    }
    if (sample.stride != output_stride_) {
        // A renderer's wider surface: the same picture, rows further apart.
        placeholder_scaler_.target_stride = sample.stride;
        queue_scaler_.target_stride = sample.stride;
        output_stride_ = sample.stride;
        output_changed = true;
    }
    if (output_changed) {
        rebuild_placeholder_frame();
    }
}

void ZavVirtualCamFilter::fill_sample(const DShow::SampleBuffer& sample, bool live, const FrameQueueInfo& info) {
    const std::int64_t size = output_frame_size();
    if (sample.data == nullptr) {
        return;
    }
    if (size <= 0 || static_cast<std::uint64_t>(size) > sample.capacity) {
        // Only a format the scalers cannot write gets here (the pin refuses
        // them): grey, never a byte past the buffer.
        std::memset(sample.data, 127, std::min(sample.size, sample.capacity));
        return;
    }
    if (live) {
        read_source_frame(sample.data, static_cast<std::size_t>(size), info);
    } else {
        draw_placeholder(sample.data, static_cast<std::size_t>(size));
    }
}

void ZavVirtualCamFilter::read_source_frame(std::uint8_t* buffer, std::size_t size, const FrameQueueInfo& info) {
    FrameQueueReadFailure failure = FrameQueueReadFailure::None;
    if (read_queue_frame(buffer, size, info.width, info.height, &failure)) {
        keep_last_good(buffer, size);
        return;
    }
    if (failure == FrameQueueReadFailure::Overtaken) {
        // The read already tried twice; more would cut the client's rate.
        show_last_good(buffer, size);
        return;
    }
    // The tenth read of one frame, or a block no longer fit to read: read
    // again through a new handle in this tick, which repeats the newest
    // frame of a writer that paused (the failed handle had counted its
    // repeats) and follows a writer that started anew. The failed handle is
    // closed before the new one opens, so a dead block can go.
    queue_.reset();
    queue_.reset(frame_queue_open(instance_));
    fit_pending_ = true;
    if (queue_ && frame_queue_state(queue_.get()) == FrameQueueState::Ready) {
        take_up_fit();
        const FrameQueueInfo again = frame_queue_info(queue_.get());
        if (again.valid && read_queue_frame(buffer, size, again.width, again.height, &failure)) {
            keep_last_good(buffer, size);
            return;
        }
    }
    // The next tick opens again and follows the state it finds.
    queue_.reset();
    draw_placeholder(buffer, size);
}

void ZavVirtualCamFilter::take_up_fit() {
    // Read once per handle, when it is first seen Ready: a forwarder makes
    // its fit block before its first frame, and a new forwarder means a new
    // block and a new handle, so apps already streaming follow its choice
    // without reconnecting. No block, or one that is not ours, stretches.
    if (fit_pending_) {
        queue_scaler_.fit = read_fit_mapping(instance_);
        fit_pending_ = false;
    }
}

bool ZavVirtualCamFilter::read_queue_frame(std::uint8_t* buffer, std::size_t size, std::int32_t width,
                                           std::int32_t height, FrameQueueReadFailure* failure) {
    // The read converts straight from the slot with the scaler's source
    // size, so that size must be the one of the block this handle maps; a
    // handle replaced since the header was last read may map another.
    if (queue_scaler_.source_width != width || queue_scaler_.source_height != height) {
        frame_scaler_init(queue_scaler_, queue_scaler_.target_format, output_width_, output_height_, width, height);
        input_width_ = width;
        input_height_ = height;
    }
    std::int64_t timestamp = 0;
    return frame_queue_read(queue_.get(), queue_scaler_, buffer, size, &timestamp, failure);
}

void ZavVirtualCamFilter::keep_last_good(const std::uint8_t* frame, std::size_t size) {
    if (keep_last_good_ticks_ == 0) {
        return;  // no copy per frame unless a writer has been overtaking
    }
    --keep_last_good_ticks_;
    if (last_good_size_ != size) {
        last_good_.reset(new (std::nothrow) std::uint8_t[size]);
        last_good_size_ = last_good_ ? size : 0;
    }
    if (last_good_) {
        std::memcpy(last_good_.get(), frame, size);
    }
}

void ZavVirtualCamFilter::show_last_good(std::uint8_t* buffer, std::size_t size) {
    keep_last_good_ticks_ = keep_last_good_while_overtaken;
    if (last_good_ && last_good_size_ == size) {
        std::memcpy(buffer, last_good_.get(), size);
    } else {
        draw_placeholder(buffer, size);  // the first overtaken tick has no copy yet
    }
}

void ZavVirtualCamFilter::draw_placeholder(std::uint8_t* buffer, std::size_t size) const {
    if (placeholder_frame_) {
        std::memcpy(buffer, placeholder_frame_.get(), size);
    } else {
        std::memset(buffer, 127, size);
    }
}

void ZavVirtualCamFilter::rebuild_placeholder_frame() {
    if (placeholder_source_ == nullptr) {
        return;  // the frame thread has not entered its loop
    }
    placeholder_frame_.reset();
    const std::int64_t size = output_frame_size();
    if (size <= 0) {
        return;
    }
    placeholder_frame_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]);
    if (!placeholder_frame_) {
        return;  // placeholder ticks then set the bytes to 127 themselves
    }
    // The scaler leaves its destination untouched when its own buffer cannot
    // be had; start from grey so the frame is never uninitialised memory.
    std::memset(placeholder_frame_.get(), 127, static_cast<std::size_t>(size));
    frame_scaler_init(placeholder_scaler_, placeholder_scaler_.target_format, output_width_, output_height_,
                      placeholder_width_, placeholder_height_);
    frame_scaler_scale(placeholder_scaler_, placeholder_frame_.get(), placeholder_source_);
}

std::int64_t ZavVirtualCamFilter::output_frame_size() const {
    if (!is_produced_format(output_format_)) {
        return 0;
    }
    FrameScaler output{};
    output.target_format = scaler_target_for(output_format_);
    output.target_width = output_width_;
    output.target_height = output_height_;
    output.target_stride = output_stride_;
    return static_cast<std::int64_t>(frame_scaler_target_size(output));
}
