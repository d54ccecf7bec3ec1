/*
 * Implements a sink filter whose options decide which formats it takes, which allocator it offers
 * and whether it holds on to samples. A source connects through ReceiveConnection, settles the
 * allocator and then calls Receive on its streaming thread; receive turns each sample into a
 * record, appends it under mutex_ and wakes WaitForSamples. Connection state is guarded by the
 * pin's lock_, and receive takes lock_ while holding mutex_, so code holding lock_ must not take
 * mutex_. release_running_source builds on this to test the release of a source that is still
 * streaming.
 */
#include "tests/dshow/test_sink.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "common/win/com_util.h"

using Microsoft::WRL::ComPtr;

namespace test_sink {

// The input pin: a part of the sink that shares its reference count.
// The memory allocator, but for one buffer that carries a media type: what
// a renderer does to ask its source for a wider surface.
class SurfaceAllocator final : public DShow::ComObject<IMemAllocator> {
public:
    // at counts from 0 over the buffers handed out: with at = 2 the third one carries the type.
    static ComPtr<IMemAllocator> Create(ComPtr<IMemAllocator> inner, const DShow::MediaType& type, std::size_t at) {
        return DShow::make_com_object([&] { return new SurfaceAllocator(std::move(inner), type, at); });
    }
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
        return inner_->SetProperties(request, actual);
    }
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* properties) override { return inner_->GetProperties(properties); }
    STDMETHODIMP Commit() override { return inner_->Commit(); }
    STDMETHODIMP Decommit() override { return inner_->Decommit(); }
    STDMETHODIMP GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) override {
        const HRESULT hr = inner_->GetBuffer(sample, start, stop, flags);
        if (SUCCEEDED(hr) && *sample != nullptr) {
            // Failed calls do not advance the count, and its post-increment matches at_ once, so
            // one buffer alone gets the type.
            if (handed_out_++ == at_) (*sample)->SetMediaType(const_cast<AM_MEDIA_TYPE*>(&type_.get()));
        }
        return hr;
    }
    STDMETHODIMP ReleaseBuffer(IMediaSample* sample) override { return inner_->ReleaseBuffer(sample); }

private:
    SurfaceAllocator(ComPtr<IMemAllocator> inner, const DShow::MediaType& type, std::size_t at)
        : inner_(std::move(inner)), type_(type), at_(at) {}
    ComPtr<IMemAllocator> inner_;
    const DShow::MediaType type_;
    const std::size_t at_;
    std::atomic<std::size_t> handed_out_{0};
};

class TestSink::Pin final : public DShow::ComPart<DShow::PinBase, IMemInputPin> {
public:
    explicit Pin(TestSink& sink) : ComPart(sink, PINDIR_INPUT, L"In"), sink_(sink) {}

    // IPin; the rest is PinBase's.
    STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override {
        if (connector == nullptr || type == nullptr) return E_POINTER;
        std::lock_guard<std::mutex> lock(lock_);
        if (peer_) return VFW_E_ALREADY_CONNECTED;
        if (!sink_.accepts(*type)) return VFW_E_TYPE_NOT_ACCEPTED;
        peer_ = connector;
        connection_type_.Assign(*type);
        return S_OK;
    }
    // Forgets the allocator along with the peer, which is why release_running_source fetches it
    // first. Samples in held_ are not touched.
    STDMETHODIMP Disconnect() override {
        std::lock_guard<std::mutex> lock(lock_);
        if (!peer_) return S_FALSE;
        peer_.Reset();
        connection_type_.Reset();
        allocator_.Reset();
        return S_OK;
    }
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* type) override {
        if (type == nullptr) return E_POINTER;
        return sink_.accepts(*type) ? S_OK : S_FALSE;
    }
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    STDMETHODIMP BeginFlush() override {
        sink_.flushing_ = true;
        ++sink_.flushes_;
        return S_OK;
    }
    STDMETHODIMP EndFlush() override {
        sink_.flushing_ = false;
        return S_OK;
    }

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator** allocator) override {
        if (allocator == nullptr) return E_POINTER;
        *allocator = nullptr;
        if (!sink_.options_.offer_allocator) return VFW_E_NO_ALLOCATOR;
        ComPtr<IMemAllocator> memory;
        const HRESULT hr =
            CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&memory));
        if (FAILED(hr)) return hr;
        if (sink_.options_.surface_type->pbFormat == nullptr) {
            *allocator = memory.Detach();
            return S_OK;
        }
        return DShow::hand_out(SurfaceAllocator::Create(std::move(memory), sink_.options_.surface_type,
                                                        sink_.options_.surface_from),
                               allocator);
    }
    STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL) override {
        if (allocator == nullptr) return E_POINTER;
        std::lock_guard<std::mutex> lock(lock_);
        allocator_ = allocator;
        return S_OK;
    }
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override {
        if (properties == nullptr) return E_POINTER;
        if (!sink_.options_.has_requirements) return E_NOTIMPL;
        *properties = sink_.options_.requirements;
        return S_OK;
    }
    STDMETHODIMP Receive(IMediaSample* sample) override { return sink_.receive(sample); }
    STDMETHODIMP ReceiveMultiple(IMediaSample** samples, long count, long* processed) override {
        return DShow::receive_each(*this, samples, count, processed);
    }
    // Receive does no waiting for buffers or clocks; with hold_samples it is the source that comes
    // to wait, in its allocator.
    STDMETHODIMP ReceiveCanBlock() override { return S_FALSE; }

    ComPtr<IMemAllocator> NotifiedAllocator() {
        std::lock_guard<std::mutex> lock(lock_);
        return allocator_;
    }
    bool ConnectionFormat(DShow::VideoFormat* format) {
        std::lock_guard<std::mutex> lock(lock_);
        return peer_ && DShow::parse_video_media_type(*connection_type_.get(), format);
    }
    // A type on a sample changes the connection from this sample on.
    void TakeSampleType(const DShow::MediaType& type) {
        std::lock_guard<std::mutex> lock(lock_);
        connection_type_ = type;
    }

private:
    TestSink& sink_;
    ComPtr<IMemAllocator> allocator_;  // guarded by lock_
};

ComPtr<TestSink> TestSink::Create(const SinkOptions& options) {
    return DShow::make_com_object([&] { return new TestSink(options); });
}

TestSink::TestSink(const SinkOptions& options)
    : ComObject(CLSID_NULL, L"Test sink"), options_(options), pin_(std::make_unique<Pin>(*this)) {}

// Defined here, where Pin is a complete type, as unique_ptr needs in order to delete it.
TestSink::~TestSink() = default;

std::size_t TestSink::PinCount() {
    return 1;
}

DShow::PinBase* TestSink::PinAt(std::size_t) {
    return pin_.get();
}

// Without a predicate, whatever parses as video is taken, including a subtype that reads as
// Unknown.
bool TestSink::accepts(const AM_MEDIA_TYPE& type) const {
    DShow::VideoFormat format;
    if (!DShow::parse_video_media_type(type, &format)) return false;
    return !options_.accepts || options_.accepts(format);
}

// Runs on the source's streaming thread.
HRESULT TestSink::receive(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    ReceivedSample record;
    // Paused counts as accepting; a stopped or flushing sink refuses, but still records the sample
    // below.
    record.accepted = State() != State_Stopped && !flushing_;
    // Compared with S_OK: a sample with a start but no stop time returns a different success code
    // and does not count as timed.
    record.has_time = sample->GetTime(&record.start, &record.stop) == S_OK;
    record.has_media_time = sample->GetMediaTime(&record.media_start, &record.media_stop) == S_OK;
    record.length = sample->GetActualDataLength();
    record.size = sample->GetSize();
    // These return S_FALSE for no, which SUCCEEDED would take for yes.
    record.sync_point = sample->IsSyncPoint() == S_OK;
    record.discontinuity = sample->IsDiscontinuity() == S_OK;
    record.preroll = sample->IsPreroll() == S_OK;
    DShow::MediaType brought;
    AM_MEDIA_TYPE* raw_type = nullptr;
    if (sample->GetMediaType(&raw_type) == S_OK && raw_type != nullptr) {
        const DShow::TaskMemMediaType type(raw_type);
        record.has_media_type = DShow::parse_video_media_type(*type, &record.media_type_format);
        brought.Assign(*type);
    }
    // Kept apart because record is moved into samples_ before the return.
    const bool accepted = record.accepted;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Bytes are copied for the first keep_bytes_of records, refused ones included; for later
        // ones bytes is not filled.
        if (samples_.size() < options_.keep_bytes_of) {
            BYTE* data = nullptr;
            if (SUCCEEDED(sample->GetPointer(&data)) && data && record.length > 0) {
                record.bytes.assign(data, data + record.length);
            }
        }
        if (record.has_media_type && accepted) pin_->TakeSampleType(brought);
        // The extra reference keeps the buffer from going back to its allocator until
        // ReleaseHeldSamples.
        if (accepted && options_.hold_samples) held_.emplace_back(sample);
        samples_.push_back(std::move(record));
    }
    arrived_.notify_all();
    return accepted ? S_OK : VFW_E_WRONG_STATE;
}

IPin* TestSink::InputPin() {
    return pin_.get();
}

ComPtr<IMemAllocator> TestSink::NotifiedAllocator() {
    return pin_->NotifiedAllocator();
}

bool TestSink::ConnectionFormat(DShow::VideoFormat* format) {
    return pin_->ConnectionFormat(format);
}

std::vector<ReceivedSample> TestSink::Samples() {
    std::lock_guard<std::mutex> lock(mutex_);
    return samples_;
}

std::size_t TestSink::SampleCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return samples_.size();
}

// count is a total since creation, refused samples included, so earlier arrivals satisfy it at
// once. False means the timeout passed first.
bool TestSink::WaitForSamples(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return samples_.size() >= count; });
}

int TestSink::FlushCount() {
    return flushes_;
}

void TestSink::ReleaseHeldSamples() {
    // Samples are released after the lock is gone: a returned buffer can wake the source's thread,
    // whose next receive needs mutex_.
    std::vector<ComPtr<IMediaSample>> held;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held.swap(held_);
    }
}

// Checks that the last Release of a source returns while its streaming thread is blocked for a
// buffer. The caller must move in its references and keep none, and the sink must have been
// created with hold_samples, or buffers would return and the thread would not block. count is
// written on success alone; false means a failed setup or a timeout.
bool release_running_source(ComPtr<IBaseFilter> source, ComPtr<IPin> output, TestSink& sink,
                            std::chrono::milliseconds timeout, ULONG* count) {
    using namespace std::chrono_literals;
    // The sink runs before the source, as a stopped sink refuses samples.
    if (output->Connect(sink.InputPin(), nullptr) != S_OK || sink.Run(0) != S_OK || source->Pause() != S_OK ||
        source->Run(0) != S_OK || !sink.WaitForSamples(1, timeout)) {
        return false;
    }
    const ComPtr<IMemAllocator> allocator = sink.NotifiedAllocator();
    ALLOCATOR_PROPERTIES properties{};
    // With cBuffers = 3, three held samples mean no buffer is left for a fourth.
    if (!allocator || FAILED(allocator->GetProperties(&properties)) ||
        !sink.WaitForSamples(static_cast<std::size_t>(properties.cBuffers), timeout)) {
        return false;
    }
    std::this_thread::sleep_for(300ms);  // the next round now waits in GetBuffer
    // Drops the sink's reference to the source's pin, then ours, so that source holds the last
    // one.
    sink.InputPin()->Disconnect();
    output.Reset();

    // Shared with the thread, which may still write to it after a timeout has ended this function.
    struct Outcome {
        std::atomic<bool> returned{false};
        std::atomic<ULONG> count{0};
    };
    const auto outcome = std::make_shared<Outcome>();
    std::thread releasing([outcome, raw = source.Detach()] {
        // Stored before returned, so whoever sees returned true also reads the final count.
        outcome->count = raw->Release();
        outcome->returned = true;
    });
    for (auto waited = 0ms; waited < timeout && !outcome->returned; waited += 10ms) std::this_thread::sleep_for(10ms);
    if (!outcome->returned) {
        // Joining would wait for a Release that may not come back, and destroying a joinable
        // thread ends the program.
        releasing.detach();
        return false;
    }
    releasing.join();
    *count = outcome->count;
    sink.ReleaseHeldSamples();  // back to the allocator, which we still hold
    return true;
}

}  // namespace test_sink
