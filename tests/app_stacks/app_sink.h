// The sink filter an app builds behind a camera, with the habits of the app
// it stands for (which types it takes, how it answers QueryAccept, whether it
// has an allocator, whether it follows a type a sample brings), and a record
// of every sample it was handed, for the tests to hold the camera to what
// such an app needs. Windows only.
#pragma once

#include <dshow.h>
#include <wrl/client.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dshow/com_object.h"
#include "dshow/filter_base.h"
#include "dshow/media_type.h"

namespace app_stacks {

enum class QueryAcceptAnswer {
    AlwaysFalse,  // a type change is never welcome
    Inverted,     // S_FALSE for the types it takes, S_OK for the others
};

struct SinkHabits {
    std::wstring name;
    // The subtypes its type check takes, FORMAT_VideoInfo only, with the
    // FOURCC (BI_RGB for RGB) in biCompression.
    std::vector<PixelFormat> takes;
    // What its EnumMediaTypes offers, at the size it was told to expect.
    std::vector<PixelFormat> offers;
    QueryAcceptAnswer query_accept = QueryAcceptAnswer::AlwaysFalse;
    // GetAllocator makes a memory allocator, else VFW_E_NO_ALLOCATOR.
    bool own_allocator = false;
    // A type a sample brings becomes the format of the bytes from then on;
    // else the bytes are read in the connection's format whatever comes.
    bool follows_sample_types = false;
    // NewSegment and QueryId are never expected (the app's pin asserts).
    bool forbids_segment_and_id = false;
    // A sample shorter than one frame is answered S_FALSE (which tells a
    // source to stop sending), else dropped quietly.
    bool refuses_short_samples = false;
};

// What the sink saw of one sample. Bytes are kept for the newest only.
struct SeenSample {
    long length = 0;
    DShow::VideoFormat format;  // what the app reads the bytes as
    bool brought_type = false;
    DShow::VideoFormat brought;   // when brought_type (unparsable: Unknown, 0x0)
    bool short_of_frame = false;  // fewer bytes than one frame of `format`: dropped by the app
    bool placeholder = false;     // every pixel the idle camera's grey
    bool has_times = false;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool has_stream_time = false;
    REFERENCE_TIME stream_time = 0;  // the graph clock's stream time on arrival
    FILTER_STATE sink_state = State_Stopped;
};

class SampleRecord {
public:
    void add(SeenSample sample, const std::uint8_t* data, std::size_t length);
    std::size_t count();
    // True once `count` samples in all have arrived within `timeout`.
    bool wait_for(std::size_t count, std::chrono::milliseconds timeout);
    // True once a sample that is not the placeholder has arrived after
    // `after` samples, within `timeout`.
    bool wait_for_picture(std::size_t after, std::chrono::milliseconds timeout);
    std::vector<SeenSample> samples();
    std::vector<std::uint8_t> newest_bytes();
    void clear();

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<SeenSample> samples_;
    std::vector<std::uint8_t> newest_;
};

// Every pixel the grey an idle camera shows: 127 in each YUV byte, in RGB
// the colour of Y = U = V = 127; a pixel of RGB32 has an unused fourth byte.
bool is_placeholder(const DShow::VideoFormat& format, const std::uint8_t* data, std::size_t length);

class AppSink final : public DShow::ComObject<DShow::FilterBase> {
public:
    static Microsoft::WRL::ComPtr<AppSink> Create(SinkHabits habits);

    IPin* InputPin();
    // The size and rate the app asked the camera for: what EnumMediaTypes
    // offers. Only while disconnected.
    void ExpectFormat(const DShow::VideoFormat& format);
    // The connection's format; false while not connected.
    bool ConnectedFormat(DShow::VideoFormat* format);
    // Calls an app's pin would have died on (NewSegment, QueryId).
    int ForbiddenCalls() const { return forbidden_calls_; }

    SampleRecord record;

    // The start time of the stream, for the stream time of each arrival.
    STDMETHODIMP Run(REFERENCE_TIME start) override;

private:
    class Pin;
    friend class Pin;

    explicit AppSink(SinkHabits habits);
    ~AppSink() override;
    std::size_t PinCount() override;
    DShow::PinBase* PinAt(std::size_t index) override;

    bool takes(const AM_MEDIA_TYPE& type, DShow::VideoFormat* format) const;
    std::vector<DShow::MediaType> offered_types() const;
    HRESULT receive(IMediaSample* sample);

    const SinkHabits habits_;
    std::unique_ptr<Pin> pin_;
    std::atomic<int> forbidden_calls_{0};
    std::atomic<REFERENCE_TIME> run_start_{0};

    // Guards the expected and current formats; never held while calling out.
    mutable std::mutex format_lock_;
    DShow::VideoFormat expected_;
    DShow::VideoFormat current_;  // the connection's, or the last one a sample brought
    bool connected_ = false;
};

}  // namespace app_stacks
