// A reusable DirectShow sink: a filter with one input pin that hands every
// sample it can read to a handler. The capture device connects a camera's
// capture pin straight to it; tools and tests use it to watch what any video
// source delivers. Windows only.
#pragma once

#include <dshow.h>
#include <wrl/client.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "capture/sink_input_pin.h"
#include "dshow/com_object.h"
#include "dshow/filter_base.h"
#include "dshow/media_type.h"

namespace DShow {

// One sample as the handler sees it. Pointers are valid during the call only.
struct SinkSample {
    // The type the bytes are in: the one this sample brought, else the last
    // one a sample brought, else the connection's.
    const AM_MEDIA_TYPE* media_type = nullptr;
    // `media_type` differs from the one of the previous call (a sample
    // brought it); false on the first call after connecting.
    bool media_type_changed = false;
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;  // never 0; see drop_short_samples
    bool has_start_time = false;
    bool has_stop_time = false;
    std::int64_t start_time = 0;  // 100 ns units, stream time
    std::int64_t stop_time = 0;
    bool sync_point = false;
    bool discontinuity = false;
    bool preroll = false;
};

// Runs on the source's streaming thread, one call at a time. It must not
// change the graph's state (Stop waits for it to return).
using SinkSampleHandler = std::function<void(const SinkSample& sample)>;

// Decides over a video media type that already parsed (see
// parse_video_media_type); may be called from any thread.
using SinkMediaTypePredicate = std::function<bool(const AM_MEDIA_TYPE& type)>;

struct SinkFilterOptions {
    std::wstring filter_name = L"Sink";
    std::wstring pin_name = L"In";
    // What the pin's EnumMediaTypes offers, preferred first. Without a
    // predicate, a type is accepted when one of these has its subtype and
    // its frame size.
    std::vector<MediaType> offered_types;
    // Where set, it alone decides (after the checks every type must pass).
    SinkMediaTypePredicate accept;
    // Samples of a raw format shorter than one frame of their type never
    // reach the handler. A handler that counts such frames itself clears it.
    bool drop_short_samples = true;
    SinkSampleHandler on_sample;
};

// Every type must be a video type that parse_video_media_type reads (video
// major type, VIDEOINFOHEADER or VIDEOINFOHEADER2 format block of full
// length, width and height usable); then `accept` or the offered list
// decides. Exposed so clients can test a type the way the pin will.
bool sink_accepts_media_type(const SinkFilterOptions& options, const AM_MEDIA_TYPE& type);

// The filter, on FilterBase. Reference count starts at 1 with Create's
// ComPtr. Threading model "Both": COM methods may come from any thread;
// samples arrive on the source's streaming thread.
class SinkFilter final : public ComObject<FilterBase> {
public:
    // Null when out of memory.
    static Microsoft::WRL::ComPtr<SinkFilter> Create(SinkFilterOptions options);

    // IUnknown answers IUnknown, IPersist, IMediaFilter and IBaseFilter.
    // Samples are taken while paused or running. Stop returns only once a
    // handler call in progress has finished; none follows. QueryFilterInfo
    // reports the name the graph gave, else options.filter_name.

    // IPersist::GetClassID: the sink has a class identifier of its own but no
    // factory.

    // The input pin's COM face; no reference is added.
    IPin* InputPin();

    // For good: no handler call runs when this returns, and none follows,
    // whatever state the graph later asks for. The owner of the handler
    // calls it before whatever the handler uses goes away, since a graph
    // may keep the filter alive longer.
    void Shutdown();

private:
    friend class SinkInputPin;

    explicit SinkFilter(SinkFilterOptions options);
    ~SinkFilter() override;

    std::size_t PinCount() override;
    PinBase* PinAt(std::size_t index) override;
    HRESULT StartStreaming() override;
    void StopStreaming() override;

    const SinkFilterOptions options_;
    // The base's state lock is taken before the pin's locks, never inside
    // them.
    SinkInputPin pin_;
};

}  // namespace DShow
