// A small renderer for the tests: one input pin with IMemInputPin that
// takes the video types it is told to, records every sample it is handed
// (also those it refuses because it is stopped or flushing) and lets a test
// wait for them. Windows only.
#pragma once

#include <dshow.h>
#include <wrl/client.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "dshow/com_object.h"
#include "dshow/filter_base.h"
#include "dshow/media_type.h"
#include "dshow/pin_base.h"

namespace test_sink {

struct SinkOptions {
    // Offer an allocator of our own from GetAllocator (else VFW_E_NO_ALLOCATOR).
    bool offer_allocator = false;
    // Answer GetAllocatorRequirements with these (else E_NOTIMPL).
    bool has_requirements = false;
    ALLOCATOR_PROPERTIES requirements{};
    // Which formats ReceiveConnection and QueryAccept take (all video if empty).
    std::function<bool(const DShow::VideoFormat&)> accepts;
    // Samples whose bytes are kept, counted from the first.
    std::size_t keep_bytes_of = 64;
    // Keep a reference to every accepted sample until ReleaseHeldSamples, as
    // a renderer that queues them: the source then runs out of free ones.
    bool hold_samples = false;
    // With offer_allocator: the allocator puts this type on the buffer it
    // hands out as number `surface_from` (from 0), as a renderer asks for a
    // wider surface; none when the type has no format block.
    DShow::MediaType surface_type;
    std::size_t surface_from = 0;
};

struct ReceivedSample {
    bool accepted = false;  // false: the sink was stopped or flushing
    bool has_time = false;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool has_media_time = false;
    LONGLONG media_start = 0;
    LONGLONG media_stop = 0;
    long length = 0;
    long size = 0;
    bool sync_point = false;
    bool discontinuity = false;
    bool preroll = false;
    bool has_media_type = false;
    DShow::VideoFormat media_type_format;  // when has_media_type
    std::vector<std::uint8_t> bytes;       // for the first keep_bytes_of samples
};

// On the kit's filter base, as every filter of ours.
class TestSink final : public DShow::ComObject<DShow::FilterBase> {
public:
    // With one reference, owned by the ComPtr.
    static Microsoft::WRL::ComPtr<TestSink> Create(const SinkOptions& options = {});

    IPin* InputPin();
    // The allocator NotifyAllocator gave (null before).
    Microsoft::WRL::ComPtr<IMemAllocator> NotifiedAllocator();
    // The connection's format; false when not connected.
    bool ConnectionFormat(DShow::VideoFormat* format);
    std::vector<ReceivedSample> Samples();
    std::size_t SampleCount();
    // True once `count` samples have arrived (accepted or not) within `timeout`.
    bool WaitForSamples(std::size_t count, std::chrono::milliseconds timeout);
    int FlushCount();
    void ReleaseHeldSamples();

private:
    class Pin;
    friend class Pin;

    explicit TestSink(const SinkOptions& options);
    ~TestSink() override;
    std::size_t PinCount() override;
    DShow::PinBase* PinAt(std::size_t index) override;
    bool accepts(const AM_MEDIA_TYPE& type) const;
    HRESULT receive(IMediaSample* sample);

    SinkOptions options_;
    std::unique_ptr<Pin> pin_;
    std::atomic<bool> flushing_{false};
    std::atomic<int> flushes_{0};

    // Guards samples_; taken before the pin's lock, never inside it.
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<ReceivedSample> samples_;
    std::vector<Microsoft::WRL::ComPtr<IMediaSample>> held_;
};

// A client that connects a source's `output` pin to `sink` itself (no
// graph), runs both, and lets go of the source without stopping it. The
// sink must hold its samples (hold_samples): once it holds them all, the
// source's streaming thread waits for a free one. The sink then drops its
// side of the connection (it may while running) with the allocator kept
// alive for the held samples, and the client's last reference, `source`,
// is released on a thread of its own. True when that Release returned
// within `timeout`, with the count it returned in `*count`; false leaves
// the thread behind, inside the source's module, which must then stay loaded.
bool release_running_source(Microsoft::WRL::ComPtr<IBaseFilter> source, Microsoft::WRL::ComPtr<IPin> output,
                            TestSink& sink, std::chrono::milliseconds timeout, ULONG* count);

}  // namespace test_sink
