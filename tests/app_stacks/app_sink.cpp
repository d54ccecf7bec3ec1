/*
 * Stands in for an app's receiving filter: one input pin answers the camera's connection questions
 * by the habits it was given, and every sample handed over is judged and noted. A connection sets
 * the format in which bytes are read. Each sample then goes from the pin to the filter's receive,
 * which may take over a type the sample brings, measures the bytes against one frame and adds the
 * result to the record. Tests wait on that record while the streaming thread fills it. The pin's
 * lock guards its connection and allocator, format_lock_ the formats.
 */
#include "tests/app_stacks/app_sink.h"

#include <algorithm>
#include <cstring>

#include "dshow/enumerators.h"
#include "dshow/pin_base.h"
#include "tools/vcam_client/frame_to_bgr.h"

using Microsoft::WRL::ComPtr;

namespace app_stacks {
namespace {

bool is_rgb(PixelFormat format) {
    return format == PixelFormat::RGB24 || format == PixelFormat::XRGB;
}

// What an app finds in biCompression for a subtype it takes.
DWORD compression_of(PixelFormat format) {
    // A FOURCC subtype carries its code in the GUID's first field, so Data1 is the very value that
    // belongs in biCompression.
    return is_rgb(format) ? BI_RGB : DShow::subtype_from_pixel_format(format).Data1;
}

}  // namespace

void SampleRecord::add(SeenSample sample, const std::uint8_t* data, std::size_t length) {
    {
        std::lock_guard lock(lock_);
        samples_.push_back(sample);
        // A sample without usable bytes leaves the kept picture alone: receive passes length 0 for
        // a short one, so newest_ still holds the last whole frame.
        if (data != nullptr && length > 0) newest_.assign(data, data + length);
    }
    arrived_.notify_all();
}

std::size_t SampleRecord::count() {
    std::lock_guard lock(lock_);
    return samples_.size();
}

bool SampleRecord::wait_for(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(lock_);
    return arrived_.wait_for(lock, timeout, [&] { return samples_.size() >= count; });
}

bool SampleRecord::wait_for_picture(std::size_t after, std::chrono::milliseconds timeout) {
    std::unique_lock lock(lock_);
    return arrived_.wait_for(lock, timeout, [&] {
        // The start is clamped to the end of the list: with `after` 30 and 12 samples so far the
        // range is empty and the wait goes on. Short samples are ruled out by their own flag,
        // since their placeholder flag is false too.
        return std::any_of(samples_.begin() + std::min(after, samples_.size()), samples_.end(),
                           [](const SeenSample& s) { return !s.short_of_frame && !s.placeholder; });
    });
}

std::vector<SeenSample> SampleRecord::samples() {
    std::lock_guard lock(lock_);
    return samples_;
}

std::vector<std::uint8_t> SampleRecord::newest_bytes() {
    std::lock_guard lock(lock_);
    return newest_;
}

void SampleRecord::clear() {
    std::lock_guard lock(lock_);
    samples_.clear();
    newest_.clear();
}

bool is_placeholder(const DShow::VideoFormat& format, const std::uint8_t* data, std::size_t length) {
    if (data == nullptr || length == 0) return false;
    if (!is_rgb(format.format)) {
        // Y, U and V are all 127, so packed and planar layouts can be tested byte by byte without
        // knowing which is which.
        return std::all_of(data, data + length, [](std::uint8_t b) { return b == 127; });
    }
    std::uint8_t grey[3];
    // The comparison below is exact, so an RGB pixel that differs from this conversion by one in
    // one channel already counts as a picture.
    yuv_to_bgr_pixel(127, 127, 127, grey);
    const std::size_t pixel = format.format == PixelFormat::RGB24 ? 3 : 4;
    // Only whole pixels are compared: with 4-byte pixels and 10 bytes, those at 0 and 4 are looked
    // at, bytes 8 and 9 are not.
    for (std::size_t at = 0; at + pixel <= length; at += pixel) {
        if (std::memcmp(data + at, grey, 3) != 0) return false;
    }
    return true;
}

// The input pin: a part of the sink that shares its reference count.
class AppSink::Pin final : public DShow::ComPart<DShow::PinBase, IMemInputPin> {
public:
    explicit Pin(AppSink& sink) : ComPart(sink, PINDIR_INPUT, L"In"), sink_(sink) {}

    STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override {
        if (connector == nullptr || type == nullptr) return E_POINTER;
        DShow::VideoFormat format;
        if (!sink_.takes(*type, &format)) return VFW_E_TYPE_NOT_ACCEPTED;
        {
            std::lock_guard lock(lock_);
            // Refusing before anything is assigned keeps the existing peer and its type intact.
            if (peer_) return VFW_E_ALREADY_CONNECTED;
            peer_ = connector;
            connection_type_.Assign(*type);
        }
        // Both apps read the size of every frame from the connection's type.
        std::lock_guard lock(sink_.format_lock_);
        // Also replaces a format that a sample brought during an earlier connection.
        sink_.current_ = format;
        sink_.connected_ = true;
        return S_OK;
    }
    STDMETHODIMP Disconnect() override {
        {
            std::lock_guard lock(lock_);
            if (!peer_) return S_FALSE;
            peer_.Reset();
            connection_type_.Reset();
            allocator_.Reset();
        }
        std::lock_guard lock(sink_.format_lock_);
        sink_.connected_ = false;
        return S_OK;
    }
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* type) override {
        if (type == nullptr) return E_POINTER;
        if (sink_.habits_.query_accept == QueryAcceptAnswer::AlwaysFalse) return S_FALSE;
        DShow::VideoFormat ignored;
        // ReceiveConnection would accept the very types refused here, so this answer does not tell
        // whether a connection can be made.
        return sink_.takes(*type, &ignored) ? S_FALSE : S_OK;
    }
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** types) override {
        if (types == nullptr) return E_POINTER;
        // The captured ComPtr keeps the filter alive while the enumerator's callback exists, even
        // if the app has let go of the sink.
        return DShow::hand_out(
            DShow::create_media_type_enumerator([sink = ComPtr<AppSink>(&sink_)] { return sink->offered_types(); }),
            types);
    }
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override {
        // The call is counted and still passed on, so the graph carries on and the test can judge
        // the count afterwards.
        if (sink_.habits_.forbids_segment_and_id) ++sink_.forbidden_calls_;
        return PinBase::NewSegment(start, stop, rate);
    }
    STDMETHODIMP QueryId(LPWSTR* id) override {
        if (sink_.habits_.forbids_segment_and_id) ++sink_.forbidden_calls_;
        return PinBase::QueryId(id);
    }

    STDMETHODIMP GetAllocator(IMemAllocator** allocator) override {
        if (allocator == nullptr) return E_POINTER;
        *allocator = nullptr;
        if (!sink_.habits_.own_allocator) return VFW_E_NO_ALLOCATOR;
        std::lock_guard lock(lock_);
        // Made on the first request and handed out again until Disconnect drops it or
        // NotifyAllocator puts another in its place.
        if (!allocator_) {
            const HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                                IID_PPV_ARGS(allocator_.GetAddressOf()));
            if (FAILED(hr)) return hr;
        }
        *allocator = allocator_.Get();
        (*allocator)->AddRef();
        return S_OK;
    }
    STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL) override {
        std::lock_guard lock(lock_);
        allocator_ = allocator;
        return S_OK;
    }
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    STDMETHODIMP Receive(IMediaSample* sample) override { return sink_.receive(sample); }
    STDMETHODIMP ReceiveMultiple(IMediaSample** samples, long count, long* processed) override {
        return DShow::receive_each(*this, samples, count, processed);
    }
    STDMETHODIMP ReceiveCanBlock() override { return S_FALSE; }

private:
    AppSink& sink_;
    ComPtr<IMemAllocator> allocator_;  // guarded by lock_
};

ComPtr<AppSink> AppSink::Create(SinkHabits habits) {
    return DShow::make_com_object([&] { return new AppSink(std::move(habits)); });
}

// The base is initialised before the members, so habits.name is read before the move empties it.
AppSink::AppSink(SinkHabits habits)
    : ComObject(CLSID_NULL, habits.name), habits_(std::move(habits)), pin_(std::make_unique<Pin>(*this)) {}

// Defined here because unique_ptr needs the complete Pin to delete it, and the header only
// declares that class.
AppSink::~AppSink() = default;

std::size_t AppSink::PinCount() {
    return 1;
}

DShow::PinBase* AppSink::PinAt(std::size_t) {
    return pin_.get();
}

IPin* AppSink::InputPin() {
    return pin_.get();
}

void AppSink::ExpectFormat(const DShow::VideoFormat& format) {
    std::lock_guard lock(format_lock_);
    expected_ = format;
}

bool AppSink::ConnectedFormat(DShow::VideoFormat* format) {
    AM_MEDIA_TYPE type{};
    if (pin_->ConnectionMediaType(&type) != S_OK) return false;
    const bool parsed = DShow::parse_video_media_type(type, format);
    DShow::free_media_type_fields(type);
    return parsed;
}

STDMETHODIMP AppSink::Run(REFERENCE_TIME start) {
    // Stored before the base class is told to run, so a sample that finds the sink running is not
    // measured against an earlier start.
    run_start_ = start;
    return FilterBase::Run(start);
}

bool AppSink::takes(const AM_MEDIA_TYPE& type, DShow::VideoFormat* format) const {
    // The cast below relies on this check: only FORMAT_VideoInfo promises a VIDEOINFOHEADER in
    // pbFormat.
    if (type.formattype != FORMAT_VideoInfo || !DShow::parse_video_media_type(type, format)) return false;
    if (std::find(habits_.takes.begin(), habits_.takes.end(), format->format) == habits_.takes.end()) return false;
    const auto* header = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
    DWORD compression = 0;
    std::memcpy(&compression, &header->bmiHeader.biCompression, sizeof compression);  // may be unaligned
    // A matching subtype is not enough: YUY2 with BI_RGB in biCompression is refused.
    return compression == compression_of(format->format);
}

std::vector<DShow::MediaType> AppSink::offered_types() const {
    DShow::VideoFormat expected;
    {
        std::lock_guard lock(format_lock_);
        // Copied out so that the types are built without holding the lock.
        expected = expected_;
    }
    std::vector<DShow::MediaType> types;
    for (PixelFormat format : habits_.offers) {
        DShow::MediaType type;
        if (DShow::build_video_media_type(format, expected.width, expected.height, expected.interval, &type)) {
            types.push_back(std::move(type));
        }
    }
    return types;
}

// Runs on the camera's streaming thread.
HRESULT AppSink::receive(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    SeenSample seen;
    seen.sink_state = State();
    AM_MEDIA_TYPE* brought_raw = nullptr;
    if (sample->GetMediaType(&brought_raw) == S_OK && brought_raw != nullptr) {
        const DShow::TaskMemMediaType brought(brought_raw);
        seen.brought_type = true;
        if (!DShow::parse_video_media_type(*brought, &seen.brought)) seen.brought = {PixelFormat::Unknown, 0, 0, 0};
        DShow::VideoFormat followed;
        // The brought type is noted in either case, but changes how bytes are read only if the app
        // follows such types and takes this one.
        if (habits_.follows_sample_types && takes(*brought, &followed)) {
            std::lock_guard lock(format_lock_);
            current_ = followed;
        }
    }
    {
        std::lock_guard lock(format_lock_);
        seen.format = current_;
    }
    BYTE* data = nullptr;
    seen.length = sample->GetActualDataLength();
    // A length beyond the buffer is treated as no data, so nothing reads past the sample's memory.
    if (FAILED(sample->GetPointer(&data)) || data == nullptr || seen.length > sample->GetSize()) seen.length = 0;
    const std::size_t frame = pixel_format_frame_size(seen.format.format, seen.format.width, seen.format.height);
    // For YUY2 at 640x480 a frame is 640 * 480 * 2 = 614400 bytes; a sample of 460800 is short,
    // and none of its bytes are judged or kept.
    seen.short_of_frame = seen.length <= 0 || static_cast<std::size_t>(seen.length) < frame;
    const std::size_t used = seen.short_of_frame ? 0 : frame;
    seen.placeholder = !seen.short_of_frame && is_placeholder(seen.format, data, used);
    // Only S_OK means both times are set; a sample with a start but no stop gives another success
    // code and counts as having none.
    seen.has_times = sample->GetTime(&seen.start, &seen.stop) == S_OK;
    const ComPtr<IReferenceClock> clock = ReferenceClock();
    REFERENCE_TIME now = 0;
    if (clock && seen.sink_state == State_Running && SUCCEEDED(clock->GetTime(&now))) {
        seen.has_stream_time = true;
        // In units of 100 ns: a clock at 5000000 and a start of 2000000 give 3000000, which is 0.3
        // s into the stream.
        seen.stream_time = now - run_start_;
    }
    record.add(seen, data, used);
    // The sample is recorded before it is answered, so tests see refused ones as well.
    return seen.short_of_frame && habits_.refuses_short_samples ? S_FALSE : S_OK;
}

}  // namespace app_stacks
