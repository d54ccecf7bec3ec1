#include "tests/dshow/test_sink.h"

#include <cstring>
#include <cwchar>

#include "common/win/com_util.h"
#include "dshow/enum_pins.h"

using Microsoft::WRL::ComPtr;

namespace test_sink {

// The input pin: a part of the sink that shares its reference count.
class TestSink::Pin final : public IPin, public IMemInputPin {
public:
    explicit Pin(TestSink& sink) : sink_(sink) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPin)) {
            *out = static_cast<IPin*>(this);
        } else if (IsEqualIID(riid, IID_IMemInputPin)) {
            *out = static_cast<IMemInputPin*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return sink_.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return sink_.Release(); }

    // IPin
    STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override {
        if (connector == nullptr || type == nullptr) return E_POINTER;
        std::lock_guard<std::mutex> lock(sink_.mutex_);
        if (sink_.peer_) return VFW_E_ALREADY_CONNECTED;
        if (!sink_.accepts(*type)) return VFW_E_TYPE_NOT_ACCEPTED;
        sink_.peer_ = connector;
        sink_.connection_type_.Assign(*type);
        return S_OK;
    }
    STDMETHODIMP Disconnect() override {
        std::lock_guard<std::mutex> lock(sink_.mutex_);
        if (!sink_.peer_) return S_FALSE;
        sink_.peer_.Reset();
        sink_.connection_type_.Reset();
        sink_.allocator_.Reset();
        return S_OK;
    }
    STDMETHODIMP ConnectedTo(IPin** pin) override {
        if (pin == nullptr) return E_POINTER;
        std::lock_guard<std::mutex> lock(sink_.mutex_);
        *pin = sink_.peer_.Get();
        if (*pin == nullptr) return VFW_E_NOT_CONNECTED;
        (*pin)->AddRef();
        return S_OK;
    }
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* type) override {
        if (type == nullptr) return E_POINTER;
        std::lock_guard<std::mutex> lock(sink_.mutex_);
        if (!sink_.peer_) {
            *type = AM_MEDIA_TYPE{};
            return VFW_E_NOT_CONNECTED;
        }
        return DShow::copy_media_type(type, *sink_.connection_type_.get());
    }
    STDMETHODIMP QueryPinInfo(PIN_INFO* info) override {
        if (info == nullptr) return E_POINTER;
        info->pFilter = &sink_;
        sink_.AddRef();
        info->dir = PINDIR_INPUT;
        std::wcscpy(info->achName, L"In");
        return S_OK;
    }
    STDMETHODIMP QueryDirection(PIN_DIRECTION* direction) override {
        if (direction == nullptr) return E_POINTER;
        *direction = PINDIR_INPUT;
        return S_OK;
    }
    STDMETHODIMP QueryId(LPWSTR* id) override {
        if (id == nullptr) return E_POINTER;
        *id = DShow::task_mem_string(L"In");
        return *id ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* type) override {
        if (type == nullptr) return E_POINTER;
        return sink_.accepts(*type) ? S_OK : S_FALSE;
    }
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP EndOfStream() override { return S_OK; }
    STDMETHODIMP BeginFlush() override {
        sink_.flushing_ = true;
        ++sink_.flushes_;
        return S_OK;
    }
    STDMETHODIMP EndFlush() override {
        sink_.flushing_ = false;
        return S_OK;
    }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator** allocator) override {
        if (allocator == nullptr) return E_POINTER;
        *allocator = nullptr;
        if (!sink_.options_.offer_allocator) return VFW_E_NO_ALLOCATOR;
        return CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(allocator));
    }
    STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL) override {
        if (allocator == nullptr) return E_POINTER;
        std::lock_guard<std::mutex> lock(sink_.mutex_);
        sink_.allocator_ = allocator;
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
        if (samples == nullptr || processed == nullptr) return E_POINTER;
        HRESULT hr = S_OK;
        for (*processed = 0; *processed < count && hr == S_OK; ++*processed) hr = sink_.receive(samples[*processed]);
        return hr;
    }
    STDMETHODIMP ReceiveCanBlock() override { return S_FALSE; }

private:
    TestSink& sink_;
};

ComPtr<TestSink> TestSink::Create(const SinkOptions& options) {
    return DShow::adopt_reference(new TestSink(options));
}

TestSink::TestSink(const SinkOptions& options) : options_(options), pin_(new Pin(*this)) {}

TestSink::~TestSink() { delete pin_; }

bool TestSink::accepts(const AM_MEDIA_TYPE& type) const {
    DShow::VideoFormat format;
    if (!DShow::parse_video_media_type(type, &format)) return false;
    return !options_.accepts || options_.accepts(format);
}

// Runs on the source's streaming thread.
HRESULT TestSink::receive(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    ReceivedSample record;
    record.accepted = state_ != State_Stopped && !flushing_;
    record.has_time = sample->GetTime(&record.start, &record.stop) == S_OK;
    record.has_media_time = sample->GetMediaTime(&record.media_start, &record.media_stop) == S_OK;
    record.length = sample->GetActualDataLength();
    record.size = sample->GetSize();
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
    const bool accepted = record.accepted;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (samples_.size() < options_.keep_bytes_of) {
            BYTE* data = nullptr;
            if (SUCCEEDED(sample->GetPointer(&data)) && data && record.length > 0) {
                record.bytes.assign(data, data + record.length);
            }
        }
        // A type on a sample changes the connection from this sample on.
        if (record.has_media_type && accepted) connection_type_ = brought;
        samples_.push_back(std::move(record));
    }
    arrived_.notify_all();
    return accepted ? S_OK : VFW_E_WRONG_STATE;
}

IPin* TestSink::InputPin() { return pin_; }

ComPtr<IMemAllocator> TestSink::NotifiedAllocator() {
    std::lock_guard<std::mutex> lock(mutex_);
    return allocator_;
}

bool TestSink::ConnectionFormat(DShow::VideoFormat* format) {
    std::lock_guard<std::mutex> lock(mutex_);
    return peer_ && DShow::parse_video_media_type(*connection_type_.get(), format);
}

std::vector<ReceivedSample> TestSink::Samples() {
    std::lock_guard<std::mutex> lock(mutex_);
    return samples_;
}

std::size_t TestSink::SampleCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return samples_.size();
}

bool TestSink::WaitForSamples(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return samples_.size() >= count; });
}

int TestSink::FlushCount() { return flushes_; }

STDMETHODIMP TestSink::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IPersist) && !IsEqualIID(riid, IID_IMediaFilter) &&
        !IsEqualIID(riid, IID_IBaseFilter)) {
        return E_NOINTERFACE;
    }
    *out = static_cast<IBaseFilter*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) TestSink::AddRef() { return static_cast<ULONG>(++references_); }

STDMETHODIMP_(ULONG) TestSink::Release() {
    const LONG count = --references_;
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
}

STDMETHODIMP TestSink::GetClassID(CLSID* clsid) {
    if (clsid == nullptr) return E_POINTER;
    *clsid = CLSID_NULL;
    return S_OK;
}

STDMETHODIMP TestSink::Stop() {
    state_ = State_Stopped;
    return S_OK;
}

STDMETHODIMP TestSink::Pause() {
    state_ = State_Paused;
    return S_OK;
}

STDMETHODIMP TestSink::Run(REFERENCE_TIME) {
    state_ = State_Running;
    return S_OK;
}

STDMETHODIMP TestSink::GetState(DWORD, FILTER_STATE* state) {
    if (state == nullptr) return E_POINTER;
    *state = state_;
    return S_OK;
}

STDMETHODIMP TestSink::SetSyncSource(IReferenceClock* clock) {
    std::lock_guard<std::mutex> lock(mutex_);
    clock_ = clock;
    return S_OK;
}

STDMETHODIMP TestSink::GetSyncSource(IReferenceClock** clock) {
    if (clock == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    *clock = clock_.Get();
    if (*clock) (*clock)->AddRef();
    return S_OK;
}

STDMETHODIMP TestSink::EnumPins(IEnumPins** pins) { return DShow::create_pin_enumerator(pin_, 0, pins); }

STDMETHODIMP TestSink::FindPin(LPCWSTR id, IPin** pin) {
    if (id == nullptr || pin == nullptr) return E_POINTER;
    *pin = nullptr;
    if (std::wcscmp(id, L"In") != 0) return VFW_E_NOT_FOUND;
    *pin = pin_;
    pin_->AddRef();
    return S_OK;
}

STDMETHODIMP TestSink::QueryFilterInfo(FILTER_INFO* info) {
    if (info == nullptr) return E_POINTER;
    std::wcscpy(info->achName, L"Test sink");
    std::lock_guard<std::mutex> lock(mutex_);
    info->pGraph = graph_;
    if (graph_) graph_->AddRef();
    return S_OK;
}

STDMETHODIMP TestSink::JoinFilterGraph(IFilterGraph* graph, LPCWSTR) {
    std::lock_guard<std::mutex> lock(mutex_);
    graph_ = graph;
    return S_OK;
}

STDMETHODIMP TestSink::QueryVendorInfo(LPWSTR* info) {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    return E_NOTIMPL;
}

}  // namespace test_sink
