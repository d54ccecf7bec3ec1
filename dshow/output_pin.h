// The one capture output pin of OutputFilter: IPin, IAMStreamConfig and
// IKsPropertySet over the formats the filter offers, connection with
// allocator negotiation, and sample delivery for the filter's streaming
// thread. Internal to the kit; filters reach it through OutputPin.
#pragma once

#include <dshow.h>
#include <wrl/client.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "dshow/com_object.h"
#include "dshow/media_type.h"
#include "dshow/output_filter.h"
#include "dshow/pin_base.h"

namespace DShow {

// One entry of the offered list: a single-size entry has min == max == its
// size, steps of 0 and one interval; its media type is `preferred`.
using OfferedFormat = VideoFormatRange;

// Its own identity (IPin, IAMStreamConfig, IKsPropertySet), its filter's
// reference count.
class OutputPinImpl final : public ComPart<PinBase, IAMStreamConfig, IKsPropertySet>, public OutputPin {
public:
    static constexpr const wchar_t* kPinId = L"Capture";

    OutputPinImpl(OutputFilter& filter, const VideoFormat& first_format);
    ~OutputPinImpl() override;
    OutputPinImpl(const OutputPinImpl&) = delete;
    OutputPinImpl& operator=(const OutputPinImpl&) = delete;

    // OutputPin
    void OfferVideoFormat(PixelFormat format, std::int32_t width, std::int32_t height, std::int64_t interval) override;
    void OfferVideoFormatRange(const VideoFormatRange& range) override;
    void SetCurrentVideoFormat(PixelFormat format, std::int32_t width, std::int32_t height,
                               std::int64_t interval) override;
    VideoFormat CurrentVideoFormat() const override;
    bool ProposeVideoFormat(const VideoFormat& format) override;
    bool AcquireSampleBuffer(SampleBuffer* sample) override;
    void SetSampleLength(std::size_t length) override;
    void DeliverSample(std::int64_t start_time, std::int64_t stop_time) override;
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

    // Media types of the offered list, in order (the enumerator's snapshot).
    std::vector<MediaType> OfferedMediaTypes() const;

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
        // The allocator's buffers are known to hold this many bytes; asking
        // the allocator again is needed only for a larger frame.
        std::size_t buffer_size = 0;
    };

    bool is_offered_locked(PixelFormat format) const;
    // The format SetFormat/QueryAccept/Connect would make of a client's type;
    // false when it is not one the pin offers.
    bool acceptable_format(const AM_MEDIA_TYPE& type, VideoFormat* format) const;
    void set_current_locked(const VideoFormat& format);
    HRESULT try_connect(IPin* receive_pin, const VideoFormat& format, MediaType& type);
    HRESULT negotiate_allocator(IPin* receive_pin, const VideoFormat& format, Connection* connection);
    bool ensure_buffer_size(IMemAllocator* allocator, std::size_t needed);
    HRESULT reconnect(const VideoFormat& format);
    void release_pending();
    OutputFilter& source() const;

    // PinBase's lock_ guards everything below it up to the streaming-thread
    // fields, with the connection; it is never held while calling another
    // filter's pin (allocators excepted: they call nobody back).
    std::vector<OfferedFormat> offered_;
    VideoFormat current_;
    MediaType current_type_;
    std::uint64_t type_version_ = 0;        // bumped by every change of current_
    std::uint64_t downstream_version_ = 0;  // the version downstream has seen
    Connection connection_;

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
    std::uint64_t pending_version_ = 0;
    bool pending_carries_type_ = false;
};

}  // namespace DShow
