#include "capture/sink_filter.h"

#include <algorithm>
#include <utility>

namespace DShow {
namespace {

// {906854C5-2E55-462D-8DD4-AF458EFA72A6}
constexpr CLSID kSinkFilterClsid = {0x906854c5, 0x2e55, 0x462d, {0x8d, 0xd4, 0xaf, 0x45, 0x8e, 0xfa, 0x72, 0xa6}};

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
    return std::any_of(options.offered_types.begin(), options.offered_types.end(), [&](const MediaType& offered) {
        VideoFormat offered_format;
        return offered->subtype == type.subtype && parse_video_media_type(offered.get(), &offered_format) &&
               offered_format.width == format.width && offered_format.height == format.height;
    });
}

Microsoft::WRL::ComPtr<SinkFilter> SinkFilter::Create(SinkFilterOptions options) {
    return make_com_object([&] { return new SinkFilter(std::move(options)); });
}

SinkFilter::SinkFilter(SinkFilterOptions options)
    : ComObject(kSinkFilterClsid, options.filter_name), options_(std::move(options)), pin_(*this) {}

SinkFilter::~SinkFilter() = default;

std::size_t SinkFilter::PinCount() {
    return 1;
}

PinBase* SinkFilter::PinAt(std::size_t) {
    return &pin_;
}

// Client's thread, the state lock held.
HRESULT SinkFilter::StartStreaming() {
    pin_.SetReceiving(true);
    return S_OK;
}

void SinkFilter::StopStreaming() {
    pin_.SetReceiving(false);
    // A source waiting for a free sample is released, as from any renderer.
    pin_.DecommitAllocator();
}

IPin* SinkFilter::InputPin() {
    return static_cast<IPin*>(&pin_);
}

void SinkFilter::Shutdown() {
    std::lock_guard lock(StateLock());
    pin_.ShutDown();
}

}  // namespace DShow
