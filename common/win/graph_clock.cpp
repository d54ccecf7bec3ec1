#include "common/win/graph_clock.h"

#include <climits>
#include <utility>

namespace {

// Short enough that a hung Release would not be noticed, long enough to
// cost nothing.
constexpr REFERENCE_TIME kWakePeriod = 100'000;  // 10 ms

}  // namespace

GraphClockHold::~GraphClockHold() {
    reset();
}

GraphClockHold& GraphClockHold::operator=(GraphClockHold&& other) noexcept {
    if (this != &other) {
        reset();
        clock_ = std::move(other.clock_);
        wake_ = std::move(other.wake_);
    }
    return *this;
}

void GraphClockHold::reset() {
    if (!clock_) return;
    // Never unadvised: the advise ends with the clock. While another
    // holder keeps the clock, it may still release the semaphore, which
    // must then stay open.
    if (clock_.Detach()->Release() != 0) wake_.release();
    wake_.reset();
}

HRESULT GraphClockHold::hold(IUnknown* graph) {
    if (graph == nullptr) return E_POINTER;
    reset();
    Microsoft::WRL::ComPtr<IFilterGraph> filter_graph;
    Microsoft::WRL::ComPtr<IMediaFilter> media_filter;
    HRESULT hr = graph->QueryInterface(IID_PPV_ARGS(&filter_graph));
    if (SUCCEEDED(hr)) hr = graph->QueryInterface(IID_PPV_ARGS(&media_filter));
    if (FAILED(hr)) return hr;
    Microsoft::WRL::ComPtr<IReferenceClock> clock;
    if (media_filter->GetSyncSource(&clock) != S_OK || !clock) {
        hr = filter_graph->SetDefaultSyncSource();
        if (FAILED(hr)) return hr;
        hr = media_filter->GetSyncSource(clock.ReleaseAndGetAddressOf());
        if (FAILED(hr)) return hr;
    }
    if (!clock) return S_FALSE;  // the graph runs without a clock: nothing to hang
    UniqueHandle wake(CreateSemaphoreW(nullptr, 0, LONG_MAX, nullptr));
    if (!wake) return HRESULT_FROM_WIN32(GetLastError());
    REFERENCE_TIME now = 0;
    hr = clock->GetTime(&now);
    DWORD_PTR cookie = 0;
    if (SUCCEEDED(hr)) {
        hr = clock->AdvisePeriodic(now, kWakePeriod, reinterpret_cast<HSEMAPHORE>(wake.get()), &cookie);
    }
    if (FAILED(hr)) return hr;
    clock_ = std::move(clock);
    wake_ = std::move(wake);
    return S_OK;
}
