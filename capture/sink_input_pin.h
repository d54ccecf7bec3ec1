// The sink filter's one input pin: IPin for the connection, IMemInputPin for
// the samples. It lives inside its filter and has no reference count of its
// own: AddRef and Release go to the filter. Windows only.
#pragma once

#include <dshow.h>
#include <wrl/client.h>

#include <cstddef>
#include <mutex>

#include "dshow/com_object.h"
#include "dshow/media_type.h"
#include "dshow/pin_base.h"

namespace DShow {

class SinkFilter;
struct SinkFilterOptions;

// Its own identity (IPin, IMemInputPin), its filter's reference count.
class SinkInputPin final : public ComPart<PinBase, IMemInputPin> {
public:
    explicit SinkInputPin(SinkFilter& filter);

    // IPin; the rest is PinBase's. Connections come from the output pin
    // (ReceiveConnection), and only while the filter is stopped.
    STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** types) override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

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
    void DecommitAllocator();

    const SinkFilterOptions& options() const;

    // Connection: PinBase's peer and type, and the allocator, guarded by
    // PinBase's lock_; changed only with the filter's state lock held first.
    Microsoft::WRL::ComPtr<IMemAllocator> allocator_;

    // Streaming: guarded by receive_lock_, which Receive holds across the
    // handler call so that stopping waits for a call in progress. Taken
    // after the state lock and lock_, never before them.
    std::mutex receive_lock_;
    bool receiving_ = false;  // paused or running
    bool flushing_ = false;
    bool shut_down_ = false;
    MediaType sample_type_;         // the type samples are in now
    std::size_t least_length_ = 0;  // the least a sample of sample_type_ holds
    bool sample_type_usable_ = false;
    // A new type came and no sample has reached the handler with it yet.
    bool type_change_pending_ = false;
};

}  // namespace DShow
