#include "capture/sink_filter.h"

#include <algorithm>
#include <cwchar>
#include <new>
#include <utility>

#include "common/win/com_util.h"
#include "dshow/enum_pins.h"

namespace DShow {
namespace {

// {906854C5-2E55-462D-8DD4-AF458EFA72A6}
constexpr CLSID kSinkFilterClsid = {
    0x906854c5, 0x2e55, 0x462d, {0x8d, 0xd4, 0xaf, 0x45, 0x8e, 0xfa, 0x72, 0xa6}};

// Larger than any camera's frame, small enough that no frame size
// computed from it can overflow.
constexpr std::int32_t kLargestSide = 32768;

}  // namespace

bool sink_accepts_media_type(const SinkFilterOptions& options, const AM_MEDIA_TYPE& type) {
    VideoFormat format;
    if (!parse_video_media_type(type, &format)) return false;
    if (format.width > kLargestSide || format.height > kLargestSide) return false;
    if (options.accept) return options.accept(type);
    if (options.offered_types.empty()) return true;
    return std::any_of(options.offered_types.begin(), options.offered_types.end(),
                       [&](const MediaType& offered) {
                           VideoFormat offered_format;
                           return offered->subtype == type.subtype &&
                                  parse_video_media_type(offered.get(), &offered_format) &&
                                  offered_format.width == format.width &&
                                  offered_format.height == format.height;
                       });
}

Microsoft::WRL::ComPtr<SinkFilter> SinkFilter::Create(SinkFilterOptions options) {
    Microsoft::WRL::ComPtr<SinkFilter> filter;
    // The constructor's count of 1 becomes the ComPtr's reference. Not
    // Attach: mingw-w64's ComPtr::Attach adds a reference of its own.
    *filter.GetAddressOf() = new (std::nothrow) SinkFilter(std::move(options));
    return filter;
}

SinkFilter::SinkFilter(SinkFilterOptions options) : options_(std::move(options)), pin_(this) {}

SinkFilter::~SinkFilter() = default;

STDMETHODIMP SinkFilter::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown || riid == IID_IPersist || riid == IID_IMediaFilter ||
        riid == IID_IBaseFilter) {
        *out = static_cast<IBaseFilter*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) SinkFilter::AddRef() { return ++reference_count_; }

STDMETHODIMP_(ULONG) SinkFilter::Release() {
    const ULONG left = --reference_count_;
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP SinkFilter::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = kSinkFilterClsid;
    return S_OK;
}

STDMETHODIMP SinkFilter::Stop() {
    std::lock_guard lock(state_lock_);
    pin_.SetReceiving(false);
    // A source waiting for a free sample is released, as from any renderer.
    if (pin_.allocator_) pin_.allocator_->Decommit();
    state_ = State_Stopped;
    return S_OK;
}

STDMETHODIMP SinkFilter::Pause() {
    std::lock_guard lock(state_lock_);
    pin_.SetReceiving(true);
    state_ = State_Paused;
    return S_OK;
}

STDMETHODIMP SinkFilter::Run(REFERENCE_TIME) {
    std::lock_guard lock(state_lock_);
    pin_.SetReceiving(true);
    state_ = State_Running;
    return S_OK;
}

STDMETHODIMP SinkFilter::GetState(DWORD, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    std::lock_guard lock(state_lock_);
    *state = state_;
    return S_OK;
}

STDMETHODIMP SinkFilter::SetSyncSource(IReferenceClock* clock) {
    std::lock_guard lock(state_lock_);
    clock_ = clock;
    return S_OK;
}

STDMETHODIMP SinkFilter::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    std::lock_guard lock(state_lock_);
    *clock = clock_.Get();
    if (*clock) (*clock)->AddRef();
    return S_OK;
}

STDMETHODIMP SinkFilter::EnumPins(IEnumPins** pins) {
    return create_pin_enumerator(static_cast<IPin*>(&pin_), 0, pins);
}

STDMETHODIMP SinkFilter::FindPin(LPCWSTR id, IPin** pin) {
    if (!id || !pin) return E_POINTER;
    *pin = nullptr;
    if (options_.pin_name != id) return VFW_E_NOT_FOUND;
    *pin = static_cast<IPin*>(&pin_);
    (*pin)->AddRef();
    return S_OK;
}

STDMETHODIMP SinkFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (!info) return E_POINTER;
    std::lock_guard lock(state_lock_);
    copy_name(info->achName, name_.c_str());
    info->pGraph = graph_;
    if (graph_) graph_->AddRef();
    return S_OK;
}

STDMETHODIMP SinkFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    std::lock_guard lock(state_lock_);
    graph_ = graph;
    name_ = name ? name : (graph ? options_.filter_name.c_str() : L"");
    return S_OK;
}

STDMETHODIMP SinkFilter::QueryVendorInfo(LPWSTR* info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

IPin* SinkFilter::InputPin() { return static_cast<IPin*>(&pin_); }

void SinkFilter::Shutdown() {
    std::lock_guard lock(state_lock_);
    pin_.ShutDown();
}

}  // namespace DShow
