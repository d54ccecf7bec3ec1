// The one video stream of a camera source. The camera pipeline asks for
// samples with RequestSample; the stream's frame thread answers one request
// per tick of the chosen type's rate, on its own clock, with the newest
// forwarded frame or the placeholder, stamped with the system time
// (MFGetSystemTime) and carrying the request's token. Windows only.
#pragma once

#include <windows.h>
#include <mfidl.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <deque>

#include "common/win/win_handles.h"
#include "mfcamera/mf_com.h"
#include "mfcamera/mf_frame_feed.h"
#include "mfcamera/mf_offered_types.h"

class ZavMediaStream final : public DShow::ComObject<ZavMediaStream2Interface, NoKsSets> {
public:
    // Null when out of memory or the event queue cannot be had.
    static Microsoft::WRL::ComPtr<ZavMediaStream> Create(IMFMediaSource* source, IMFStreamDescriptor* descriptor,
                                                         std::int32_t instance);

    // From the source, under its lock: begin (or go on) delivering `type`;
    // announces MEStreamStarted with `start_time`.
    HRESULT start(const MfVideoType& type, std::int64_t start_time);
    // Ends delivery, drops the requests waiting; announces MEStreamStopped
    // when `announce`.
    HRESULT stop(bool announce);
    // The last call: no event and no sample after it.
    void shutdown();

    // IMFMediaEventGenerator
    STDMETHODIMP GetEvent(DWORD flags, IMFMediaEvent** event) override;
    STDMETHODIMP BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override;
    STDMETHODIMP EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override;
    STDMETHODIMP QueueEvent(MediaEventType type, REFGUID extended, HRESULT status, const PROPVARIANT* value) override;
    // IMFMediaStream
    STDMETHODIMP GetMediaSource(IMFMediaSource** source) override;
    STDMETHODIMP GetStreamDescriptor(IMFStreamDescriptor** descriptor) override;
    STDMETHODIMP RequestSample(IUnknown* token) override;
    // IMFMediaStream2
    STDMETHODIMP SetStreamState(int state) override;
    STDMETHODIMP GetStreamState(int* state) override;

private:
    ZavMediaStream(std::int32_t instance);
    ~ZavMediaStream() override;

    // The thread's run while the stream runs: started by start(), ended by
    // stop() and shutdown(), never from the thread itself.
    static DWORD WINAPI thread_entry(void* stream);
    void thread_main();
    void end_thread();
    // Answers the oldest request, if any, with a new sample.
    void deliver_one();
    HRESULT make_sample(const MfVideoType& type, IUnknown* token, IMFSample** out);

    const MfModuleToken token_;
    const std::int32_t instance_;
    SRWLOCK lock_ = SRWLOCK_INIT;
    // Under lock_:
    Microsoft::WRL::ComPtr<IMFMediaEventQueue> events_;
    Microsoft::WRL::ComPtr<IMFStreamDescriptor> descriptor_;
    Microsoft::WRL::ComPtr<IMFMediaSource> source_;  // until shutdown, which breaks the cycle
    bool shut_down_ = false;
    bool started_ = false;
    int stream_state_ = ZavStreamState_Stopped;
    MfVideoType type_{};
    std::deque<Microsoft::WRL::ComPtr<IUnknown>> requests_;
    // The thread and its stop event; only start, stop and shutdown touch them.
    UniqueHandle thread_;
    UniqueHandle stop_event_;
    // Shutdown's last ticks: how many are still to be taken, and set when none.
    std::atomic<LONG> ticks_left_{0};
    UniqueHandle ticks_taken_;
    // The frame thread's own:
    FrameFeed feed_;
    std::int64_t last_time_ = 0;
};
