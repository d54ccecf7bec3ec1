// The sink filter's one input pin: IPin for the connection, IMemInputPin for
// the samples. It lives inside its filter and has no reference count of its
// own: AddRef and Release go to the filter. Windows only.
#pragma once

#include <dshow.h>
#include <wrl/client.h>

#include <mutex>

#include "dshow/media_type.h"

namespace DShow {

class SinkFilter;

class SinkInputPin final : public IPin, public IMemInputPin {
public:
    explicit SinkInputPin(SinkFilter* filter);
    SinkInputPin(const SinkInputPin&) = delete;
    SinkInputPin& operator=(const SinkInputPin&) = delete;

    // IUnknown: IUnknown, IPin, IMemInputPin.
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IPin. Connections come from the output pin (ReceiveConnection), and
    // only while the filter is stopped.
    STDMETHODIMP Connect(IPin* receive_pin, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* direction) override;
    STDMETHODIMP QueryId(LPWSTR* id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** types) override;
    STDMETHODIMP QueryInternalConnections(IPin** pins, ULONG* count) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // IMemInputPin. Receive runs on the source's streaming thread.
    STDMETHODIMP GetAllocator(IMemAllocator** allocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL read_only) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample** samples, long count, long* processed) override;
    STDMETHODIMP ReceiveCanBlock() override;

private:
    friend class SinkFilter;

    // Called by the filter with its state lock held. Both wait for a Receive
    // in progress: the receive lock is held across the handler call.
    void SetReceiving(bool receiving);
    void ShutDown();

    SinkFilter* const filter_;

    // Connection: guarded by the filter's state lock.
    Microsoft::WRL::ComPtr<IPin> peer_;
    MediaType connection_type_;
    Microsoft::WRL::ComPtr<IMemAllocator> allocator_;

    // Streaming: guarded by receive_lock_, which Receive holds across the
    // handler call so that stopping waits for a call in progress.
    std::mutex receive_lock_;
    bool receiving_ = false;  // paused or running
    bool flushing_ = false;
    bool shut_down_ = false;
    MediaType sample_type_;  // the type samples are in now
    std::size_t least_length_ = 0;  // the least a sample of sample_type_ holds
    bool sample_type_usable_ = false;
    // A new type came and no sample has reached the handler with it yet.
    bool type_change_pending_ = false;
};

}  // namespace DShow
