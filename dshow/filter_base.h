// The one filter base: IBaseFilter with IMediaFilter and IPersist's
// plumbing (state, clock, graph and name, pin enumeration and lookup) for
// every filter of ours. A filter supplies its pins through PinCount/PinAt
// and its streaming through the two state hooks, and is made a COM object
// by ComObject<Its base, ...>. Windows only.
#pragma once

#include <dshow.h>
#include <wrl/client.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>

namespace DShow {

class PinBase;

// Threading model "Both": every method may come from any thread.
class FilterBase : public IBaseFilter {
public:
    using Interface = IBaseFilter;  // what ComObject answers for it

    // IPersist: the class identifier the filter was made with.
    STDMETHODIMP GetClassID(CLSID* clsid) override;

    // IMediaFilter. Leaving Stopped calls StartStreaming, entering it
    // StopStreaming, with the state lock held; Stop on a stopped filter does
    // nothing. The stream's start time is not kept: our sources stamp their
    // samples themselves, our sinks do not wait for time.
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;
    // VFW_S_CANT_CUE while a live source is paused: it has nothing to cue.
    STDMETHODIMP GetState(DWORD timeout_ms, FILTER_STATE* state) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* clock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;

    // IBaseFilter. QueryFilterInfo reports the name JoinFilterGraph gave, or
    // the filter's own name when it gave none (cut to 127 characters). QueryVendorInfo
    // is E_NOTIMPL, whatever its argument, as DirectShow's own filters answer.
    STDMETHODIMP EnumPins(IEnumPins** pins) override;
    STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* info) override;

    // The clock the graph gave through SetSyncSource; null when none.
    Microsoft::WRL::ComPtr<IReferenceClock> ReferenceClock();
    // The graph the filter joined; null outside a graph.
    Microsoft::WRL::ComPtr<IFilterGraph> Graph();
    // Read without a lock, by any thread (the streaming thread included).
    FILTER_STATE State() const { return state_; }
    // Held around every state change and its hook. Pins take it where a
    // connection must not overlap a state change.
    std::mutex& StateLock() { return state_lock_; }

protected:
    // `clsid` is what GetClassID reports (CLSID_NULL for a filter no factory
    // makes); `own_name` what QueryFilterInfo reports outside a graph.
    FilterBase(const CLSID& clsid, std::wstring own_name) : clsid_(clsid), own_name_(std::move(own_name)) {}
    virtual ~FilterBase() = default;

    // The pins, fixed for the filter's life; PinAt adds no reference.
    virtual std::size_t PinCount() = 0;
    virtual PinBase* PinAt(std::size_t index) = 0;
    // A live source: paused, it reports VFW_S_CANT_CUE.
    virtual bool LiveSource() const { return false; }

    // Client's thread, state lock held. StartStreaming runs when Pause or
    // Run leave Stopped (a failure keeps the filter Stopped and is
    // returned); StopStreaming runs once the state already reads Stopped.
    virtual HRESULT StartStreaming() { return S_OK; }
    virtual void StopStreaming() {}

private:
    HRESULT leave_stopped(FILTER_STATE to);

    const CLSID clsid_;
    const std::wstring own_name_;

    // Serialises Pause, Run and Stop; `state_` is written under it and read
    // without it.
    std::mutex state_lock_;
    std::atomic<FILTER_STATE> state_{State_Stopped};

    // Guards graph, name and clock; never held while calling out.
    std::mutex info_lock_;
    IFilterGraph* graph_ = nullptr;  // not owned: the graph owns its filters
    std::wstring name_;              // the one JoinFilterGraph gave
    Microsoft::WRL::ComPtr<IReferenceClock> clock_;
};

}  // namespace DShow
