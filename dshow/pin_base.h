// The one pin base: what every pin of ours answers alike (its name,
// direction and filter, the connection's peer and media type, the stream
// control an input pin takes and an output pin refuses), and the IUnknown of
// a part that shares its filter's count (ComPart<Its pin, ...>). Windows only.
#pragma once

#include <dshow.h>
#include <wrl/client.h>

#include <mutex>

#include "dshow/media_type.h"

namespace DShow {

class FilterBase;

class PinBase : public IPin {
public:
    using Interface = IPin;  // what ComPart answers for it

    // The side a pin does not play: an input pin never starts a connection,
    // an output pin never takes one (E_UNEXPECTED).
    STDMETHODIMP Connect(IPin* receive_pin, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP ConnectedTo(IPin** pin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* direction) override;
    STDMETHODIMP QueryId(LPWSTR* id) override;
    STDMETHODIMP QueryInternalConnections(IPin** pins, ULONG* count) override;
    // Stream control flows downstream: an input pin takes it (S_OK), an
    // output pin refuses it (E_UNEXPECTED). NewSegment is S_OK on both.
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // The pin's name, which is also its id (FindPin, QueryId).
    const wchar_t* Name() const { return name_; }
    IUnknown& Owner();

protected:
    // `name` must outlive the pin.
    PinBase(FilterBase& filter, PIN_DIRECTION direction, const wchar_t* name);
    ~PinBase() = default;

    FilterBase& filter_;

    // Guards the connection below and whatever the derived pin keeps beside
    // it; never held while calling another filter's pin.
    mutable std::mutex lock_;
    Microsoft::WRL::ComPtr<IPin> peer_;  // null while not connected
    MediaType connection_type_;

private:
    const PIN_DIRECTION direction_;
    const wchar_t* const name_;
};

// IMemInputPin::ReceiveMultiple in terms of Receive: one sample at a time,
// up to the first that is not S_OK, whose result it returns.
HRESULT receive_each(IMemInputPin& pin, IMediaSample** samples, long count, long* processed);

}  // namespace DShow
