#include "dshow/output_filter.h"

#include <wrl/client.h>

#include <cwchar>
#include <mutex>

#include "common/win/com_util.h"
#include "dshow/enum_pins.h"
#include "dshow/output_pin.h"

using Microsoft::WRL::ComPtr;

namespace DShow {
namespace {

// IAMFilterMiscFlags as a part of the filter: it shares the filter's
// identity and reference count.
class MiscFlags final : public IAMFilterMiscFlags {
public:
    explicit MiscFlags(OutputFilter& filter) : filter_(filter) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override { return filter_.QueryInterface(riid, out); }
    STDMETHODIMP_(ULONG) AddRef() override { return filter_.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return filter_.Release(); }
    STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

private:
    OutputFilter& filter_;
};

}  // namespace

struct OutputFilter::Impl {
    Impl(OutputFilter& filter, const VideoFormat& first_format) : pin(filter, first_format), flags(filter) {}

    // Destroyed in reverse: the clock first, then the flags, then the pin.
    OutputPinImpl pin;
    MiscFlags flags;

    // Serialises Pause, Run and Stop; `state` itself is read without it by
    // the streaming thread and by GetState.
    std::mutex state_mutex;
    std::atomic<FILTER_STATE> state{State_Stopped};

    std::mutex info_mutex;  // guards graph and clock
    IFilterGraph* graph = nullptr;  // not owned: the graph owns its filters
    ComPtr<IReferenceClock> clock;
};

int bits_per_pixel(PixelFormat format) {
    // The kit's sizes have never covered these three.
    if (format == PixelFormat::RGB24 || format == PixelFormat::HDYC || format == PixelFormat::P010) return 0;
    return pixel_format_bits_per_pixel(format);
}

OutputFilter::OutputFilter(PixelFormat format, std::int32_t width, std::int32_t height, std::int64_t interval)
    : impl_(std::make_unique<Impl>(*this, VideoFormat{format, width, height, interval})) {}

OutputFilter::~OutputFilter() = default;

STDMETHODIMP OutputFilter::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPersist) || IsEqualIID(riid, IID_IMediaFilter) ||
        IsEqualIID(riid, IID_IBaseFilter)) {
        *out = static_cast<IBaseFilter*>(this);
    } else if (IsEqualIID(riid, IID_IAMFilterMiscFlags)) {
        *out = static_cast<IAMFilterMiscFlags*>(&impl_->flags);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) OutputFilter::AddRef() { return static_cast<ULONG>(++reference_count_); }

STDMETHODIMP_(ULONG) OutputFilter::Release() {
    const LONG count = --reference_count_;
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
}

// Pause, Run and Stop come from the graph's (client's) thread; the derived
// filter's streaming thread only reads the state.

STDMETHODIMP OutputFilter::Stop() {
    std::lock_guard<std::mutex> lock(impl_->state_mutex);
    if (impl_->state == State_Stopped) return S_OK;
    // Stopped first, so the streaming thread neither commits nor delivers
    // again, then the pin releases whatever it waits in.
    impl_->state = State_Stopped;
    impl_->pin.Deactivate();
    return S_OK;
}

STDMETHODIMP OutputFilter::Pause() {
    std::lock_guard<std::mutex> lock(impl_->state_mutex);
    if (impl_->state == State_Stopped) {
        const HRESULT hr = impl_->pin.Activate();
        if (FAILED(hr)) return hr;
    }
    impl_->state = State_Paused;
    return S_OK;
}

// The stream's start time is not kept: the kit's sources stamp their
// samples themselves.
STDMETHODIMP OutputFilter::Run(REFERENCE_TIME) {
    std::lock_guard<std::mutex> lock(impl_->state_mutex);
    if (impl_->state == State_Stopped) {
        const HRESULT hr = impl_->pin.Activate();
        if (FAILED(hr)) return hr;
    }
    impl_->state = State_Running;
    return S_OK;
}

STDMETHODIMP OutputFilter::GetState(DWORD, FILTER_STATE* state) {
    if (state == nullptr) return E_POINTER;
    *state = impl_->state;
    // A live source has nothing to cue while paused.
    return *state == State_Paused ? VFW_S_CANT_CUE : S_OK;
}

STDMETHODIMP OutputFilter::SetSyncSource(IReferenceClock* clock) {
    std::lock_guard<std::mutex> lock(impl_->info_mutex);
    impl_->clock = clock;
    return S_OK;
}

STDMETHODIMP OutputFilter::GetSyncSource(IReferenceClock** clock) {
    if (clock == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(impl_->info_mutex);
    *clock = impl_->clock.Get();
    if (*clock) (*clock)->AddRef();
    return S_OK;
}

STDMETHODIMP OutputFilter::EnumPins(IEnumPins** pins) {
    return create_pin_enumerator(static_cast<IPin*>(&impl_->pin), 0, pins);
}

STDMETHODIMP OutputFilter::FindPin(LPCWSTR id, IPin** pin) {
    if (id == nullptr || pin == nullptr) return E_POINTER;
    *pin = nullptr;
    if (std::wcscmp(id, OutputPinImpl::kPinId) != 0) return VFW_E_NOT_FOUND;
    *pin = static_cast<IPin*>(&impl_->pin);
    (*pin)->AddRef();
    return S_OK;
}

STDMETHODIMP OutputFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (info == nullptr) return E_POINTER;
    copy_name(info->achName, DisplayName());
    std::lock_guard<std::mutex> lock(impl_->info_mutex);
    info->pGraph = impl_->graph;
    if (info->pGraph) info->pGraph->AddRef();
    return S_OK;
}

STDMETHODIMP OutputFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR) {
    std::lock_guard<std::mutex> lock(impl_->info_mutex);
    impl_->graph = graph;
    return S_OK;
}

STDMETHODIMP OutputFilter::QueryVendorInfo(LPWSTR* info) {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    return E_NOTIMPL;
}

OutputPin& OutputFilter::Pin() { return impl_->pin; }

IReferenceClock* OutputFilter::ReferenceClock() {
    std::lock_guard<std::mutex> lock(impl_->info_mutex);
    IReferenceClock* clock = impl_->clock.Get();
    if (clock) clock->AddRef();
    return clock;
}

FILTER_STATE OutputFilter::State() const { return impl_->state; }

HRESULT OutputFilter::CheckSetFormat(const VideoFormat&) { return S_OK; }

HRESULT OutputFilter::CheckConnect(const VideoFormat&) { return S_OK; }

IFilterGraph* OutputFilter::AddRefGraph() {
    std::lock_guard<std::mutex> lock(impl_->info_mutex);
    if (impl_->graph) impl_->graph->AddRef();
    return impl_->graph;
}

}  // namespace DShow
