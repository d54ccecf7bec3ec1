#include "dshow/output_filter.h"

#include "dshow/output_pin.h"

namespace DShow {

int bits_per_pixel(PixelFormat format) {
    switch (format) {
        case PixelFormat::ARGB:
        case PixelFormat::XRGB:
            return 32;
        case PixelFormat::I420:
        case PixelFormat::NV12:
        case PixelFormat::YV12:
            return 12;
        case PixelFormat::Y800:
            return 8;
        case PixelFormat::YVYU:
        case PixelFormat::YUY2:
        case PixelFormat::UYVY:
            return 16;
        default:
            return 0;
    }
}

OutputFilter::OutputFilter(PixelFormat format, std::int32_t width, std::int32_t height, std::int64_t interval)
    : pin_(std::make_unique<OutputPinImpl>(*this, VideoFormat{format, width, height, interval})) {}

OutputFilter::~OutputFilter() = default;

STDMETHODIMP_(ULONG) OutputFilter::GetMiscFlags() { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

OutputPin& OutputFilter::Pin() { return *pin_; }

HRESULT OutputFilter::CheckSetFormat(const VideoFormat&) { return S_OK; }

HRESULT OutputFilter::CheckConnect(const VideoFormat&) { return S_OK; }

std::size_t OutputFilter::PinCount() { return 1; }

PinBase* OutputFilter::PinAt(std::size_t) { return pin_.get(); }

bool OutputFilter::LiveSource() const { return true; }

// Client's thread, the state lock held.
HRESULT OutputFilter::StartStreaming() { return pin_->Activate(); }

void OutputFilter::StopStreaming() { pin_->Deactivate(); }

}  // namespace DShow
