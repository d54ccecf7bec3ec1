// Samples of the output pin: taken from the connection's allocator and
// delivered by the filter's streaming thread, and the state changes that
// start and end that traffic.
#include <algorithm>
#include <iterator>
#include <limits>
#include <tuple>
#include <utility>

#include "common/win/com_util.h"
#include "common/win/performance_clock.h"
#include "dshow/filter_base.h"
#include "dshow/output_pin.h"

using Microsoft::WRL::ComPtr;

namespace DShow {
namespace {

// Bytes of a sample of the connection: packed, or at the stride of a wider
// surface the downstream asked for.
std::size_t frame_bytes(const VideoFormat& format, std::int32_t stride) {
    return stride == 0 ? sample_size_of(format.format, format.width, format.height)
                       : pixel_format_strided_frame_size(format.format, stride, format.height);
}

}  // namespace

// --- state changes (client thread, filter's state lock held) -----------------

HRESULT OutputPinImpl::Activate() {
    ComPtr<IMemAllocator> allocator;
    {
        std::lock_guard<std::mutex> lock(lock_);
        allocator = connection_.allocator;
        stats_ = DeliveryStats{};
    }
    return allocator ? allocator->Commit() : S_OK;
}

void OutputPinImpl::Deactivate() {
    // The filter is already Stopped here, so no DeliverSample that starts
    // from now on delivers.
    ComPtr<IPin> peer;
    ComPtr<IMemAllocator> allocator;
    {
        std::lock_guard<std::mutex> lock(lock_);
        peer = peer_;
        allocator = connection_.allocator;
    }
    if (allocator) allocator->Decommit();  // releases a GetBuffer that waits
    if (peer) peer->BeginFlush();          // releases a Receive that waits
    { std::lock_guard<std::mutex> wait_for_delivery(delivery_lock_); }
    if (peer) peer->EndFlush();
}

// --- streaming thread -----------------------------------------------------------

void OutputPinImpl::release_pending() {
    // The sample goes back first, then the allocator it came from.
    pending_.Reset();
    pending_allocator_.Reset();
    pending_capacity_ = 0;
}

bool OutputPinImpl::AcquireSampleBuffer(SampleBuffer* sample) {
    if (sample == nullptr) return false;
    *sample = SampleBuffer{};
    release_pending();

    ComPtr<IMemAllocator> allocator;
    VideoFormat format;
    std::int32_t stride = 0;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!peer_ || !connection_.allocator) return false;
        allocator = connection_.allocator;
        format = connection_.format;
        stride = connection_.stride;
    }

    // May wait for a free buffer: no lock held.
    ComPtr<IMediaSample> taken;
    if (FAILED(allocator->GetBuffer(&taken, nullptr, nullptr, 0)) || !taken) return false;

    // A downstream that wants the picture laid out otherwise (a renderer's
    // wider surface) says so on the sample it hands out, after the pin's
    // QueryAccept took it; it holds from this sample on.
    AM_MEDIA_TYPE* changed = nullptr;
    if (taken->GetMediaType(&changed) == S_OK && changed != nullptr) {
        const std::optional<std::int32_t> wanted = downstream_stride(*changed);
        if (wanted) {
            std::lock_guard<std::mutex> lock(lock_);
            if (connection_.allocator == allocator) {
                connection_.stride = *wanted;
                connection_type_.Assign(*changed);
            }
            stride = *wanted;
        }
        delete_media_type(changed);
    }

    const std::size_t needed = frame_bytes(format, stride);
    BYTE* data = nullptr;
    if (needed == 0 || FAILED(taken->GetPointer(&data)) || data == nullptr) return false;
    const long capacity = taken->GetSize();
    if (capacity < 0 || static_cast<std::size_t>(capacity) < needed) return false;

    // A raw frame fills exactly its size; a compressed one may use the buffer.
    const std::size_t length = is_compressed_format(format.format) ? static_cast<std::size_t>(capacity) : needed;
    if (FAILED(taken->SetActualDataLength(static_cast<long>(length)))) return false;
    taken->SetSyncPoint(TRUE);
    taken->SetDiscontinuity(FALSE);
    taken->SetPreroll(FALSE);

    // Swap: mingw-w64's ComPtr move assignment copies (an AddRef and a
    // Release per frame). What was pending before is released here.
    pending_allocator_.Swap(allocator);
    pending_.Swap(taken);
    pending_capacity_ = static_cast<std::size_t>(capacity);
    sample->data = data;
    sample->size = length;
    sample->capacity = pending_capacity_;
    sample->format = format;
    sample->stride = stride;
    return true;
}

void OutputPinImpl::SetSampleLength(std::size_t length) {
    if (!pending_) return;
    pending_->SetActualDataLength(static_cast<long>(std::min(length, pending_capacity_)));
}

void OutputPinImpl::DeliverSample(std::int64_t start_time, std::int64_t stop_time) {
    if (!pending_) return;
    // Declared first so it goes last: the sample's memory is the allocator's.
    ComPtr<IMemAllocator> allocator;
    allocator.Swap(pending_allocator_);
    ComPtr<IMediaSample> sample;
    sample.Swap(pending_);
    release_pending();
    REFERENCE_TIME start = start_time;
    REFERENCE_TIME stop = stop_time;
    sample->SetTime(&start, &stop);
    sample->SetMediaTime(&start, &stop);

    std::lock_guard<std::mutex> delivering(delivery_lock_);
    ComPtr<IMemInputPin> input;  // a reference of our own for the call
    {
        std::lock_guard<std::mutex> lock(lock_);
        input = connection_.input;
    }
    // A live source delivers only while running: paused, it has nothing to
    // cue, and a paused renderer would hold the sample anyway.
    if (!input || source().State() != State_Running) return;
    const HRESULT hr = input->Receive(sample.Get());
    const std::int64_t now = static_cast<std::int64_t>(performance_clock_now());
    std::lock_guard<std::mutex> lock(lock_);
    if (hr == S_OK) {
        delivery_stats_delivered(stats_, now);
    } else {
        delivery_stats_dropped(stats_, 1);  // the downstream refused it
    }
}

void OutputPinImpl::CountDroppedFrames(std::int64_t count) {
    if (count <= 0) return;
    std::lock_guard<std::mutex> lock(lock_);
    delivery_stats_dropped(stats_, count);
}

std::int64_t OutputPinImpl::MeasuredInterval() const {
    std::lock_guard<std::mutex> lock(lock_);
    return stats_.smoothed_interval;
}

// --- IAMDroppedFrames (client threads) ------------------------------------------

namespace {

LONG as_long(std::int64_t value) {
    return static_cast<LONG>(std::min<std::int64_t>(value, std::numeric_limits<LONG>::max()));
}

}  // namespace

STDMETHODIMP OutputPinImpl::GetNumDropped(LONG* number) {
    if (number == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(lock_);
    *number = as_long(stats_.dropped);
    return S_OK;
}

STDMETHODIMP OutputPinImpl::GetNumNotDropped(LONG* number) {
    if (number == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(lock_);
    *number = as_long(stats_.delivered);
    return S_OK;
}

STDMETHODIMP OutputPinImpl::GetDroppedInfo(LONG size, LONG* numbers, LONG* copied) {
    if (numbers == nullptr || copied == nullptr) return E_POINTER;
    if (size <= 0) return E_INVALIDARG;
    std::int64_t kept[std::tuple_size_v<decltype(stats_.recent_dropped)>];
    std::size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(lock_);
        count = delivery_stats_dropped_numbers(stats_, kept, std::min<std::size_t>(static_cast<std::size_t>(size),
                                                                                     std::size(kept)));
    }
    for (std::size_t i = 0; i < count; ++i) numbers[i] = as_long(kept[i]);
    *copied = static_cast<LONG>(count);
    return S_OK;
}

STDMETHODIMP OutputPinImpl::GetAverageFrameSize(LONG* size) {
    if (size == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(lock_);
    if (!peer_) return VFW_E_NOT_CONNECTED;
    // Raw frames are all of the connection's size (at its stride).
    *size = as_long(static_cast<std::int64_t>(frame_bytes(connection_.format, connection_.stride)));
    return S_OK;
}

}  // namespace DShow
