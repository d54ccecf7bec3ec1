// The DirectShow source filter of one virtual camera instance. Every client
// that opens a virtual camera gets one; it delivers the newest frame of its
// instance's queue (or the grey placeholder) at the pin's format.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "dshow/output_filter.h"
#include "frame_queue/app_watchers.h"
#include "frame_queue/frame_queue.h"
#include "pixels/frame_scaler.h"
#include "virtualcam/frame_pacing.h"
#include "virtualcam/module_state.h"
#include "common/win/win_handles.h"

class ZavVirtualCamFilter final : public DShow::OutputFilter {
public:
    // A filter of instance 0 or 1; null when the filter, its events or its
    // frame thread cannot be had.
    static Microsoft::WRL::ComPtr<ZavVirtualCamFilter> Create(std::int32_t instance);

    // IMediaFilter; called on the client's threads.
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;

    // The pin must never take a format the scalers cannot write, or the
    // sample would follow one format while the frame is in another.
    HRESULT CheckSetFormat(const DShow::VideoFormat& requested) override;
    HRESULT CheckConnect(const DShow::VideoFormat& format) override;
    // A forwarder's own size and rate when one is live, so that a client
    // that asks for nothing gets its frames unscaled; else the default.
    DShow::VideoFormat PreferredFormat() override;

private:
    explicit ZavVirtualCamFilter(std::int32_t instance);
    ~ZavVirtualCamFilter() override;

    // A new stream of samples, begun by Run: stamped from the clock's time
    // minus Run's start time.
    struct StreamStart {
        REFERENCE_TIME start_time = 0;
    };

    void offer_formats();

    // Frame thread (frame_production.cpp).
    static DWORD WINAPI frame_thread_entry(void* filter);
    void frame_thread_main();
    // The stream time at `at` (performance clock, a moment ago), and
    // whether a new stream began since the last.
    std::int64_t stream_time_at(std::int64_t at, bool* new_stream);
    // One round: a sample filled and delivered, stamped by the stream time
    // of its tick. False when no sample could be had.
    bool produce_frame(std::int64_t stream_time);
    void configure_outputs(bool live, std::int32_t width, std::int32_t height, FrameQueueFormat format,
                           const DShow::SampleBuffer& sample);
    // Whether the instance's queue is a live source this tick; `info` is its
    // header then. May let go of the handle (a dead block must not be kept).
    bool source_is_live(FrameQueueInfo& info);
    void fill_sample(const DShow::SampleBuffer& sample, bool live, const FrameQueueInfo& info);
    void read_source_frame(std::uint8_t* buffer, std::size_t size, const FrameQueueInfo& info);
    bool read_queue_frame(std::uint8_t* buffer, std::size_t size, std::int32_t width, std::int32_t height,
                          FrameQueueReadFailure* failure);
    // The queue scaler follows the fit block of the forwarder whose queue
    // the handle maps, read once per handle.
    void take_up_fit();
    // A writer that overtakes the reader leaves a torn conversion: the last
    // good frame is shown instead, kept while overtaking goes on.
    void keep_last_good(const std::uint8_t* frame, std::size_t size);
    void show_last_good(std::uint8_t* buffer, std::size_t size);
    void draw_placeholder(std::uint8_t* buffer, std::size_t size) const;
    void rebuild_placeholder_frame();
    std::int64_t output_frame_size() const;

    // Declared first: the module count drops after every other member is gone.
    ModuleObjectToken module_token_;
    const std::int32_t instance_;
    // This process counted among the instance's apps while the filter lives.
    AppWatchHandle app_watch_;

    UniqueHandle start_event_;
    UniqueHandle stop_event_;
    // 1 while Running: a live source delivers nothing while paused (it
    // answers VFW_S_CANT_CUE), as a real camera.
    std::atomic<std::int32_t> active_{0};
    bool delivering() const { return active_.load() == 1; }

    SRWLOCK stream_lock_ = SRWLOCK_INIT;       // guards stream_start_ only
    std::optional<StreamStart> stream_start_;  // set by Run, taken by the frame thread

    // Frame thread only, after the thread has started.
    std::optional<REFERENCE_TIME> run_start_;  // the stream's Run start time
    std::int64_t run_started_at_ = 0;          // performance clock at that Run, for graphs without a clock
    StreamStamps stamps_;                      // this stream's
    QueueHandle queue_;
    bool fit_pending_ = true;  // queue_ is a handle whose forwarder's fit is not read yet
    // The newest frame number the queue showed and when it first showed it:
    // a block whose number stands still for frozen_source_after is dead.
    bool sequence_seen_ = false;
    std::uint32_t seen_sequence_ = 0;
    std::uint64_t sequence_seen_at_ = 0;
    std::unique_ptr<std::uint8_t[]> last_good_;
    std::size_t last_good_size_ = 0;
    int keep_last_good_ticks_ = 0;
    FrameQueueFormat input_format_ = FrameQueueFormat::NV12;
    std::int32_t placeholder_width_ = 0;
    std::int32_t placeholder_height_ = 0;
    FrameScaler placeholder_scaler_{};
    const std::uint8_t* placeholder_source_ = nullptr;  // shared, not owned
    std::unique_ptr<std::uint8_t[]> placeholder_frame_;
    std::int32_t input_width_;
    std::int32_t input_height_;
    std::int64_t frame_interval_;
    std::int32_t output_width_;
    std::int32_t output_height_;
    PixelFormat output_format_;
    std::int32_t output_stride_ = 0;
    FrameScaler queue_scaler_{};

    // Joined in the destructor before any member above goes away.
    UniqueHandle frame_thread_;
};
