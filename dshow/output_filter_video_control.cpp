// IAMVideoControl of the one-pin source filter: what rates each entry of the
// pin's list gives at a size, and the rate the pin really delivers at.
// Apps read it to decide whether to write a rate into SetFormat (WebRTC
// writes none without it) and to list rates (Chromium).
#include <cstring>
#include <vector>

#include "dshow/output_filter.h"
#include "dshow/output_pin.h"

namespace DShow {
namespace {

// The intervals of entry `index` at `dimensions`; false for a position past
// the list or a size the entry does not cover.
bool entry_intervals(const OutputPinImpl& pin, LONG index, SIZE dimensions, std::vector<std::int64_t>* intervals) {
    const std::vector<VideoFormatRange> offered = pin.OfferedFormats();
    if (index < 0 || static_cast<std::size_t>(index) >= offered.size()) return false;
    *intervals = offered_frame_intervals(offered[static_cast<std::size_t>(index)], dimensions.cx, dimensions.cy);
    return !intervals->empty();
}

}  // namespace

STDMETHODIMP OutputFilter::GetCaps(IPin* pin, LONG* flags) {
    if (flags == nullptr) return E_POINTER;
    if (pin != pin_->AsIPin()) return E_INVALIDARG;
    *flags = 0;
    return S_OK;
}

STDMETHODIMP OutputFilter::SetMode(IPin* pin, LONG mode) {
    if (pin != pin_->AsIPin()) return E_INVALIDARG;
    return mode == 0 ? S_OK : E_INVALIDARG;
}

STDMETHODIMP OutputFilter::GetMode(IPin* pin, LONG* mode) {
    if (mode == nullptr) return E_POINTER;
    if (pin != pin_->AsIPin()) return E_INVALIDARG;
    *mode = 0;
    return S_OK;
}

STDMETHODIMP OutputFilter::GetCurrentActualFrameRate(IPin* pin, LONGLONG* interval) {
    if (interval == nullptr) return E_POINTER;
    if (pin != pin_->AsIPin()) return E_INVALIDARG;
    Microsoft::WRL::ComPtr<IPin> peer;
    if (pin_->ConnectedTo(&peer) != S_OK) return VFW_E_NOT_CONNECTED;
    // Measured while it streams; the connection's own rate before that.
    const std::int64_t measured = pin_->MeasuredInterval();
    *interval = measured > 0 ? measured : pin_->CurrentVideoFormat().interval;
    return S_OK;
}

STDMETHODIMP OutputFilter::GetMaxAvailableFrameRate(IPin* pin, LONG index, SIZE dimensions, LONGLONG* interval) {
    if (interval == nullptr) return E_POINTER;
    if (pin != pin_->AsIPin()) return E_INVALIDARG;
    std::vector<std::int64_t> intervals;
    if (!entry_intervals(*pin_, index, dimensions, &intervals)) return E_INVALIDARG;
    *interval = intervals.front();  // fastest first
    return S_OK;
}

STDMETHODIMP OutputFilter::GetFrameRateList(IPin* pin, LONG index, SIZE dimensions, LONG* count,
                                            LONGLONG** intervals) {
    if (count == nullptr) return E_POINTER;
    if (intervals != nullptr) *intervals = nullptr;
    if (pin != pin_->AsIPin()) return E_INVALIDARG;
    std::vector<std::int64_t> list;
    if (!entry_intervals(*pin_, index, dimensions, &list)) return E_INVALIDARG;
    *count = static_cast<LONG>(list.size());
    if (intervals == nullptr) return S_OK;  // the count alone
    auto* out = static_cast<LONGLONG*>(CoTaskMemAlloc(list.size() * sizeof(LONGLONG)));
    if (out == nullptr) return E_OUTOFMEMORY;
    std::memcpy(out, list.data(), list.size() * sizeof(LONGLONG));
    *intervals = out;
    return S_OK;
}

}  // namespace DShow
