// The one capture output pin of OutputFilter. Internal to the kit; filters
// reach it through OutputPin. Its work is in three files:
//   output_pin.cpp             what it offers and what it takes: the offered
//                              list, IAMStreamConfig, QueryAccept, the media
//                              type enumeration, IKsPropertySet;
//   output_pin_connection.cpp  connection, allocator negotiation, and the
//                              reconnection a SetFormat of a connected pin
//                              asks for;
//   output_pin_delivery.cpp    samples for the filter's streaming thread.
//
// Like a real camera it never changes a connected format from its side:
// the connection's format holds until the client reconnects, and the
// streaming thread fits its frames to it. A client's SetFormat binds the pin
// to that format for every later connection.
#pragma once

#include <dshow.h>
#include <wrl/client.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "dshow/com_object.h"
#include "dshow/delivery_stats.h"
#include "dshow/media_type.h"
#include "dshow/output_filter.h"
#include "dshow/pin_base.h"

namespace DShow {

// Its own identity (IPin, IAMStreamConfig, IKsPropertySet, IAMDroppedFrames),
// its filter's reference count.
class OutputPinImpl final : public ComPart<PinBase, IAMStreamConfig, IKsPropertySet, IAMDroppedFrames>,
                            public OutputPin {
public:
    static constexpr const wchar_t* kPinId = L"Capture";

    explicit OutputPinImpl(OutputFilter& filter);
    ~OutputPinImpl() override;
    OutputPinImpl(const OutputPinImpl&) = delete;
    OutputPinImpl& operator=(const OutputPinImpl&) = delete;

    // OutputPin
    void OfferVideoFormat(PixelFormat format, std::int32_t width, std::int32_t height, std::int64_t interval) override;
    void OfferVideoFormatRange(const VideoFormatRange& range) override;
    VideoFormat CurrentVideoFormat() const override;
    bool AcquireSampleBuffer(SampleBuffer* sample) override;
    void SetSampleLength(std::size_t length) override;
    void DeliverSample(std::int64_t start_time, std::int64_t stop_time) override;
    void CountDroppedFrames(std::int64_t count) override;
    IPin* AsIPin() override { return this; }

    // IPin; the rest is PinBase's.
    STDMETHODIMP Connect(IPin* receive_pin, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** types) override;

    // IAMStreamConfig
    STDMETHODIMP SetFormat(AM_MEDIA_TYPE* type) override;
    STDMETHODIMP GetFormat(AM_MEDIA_TYPE** type) override;
    STDMETHODIMP GetNumberOfCapabilities(int* count, int* size) override;
    STDMETHODIMP GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

    // IKsPropertySet
    STDMETHODIMP Set(REFGUID set, DWORD id, void* instance, DWORD instance_size, void* data, DWORD data_size) override;
    STDMETHODIMP Get(REFGUID set, DWORD id, void* instance, DWORD instance_size, void* data, DWORD data_size,
                     DWORD* returned) override;
    STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

    // IAMDroppedFrames: counts since the filter last left Stopped.
    STDMETHODIMP GetNumDropped(LONG* number) override;
    STDMETHODIMP GetNumNotDropped(LONG* number) override;
    STDMETHODIMP GetDroppedInfo(LONG size, LONG* numbers, LONG* copied) override;
    STDMETHODIMP GetAverageFrameSize(LONG* size) override;

    // The interval deliveries really came at lately; 0 before there were two.
    std::int64_t MeasuredInterval() const;

    // The enumeration's list: the bound format alone once SetFormat bound
    // one; else the format a new connection gets, then the offered list.
    std::vector<MediaType> EnumeratedMediaTypes() const;
    // The offered list, as IAMStreamConfig lists it.
    std::vector<VideoFormatRange> OfferedFormats() const;

    // Called by the filter with its state lock held, on the client's thread.
    // Leaving Stopped: commits the allocator of a connected pin.
    HRESULT Activate();
    // Entering Stopped: decommits (which releases a streaming thread waiting
    // in GetBuffer), flushes downstream and waits for a delivery under way.
    void Deactivate();

private:
    // What a connection adds to PinBase's peer and type.
    struct Connection {
        Microsoft::WRL::ComPtr<IMemInputPin> input;
        Microsoft::WRL::ComPtr<IMemAllocator> allocator;
        VideoFormat format;  // fixed for the connection's life
        // Bytes per row of the first plane that the downstream asked for by
        // a media type on a sample (a wider surface); 0 while packed.
        std::int32_t stride = 0;
    };

    // The format a client that asks for nothing gets: the bound one, else
    // the filter's preferred one. The filter is asked without a lock held.
    VideoFormat unconnected_format() const;
    // A client's type as the pin would take it (SetFormat, QueryAccept,
    // Connect with a complete type); nothing when it is not one it takes.
    std::optional<VideoFormat> acceptable_type(const AM_MEDIA_TYPE& type) const;
    // The row stride a connected downstream's type asks for, when it is the
    // connection's picture laid out in a wider surface; nothing otherwise.
    std::optional<std::int32_t> downstream_stride(const AM_MEDIA_TYPE& type) const;

    HRESULT try_connect(IPin* receive_pin, const VideoFormat& format);
    HRESULT negotiate_allocator(IPin* receive_pin, const VideoFormat& format, Connection* connection);
    HRESULT reconnect(const VideoFormat& format);
    void release_pending();
    OutputFilter& source() const;

    // PinBase's lock_ guards everything below it up to the streaming-thread
    // fields, with the connection; it is never held while calling another
    // filter's pin (allocators excepted: they call nobody back), nor while
    // asking the filter for its preferred format.
    std::vector<VideoFormatRange> offered_;
    std::optional<VideoFormat> bound_;  // set by SetFormat, kept across connections
    // The last connection's format: what a reconnection that names no type
    // comes back to, as a camera keeps its current format.
    std::optional<VideoFormat> last_connected_;
    Connection connection_;             // meaningful while peer_ is set
    DeliveryStats stats_;               // since the filter last left Stopped

    // Serialises Connect and Disconnect; recursive because a graph's
    // reconnection may call back into this pin on the same thread.
    std::recursive_mutex connect_lock_;
    // Held by DeliverSample around Receive, so Deactivate can wait for a
    // delivery under way (after flushing, which unblocks it).
    std::mutex delivery_lock_;

    // Streaming thread only. The pending sample keeps its allocator alive:
    // a client may stop and disconnect the pin (releasing the connection's
    // allocator, and with it the buffers) while a tick still fills the
    // sample; declared first, the allocator outlives the sample.
    Microsoft::WRL::ComPtr<IMemAllocator> pending_allocator_;
    Microsoft::WRL::ComPtr<IMediaSample> pending_;
    std::size_t pending_capacity_ = 0;
};

}  // namespace DShow
