/*
 * Provides the state machine and graph bookkeeping that concrete filters build on. Pause and Run
 * share one path out of Stopped, and Stop is the way back; each runs the derived filter's
 * streaming hook under the state lock. Clock, graph and name sit behind a second lock, so querying
 * them does not wait for a slow state change. Pins come from the derived filter and are handed out
 * with references added here.
 */
#include "dshow/filter_base.h"

#include <cwchar>
#include <vector>

#include "common/win/com_util.h"
#include "dshow/com_object.h"
#include "dshow/enumerators.h"
#include "dshow/pin_base.h"

using Microsoft::WRL::ComPtr;

namespace DShow {

// Pause, Run and Stop come from the graph's (client's) thread.

STDMETHODIMP FilterBase::Stop() {
    std::lock_guard lock(state_lock_);
    if (state_ == State_Stopped) return S_OK;
    // Stopped first, so a streaming thread neither starts nor delivers
    // again, then the hook releases whatever it waits in.
    state_ = State_Stopped;
    // Runs with the state lock held, and std::mutex is not recursive: a hook that calls Stop,
    // Pause or Run on this filter would deadlock.
    StopStreaming();
    return S_OK;
}

STDMETHODIMP FilterBase::Pause() {
    return leave_stopped(State_Paused);
}

STDMETHODIMP FilterBase::Run(REFERENCE_TIME) {
    return leave_stopped(State_Running);
}

HRESULT FilterBase::leave_stopped(FILTER_STATE to) {
    std::lock_guard lock(state_lock_);
    // Switching between Paused and Running only changes state_; the hook runs just when leaving
    // Stopped, so Pause followed by Run starts streaming once.
    if (state_ == State_Stopped) {
        const HRESULT hr = StartStreaming();
        // The state still reads Stopped, so a later Stop returns at once without StopStreaming. A
        // StartStreaming that fails must therefore undo its own partial work.
        if (FAILED(hr)) return hr;
    }
    state_ = to;
    return S_OK;
}

STDMETHODIMP FilterBase::GetState(DWORD, FILTER_STATE* state) {
    if (state == nullptr) return E_POINTER;
    *state = state_;
    // Tests the value just stored rather than state_ again, so result and reported state agree
    // even if another thread changes the state meanwhile.
    return *state == State_Paused && LiveSource() ? VFW_S_CANT_CUE : S_OK;
}

STDMETHODIMP FilterBase::SetSyncSource(IReferenceClock* clock) {
    std::lock_guard lock(info_lock_);
    clock_ = clock;
    return S_OK;
}

STDMETHODIMP FilterBase::GetSyncSource(IReferenceClock** clock) {
    if (clock == nullptr) return E_POINTER;
    *clock = ReferenceClock().Detach();
    return S_OK;
}

STDMETHODIMP FilterBase::EnumPins(IEnumPins** pins) {
    if (pins == nullptr) return E_POINTER;
    // The snapshot's references keep the filter alive with the enumerator.
    std::vector<ComPtr<IPin>> all;
    for (std::size_t i = 0; i < PinCount(); ++i) all.emplace_back(PinAt(i));
    // The lambda owns its copy of the list, so each Reset of the enumerator yields the same pins
    // again.
    return hand_out(create_pin_enumerator([all] { return all; }), pins);
}

STDMETHODIMP FilterBase::FindPin(LPCWSTR id, IPin** pin) {
    if (id == nullptr || pin == nullptr) return E_POINTER;
    *pin = nullptr;
    for (std::size_t i = 0; i < PinCount(); ++i) {
        PinBase* candidate = PinAt(i);
        if (std::wcscmp(candidate->Name(), id) == 0) {
            *pin = candidate;
            candidate->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP FilterBase::GetClassID(CLSID* clsid) {
    if (clsid == nullptr) return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

STDMETHODIMP FilterBase::QueryFilterInfo(FILTER_INFO* info) {
    if (info == nullptr) return E_POINTER;
    std::lock_guard lock(info_lock_);
    copy_name(info->achName, name_.empty() ? own_name_.c_str() : name_.c_str());
    info->pGraph = graph_;
    // The caller receives its own reference and must release it, although the filter itself holds
    // none on the graph.
    if (info->pGraph) info->pGraph->AddRef();
    return S_OK;
}

// The graph calls it with itself and a name on AddFilter, with two nulls
// on RemoveFilter.
STDMETHODIMP FilterBase::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    std::wstring kept = name ? name : L"";
    std::lock_guard lock(info_lock_);
    graph_ = graph;
    name_ = std::move(kept);
    return S_OK;
}

STDMETHODIMP FilterBase::QueryVendorInfo(LPWSTR* info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

ComPtr<IReferenceClock> FilterBase::ReferenceClock() {
    // The returned ComPtr takes its reference under the lock, so a concurrent SetSyncSource cannot
    // release the clock in between.
    std::lock_guard lock(info_lock_);
    return clock_;
}

ComPtr<IFilterGraph> FilterBase::Graph() {
    std::lock_guard lock(info_lock_);
    return graph_;
}

}  // namespace DShow
