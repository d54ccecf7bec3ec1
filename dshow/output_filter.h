// The kit's one-pin source-filter base: the COM side of a DirectShow source
// filter with one capture output pin. The virtual camera and the test camera
// derive from OutputFilter and serve formats and samples through OutputPin.
// Windows only.
#pragma once

#include <dshow.h>
#include <ks.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/pixel_format.h"
#include "dshow/com_object.h"
#include "dshow/filter_base.h"
#include "dshow/format_caps.h"
#include "dshow/media_type.h"

namespace DShow {

// VideoFormat (format, width, height, interval) comes from media_type.h.

// 32 for ARGB and XRGB; 12 for I420, NV12 and YV12; 8 for Y800; 16 for YVYU,
// YUY2 and UYVY; 0 for every other value.
int bits_per_pixel(PixelFormat format);

// A sample taken from the negotiated allocator, not yet delivered.
struct SampleBuffer {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;      // the sample's data length: the frame size of `format` at `stride`
    std::size_t capacity = 0;  // the sample buffer's size; never write past it
    VideoFormat format;        // the connection's format
    // Bytes per row of the first plane, when the downstream asked for a
    // wider surface than the packed picture; 0 for packed rows.
    std::int32_t stride = 0;
};

class OutputPinImpl;

// The one output pin. It has no reference count of its own: AddRef and
// Release go to its filter. Format operations may be called from any thread.
class OutputPin {
public:
    virtual ~OutputPin() = default;

    // Appends a format to the end of the offered list. The list is made
    // once, while the filter is built: clients keep positions in it.
    virtual void OfferVideoFormat(PixelFormat format, std::int32_t width, std::int32_t height,
                                  std::int64_t interval) = 0;
    // Appends an entry that covers sizes and rates (see VideoFormatRange).
    virtual void OfferVideoFormatRange(const VideoFormatRange& range) = 0;
    // The connection's format while connected (it never changes from the
    // pin's side); unconnected, the one a new connection would get.
    virtual VideoFormat CurrentVideoFormat() const = 0;

    // Streaming thread only. True with a writable sample whose data length is
    // already the connection's frame size (sync point, no discontinuity, no
    // preroll); waits while the allocator has no free sample. A sample on
    // which the downstream asked for a wider surface comes with its stride,
    // kept for the samples after it. False when not connected or no sample
    // could be had.
    virtual bool AcquireSampleBuffer(SampleBuffer* sample) = 0;
    // Streaming thread only. Sets the pending sample's data length (at most
    // its capacity), for frames that are not the format's full size.
    virtual void SetSampleLength(std::size_t length) = 0;
    // Stamps the pending sample (time and media time), delivers it downstream
    // outside any lock and releases it. Nothing happens when nothing is pending.
    virtual void DeliverSample(std::int64_t start_time, std::int64_t stop_time) = 0;
    // Streaming thread only. Frames of the stream the filter could not
    // deliver (rounds it skipped, samples it could not have), for
    // IAMDroppedFrames.
    virtual void CountDroppedFrames(std::int64_t count) = 0;

    // The pin's COM face (IPin, with IAMStreamConfig and IKsPropertySet
    // through its QueryInterface); no reference is added.
    virtual IPin* AsIPin() = 0;
};

// Base of a source filter with one capture output pin, on FilterBase. Made
// by the derived filter's Create (its count starts at 1). Threading model
// "Both": every COM method may come from any thread.
class OutputFilter : public ComObject<FilterBase, IAMFilterMiscFlags, IAMVideoControl> {
public:
    // IUnknown answers IUnknown, IPersist, IMediaFilter, IBaseFilter,
    // IAMFilterMiscFlags and IAMVideoControl.
    // Pause and Run commit the allocator when leaving Stopped; Stop, when
    // not already stopped, decommits, flushes downstream and waits for a
    // delivery in progress.

    // IAMFilterMiscFlags: a source.
    STDMETHODIMP_(ULONG) GetMiscFlags() override;

    // IAMVideoControl, of the one pin: no flip or trigger modes, and the
    // rates of each entry of the offered list at a size, as the list's caps
    // give them (apps that find it write the rate they want into SetFormat).
    STDMETHODIMP GetCaps(IPin* pin, LONG* flags) override;
    STDMETHODIMP SetMode(IPin* pin, LONG mode) override;
    STDMETHODIMP GetMode(IPin* pin, LONG* mode) override;
    STDMETHODIMP GetCurrentActualFrameRate(IPin* pin, LONGLONG* interval) override;
    STDMETHODIMP GetMaxAvailableFrameRate(IPin* pin, LONG index, SIZE dimensions, LONGLONG* interval) override;
    STDMETHODIMP GetFrameRateList(IPin* pin, LONG index, SIZE dimensions, LONG* count, LONGLONG** intervals) override;

    OutputPin& Pin();

    // Hooks for derived filters (test devices use them to fail like real
    // hardware). Called on the client's thread.
    virtual HRESULT CheckSetFormat(const VideoFormat& requested);  // IAMStreamConfig::SetFormat; default S_OK
    virtual HRESULT CheckConnect(const VideoFormat& format);       // before connecting; default S_OK
    // What a client that asks for nothing gets (GetFormat before SetFormat,
    // the first type of the enumeration, Connect without a complete type).
    // Called on the client's thread with no lock of the pin held. Default:
    // the first format the filter was made with.
    virtual VideoFormat PreferredFormat();

protected:
    // The filter's identity (see FilterBase) and the pin's first offered
    // and current format.
    OutputFilter(const CLSID& clsid, std::wstring own_name, const VideoFormat& first_format);
    // The same, with a first entry that covers sizes or rates; its preferred
    // format is the filter's default PreferredFormat.
    OutputFilter(const CLSID& clsid, std::wstring own_name, const VideoFormatRange& first_entry);
    ~OutputFilter() override;

private:
    const VideoFormat first_format_;

    std::size_t PinCount() override;
    PinBase* PinAt(std::size_t index) override;
    bool LiveSource() const override;
    HRESULT StartStreaming() override;
    void StopStreaming() override;

    std::unique_ptr<OutputPinImpl> pin_;
};

}  // namespace DShow
