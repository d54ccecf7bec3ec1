/*
 * Ties a source filter to its single pin: construction seeds the pin's format list, and starting
 * or stopping the stream is forwarded to the pin. The format checks accept everything unless a
 * derived filter overrides them.
 */
#include "dshow/output_filter.h"

#include "dshow/output_pin.h"

namespace DShow {

int bits_per_pixel(PixelFormat format) {
    // The kit's sizes have never covered these three.
    if (format == PixelFormat::RGB24 || format == PixelFormat::HDYC || format == PixelFormat::P010) return 0;
    return pixel_format_bits_per_pixel(format);
}

OutputFilter::OutputFilter(const CLSID& clsid, std::wstring own_name, const VideoFormat& first_format)
    : OutputFilter(clsid, std::move(own_name), single_format_entry(first_format)) {}

OutputFilter::OutputFilter(const CLSID& clsid, std::wstring own_name, const VideoFormatRange& first_entry)
    : ComObject(clsid, std::move(own_name)),
      first_format_(first_entry.preferred),
      pin_(std::make_unique<OutputPinImpl>(*this)) {
    // Runs before any derived constructor body, so this entry takes position 0 of the list clients
    // index.
    pin_->OfferVideoFormatRange(first_entry);
}

OutputFilter::~OutputFilter() = default;

STDMETHODIMP_(ULONG) OutputFilter::GetMiscFlags() {
    return AM_FILTER_MISC_FLAGS_IS_SOURCE;
}

OutputPin& OutputFilter::Pin() {
    return *pin_;
}

HRESULT OutputFilter::CheckSetFormat(const VideoFormat&) {
    return S_OK;
}

HRESULT OutputFilter::CheckConnect(const VideoFormat&) {
    return S_OK;
}

// Returned as given, while the pin stores a normalized entry; if they differ, an unbound pin
// enumerates this one first.
VideoFormat OutputFilter::PreferredFormat() {
    return first_format_;
}

std::size_t OutputFilter::PinCount() {
    return 1;
}

// The index is ignored because PinCount reports one pin, leaving 0 as the sole valid value.
PinBase* OutputFilter::PinAt(std::size_t) {
    return pin_.get();
}

bool OutputFilter::LiveSource() const {
    return true;
}

// Client's thread, the state lock held.
HRESULT OutputFilter::StartStreaming() {
    return pin_->Activate();
}

void OutputFilter::StopStreaming() {
    pin_->Deactivate();
}

}  // namespace DShow
