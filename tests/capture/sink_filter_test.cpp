// The sink filter on its own: connection rules, what reaches the handler,
// and that nothing does once it is stopped. Samples come from the system's
// own memory allocator; the peer is a minimal output pin.
#include "capture/sink_filter.h"
#include "dshow/com_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using DShow::MediaType;
using DShow::SinkFilter;
using DShow::SinkFilterOptions;
using DShow::SinkSample;
using Microsoft::WRL::ComPtr;

// An output pin that only tells its direction: all ReceiveConnection asks of
// a connector.
class PeerPin final : public DShow::ComObject<IPin> {
public:
    // The constructor is private, so a peer is made only here and handed out as a counted pointer.
    static ComPtr<IPin> Create(PIN_DIRECTION direction) {
        return DShow::make_com_object([&] { return new PeerPin(direction); });
    }
    STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect() override { return E_NOTIMPL; }
    STDMETHODIMP ConnectedTo(IPin**) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryDirection(PIN_DIRECTION* direction) override {
        *direction = direction_;
        return S_OK;
    }
    STDMETHODIMP QueryId(LPWSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP EndOfStream() override { return E_NOTIMPL; }
    STDMETHODIMP BeginFlush() override { return E_NOTIMPL; }
    STDMETHODIMP EndFlush() override { return E_NOTIMPL; }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return E_NOTIMPL; }

private:
    explicit PeerPin(PIN_DIRECTION direction) : direction_(direction) {}
    const PIN_DIRECTION direction_;
};

ComPtr<IPin> make_peer(PIN_DIRECTION direction) {
    return PeerPin::Create(direction);
}

MediaType video_type(PixelFormat format, int width, int height) {
    MediaType type;
    EXPECT_TRUE(DShow::build_video_media_type(format, width, height, 333333, &type));
    return type;
}

// What the handler saw, copied out of the call.
// What a handler call saw, kept: the sample's values with its bytes and the
// type's subtype and width copied (its pointers are not kept).
struct Seen {
    SinkSample sample;
    std::vector<std::uint8_t> bytes;
    GUID subtype{};
    LONG width = 0;
};

class SinkFilterTest : public testing::Test {
protected:
    void SetUp() override {
        // Accepts S_FALSE too, which means COM was already initialised on this thread and still
        // needs its CoUninitialize. Threads started by a test without initialising COM belong to
        // this multithreaded apartment, so they can use the same interface pointers.
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
        ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&allocator_)),
                  S_OK);
        // Two buffers of 1228800 bytes, aligned to 1 with no prefix. A test may hold two samples
        // at once; asking for a third would wait for a buffer that nobody gives back, which is why
        // tests reset samples before taking more.
        ALLOCATOR_PROPERTIES wanted{2, 640 * 480 * 4, 1, 0};
        ALLOCATOR_PROPERTIES actual{};
        ASSERT_EQ(allocator_->SetProperties(&wanted, &actual), S_OK);
        // GetBuffer fails on an allocator that is not committed.
        ASSERT_EQ(allocator_->Commit(), S_OK);
    }
    void TearDown() override {
        // The sink goes first because it may still hold this allocator through NotifyAllocator.
        // The allocator is released before CoUninitialize, which can unload the library its code
        // lives in.
        ReleaseSink();
        allocator_->Decommit();
        allocator_.Reset();
        CoUninitialize();
    }

    // Nothing of the test may keep the filter: ours is the last reference.
    void ReleaseSink() {
        // Makes a second call harmless: a test may release its sink itself, and TearDown then
        // comes through here again.
        if (!sink_) return;
        // Stopping comes before disconnecting, because the pin refuses Disconnect with
        // VFW_E_NOT_STOPPED while the filter is active.
        sink_->Stop();
        sink_->InputPin()->Disconnect();
        memory_pin_.Reset();
        // Reset returns the number of references left, so anything other than 0 means that a test
        // or the filter itself leaked one.
        EXPECT_EQ(sink_.Reset(), 0u);
    }

    // Records what the handler sees unless the options bring a handler.
    void MakeSink(SinkFilterOptions options = {}) {
        if (!options.on_sample)
            options.on_sample = [this](const SinkSample& sample) {
                // Runs inside the handler call, while the buffer and the type can still be read.
                // The cast to VIDEOINFOHEADER fits the types that video_type builds; a test
                // bringing another block type needs its own handler.
                Seen seen{sample,
                          {sample.data, sample.data + sample.length},
                          sample.media_type->subtype,
                          reinterpret_cast<const VIDEOINFOHEADER*>(sample.media_type->pbFormat)->bmiHeader.biWidth};
                // After the call the buffer goes back to the allocator and may be filled again, so
                // a kept pointer would show another sample's bytes.
                seen.sample.data = nullptr;
                seen.sample.media_type = nullptr;
                std::lock_guard lock(seen_lock_);
                seen_.push_back(std::move(seen));
            };
        sink_ = SinkFilter::Create(std::move(options));
        // An ASSERT in a helper leaves only the helper; the calling test goes on after the
        // failure.
        ASSERT_TRUE(sink_);
        ASSERT_EQ(sink_->InputPin()->QueryInterface(IID_PPV_ARGS(&memory_pin_)), S_OK);
    }

    void Connect(const MediaType& type) {
        ASSERT_EQ(sink_->InputPin()->ReceiveConnection(peer_.Get(), &type.get()), S_OK);
    }

    // A sample of `length` bytes counting up from `first`.
    ComPtr<IMediaSample> Sample(long length, std::uint8_t first = 0) {
        ComPtr<IMediaSample> sample;
        // With no flags set, GetBuffer waits until a buffer is free. The caller's reference keeps
        // the buffer out of the pool until it is reset.
        EXPECT_EQ(allocator_->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // Values wrap at 256: with first = 7, byte 1000 is 1007 mod 256 = 239. The length must fit
        // the buffer, as nothing here checks it.
        for (long i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(first + i);
        sample->SetActualDataLength(length);
        return sample;
    }

    HRESULT Receive(IMediaSample* sample) {
        // The pin holds no reference to a sample beyond the call.
        return memory_pin_->Receive(sample);
    }

    // Moving the list out leaves seen_ empty, so each call returns only what arrived since the
    // last one. Tests call this straight after Receive and so rely on the handler having finished
    // by the time Receive returns.
    std::vector<Seen> TakeSeen() {
        std::lock_guard lock(seen_lock_);
        return std::move(seen_);
    }

    ComPtr<IMemAllocator> allocator_;
    ComPtr<IPin> peer_ = make_peer(PINDIR_OUTPUT);
    ComPtr<SinkFilter> sink_;
    ComPtr<IMemInputPin> memory_pin_;
    std::mutex seen_lock_;
    std::vector<Seen> seen_;
};

// Two bytes a pixel give 614400 bytes. The tests of short samples treat this as the exact limit:
// one byte less is not a frame.
constexpr long kYuy2Frame = 640 * 480 * 2;

TEST_F(SinkFilterTest, AnswersItsInterfacesOnly) {
    MakeSink();
    // The filter and its pin are separate COM objects: asking one for the other's interface must
    // fail, and only IUnknown is answered by both. The last three rows are interfaces that neither
    // has.
    struct Case {
        const IID& iid;
        bool filter;
        bool pin;
    };
    const Case cases[] = {
        {IID_IUnknown, true, true},
        {IID_IPersist, true, false},
        {IID_IMediaFilter, true, false},
        {IID_IBaseFilter, true, false},
        {IID_IPin, false, true},
        {IID_IMemInputPin, false, true},
        {IID_IAMStreamConfig, false, false},
        {IID_IKsPropertySet, false, false},
        {IID_IReferenceClock, false, false},
    };
    for (const Case& c : cases) {
        ComPtr<IUnknown> got;
        EXPECT_EQ(sink_->QueryInterface(c.iid, &got) == S_OK, c.filter);
        // Checked besides the result code, because a refused QueryInterface must also leave the
        // pointer null.
        EXPECT_EQ(got != nullptr, c.filter);
        got.Reset();
        EXPECT_EQ(sink_->InputPin()->QueryInterface(c.iid, &got) == S_OK, c.pin);
        EXPECT_EQ(got != nullptr, c.pin);
    }
}

TEST_F(SinkFilterTest, ReportsItsNamesAndPin) {
    SinkFilterOptions options;
    options.filter_name = L"Watcher";
    options.pin_name = L"Frames";
    MakeSink(std::move(options));

    // Outside a graph, or joined without a name, its own name, as every
    // filter of ours; the graph's name while it has one.
    FILTER_INFO info{};
    ASSERT_EQ(sink_->QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"Watcher");
    EXPECT_EQ(info.pGraph, nullptr);
    ASSERT_EQ(sink_->JoinFilterGraph(nullptr, L"Given name"), S_OK);
    ASSERT_EQ(sink_->QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"Given name");
    ASSERT_EQ(sink_->JoinFilterGraph(nullptr, nullptr), S_OK);
    ASSERT_EQ(sink_->QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"Watcher");
    // A non-null start value, so the null check below proves that the refusing call cleared it.
    // The next call passes no pointer at all and must get the same answer.
    LPWSTR vendor = reinterpret_cast<LPWSTR>(0x1);
    EXPECT_EQ(sink_->QueryVendorInfo(&vendor), E_NOTIMPL);
    EXPECT_EQ(vendor, nullptr);
    EXPECT_EQ(sink_->QueryVendorInfo(nullptr), E_NOTIMPL);

    ComPtr<IPin> found;
    // FindPin goes by the name given in the options, and QueryId below returns the same string, so
    // an id from one can be handed to the other.
    ASSERT_EQ(sink_->FindPin(L"Frames", &found), S_OK);
    EXPECT_EQ(found.Get(), sink_->InputPin());
    EXPECT_EQ(sink_->FindPin(L"In", &found), VFW_E_NOT_FOUND);
    EXPECT_EQ(found, nullptr);

    PIN_INFO pin{};
    ASSERT_EQ(sink_->InputPin()->QueryPinInfo(&pin), S_OK);
    EXPECT_STREQ(pin.achName, L"Frames");
    EXPECT_EQ(pin.dir, PINDIR_INPUT);
    EXPECT_EQ(pin.pFilter, static_cast<IBaseFilter*>(sink_.Get()));
    // QueryPinInfo hands out a counted filter pointer. Kept, it would make the check for the last
    // reference in ReleaseSink fail.
    pin.pFilter->Release();
    LPWSTR id = nullptr;
    ASSERT_EQ(sink_->InputPin()->QueryId(&id), S_OK);
    EXPECT_STREQ(id, L"Frames");
    // The id string is allocated for the caller, who frees it with the COM task allocator.
    CoTaskMemFree(id);
}

TEST_F(SinkFilterTest, ConnectsOnlyToTypesItCanRead) {
    struct Case {
        const char* what;
        // A plain function pointer is enough since the lambdas capture nothing. Each one alters a
        // fresh copy of the offered type in place, so no case affects the next.
        void (*spoil)(AM_MEDIA_TYPE&);
        bool accepted;
    };
    // A type can fail in two ways: it cannot be read as video, or it can be read but differs from
    // the offer in subtype or size. The sign of the height is no difference in size, so -480 still
    // matches the offered 480.
    const Case cases[] = {
        {"offered type", [](AM_MEDIA_TYPE&) {}, true},
        {"no format block", [](AM_MEDIA_TYPE& t) { t.cbFormat = 0; }, false},
        {"short format block", [](AM_MEDIA_TYPE& t) { t.cbFormat = sizeof(VIDEOINFOHEADER) - 1; }, false},
        {"audio", [](AM_MEDIA_TYPE& t) { t.majortype = MEDIATYPE_Audio; }, false},
        {"unknown format type", [](AM_MEDIA_TYPE& t) { t.formattype = FORMAT_WaveFormatEx; }, false},
        {"width 0", [](AM_MEDIA_TYPE& t) { reinterpret_cast<VIDEOINFOHEADER*>(t.pbFormat)->bmiHeader.biWidth = 0; },
         false},
        {"height 0", [](AM_MEDIA_TYPE& t) { reinterpret_cast<VIDEOINFOHEADER*>(t.pbFormat)->bmiHeader.biHeight = 0; },
         false},
        {"width beyond any camera",
         [](AM_MEDIA_TYPE& t) { reinterpret_cast<VIDEOINFOHEADER*>(t.pbFormat)->bmiHeader.biWidth = 1 << 30; }, false},
        {"top-down rows",
         [](AM_MEDIA_TYPE& t) { reinterpret_cast<VIDEOINFOHEADER*>(t.pbFormat)->bmiHeader.biHeight = -480; }, true},
        {"subtype not offered", [](AM_MEDIA_TYPE& t) { t.subtype = DShow::kSubtypeNV12; }, false},
        {"size not offered",
         [](AM_MEDIA_TYPE& t) { reinterpret_cast<VIDEOINFOHEADER*>(t.pbFormat)->bmiHeader.biWidth = 320; }, false},
    };
    SinkFilterOptions options;
    options.offered_types.push_back(video_type(PixelFormat::YUY2, 640, 480));
    MakeSink(std::move(options));
    for (const Case& c : cases) {
        MediaType type = video_type(PixelFormat::YUY2, 640, 480);
        c.spoil(*type.get());
        // QueryAccept refuses with S_FALSE, which is a success code, so callers must compare with
        // S_OK and not use SUCCEEDED. ReceiveConnection refuses the same type with a real error.
        EXPECT_EQ(sink_->InputPin()->QueryAccept(type.get()), c.accepted ? S_OK : S_FALSE) << c.what;
        EXPECT_EQ(sink_->InputPin()->ReceiveConnection(peer_.Get(), type.get()),
                  c.accepted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED)
            << c.what;
        // Without this, the case after an accepted one would be refused as already connected. The
        // result is not checked because it differs: a pin left unconnected answers S_FALSE.
        sink_->InputPin()->Disconnect();
    }
}

TEST_F(SinkFilterTest, PredicateDecidesOverReadableTypes) {
    SinkFilterOptions options;
    options.offered_types.push_back(video_type(PixelFormat::YUY2, 640, 480));
    // The predicate takes the place of the offered list instead of adding to it: NV12 at 320x240
    // is accepted though never offered, and the offered YUY2 type is refused.
    options.accept = [](const AM_MEDIA_TYPE& type) { return type.subtype == DShow::kSubtypeNV12; };
    MakeSink(std::move(options));
    const MediaType nv12 = video_type(PixelFormat::NV12, 320, 240);
    MediaType broken_nv12 = nv12;
    // The subtype is still NV12, so the predicate alone would say yes. The refusal shows that the
    // type must also be readable.
    broken_nv12.get()->cbFormat = 8;
    EXPECT_EQ(sink_->InputPin()->QueryAccept(&nv12.get()), S_OK);
    EXPECT_EQ(sink_->InputPin()->QueryAccept(broken_nv12.get()), S_FALSE);
    EXPECT_EQ(sink_->InputPin()->QueryAccept(video_type(PixelFormat::YUY2, 640, 480).get()), S_FALSE);
}

TEST_F(SinkFilterTest, KeepsOneConnectionMadeWhileStopped) {
    MakeSink();
    const MediaType type = video_type(PixelFormat::YUY2, 640, 480);
    IPin* pin = sink_->InputPin();

    // Only an output pin may connect to this input. The connection is also started from the output
    // side, so Connect on the sink's own pin is refused.
    EXPECT_EQ(pin->ReceiveConnection(make_peer(PINDIR_INPUT).Get(), &type.get()), VFW_E_INVALID_DIRECTION);
    EXPECT_EQ(pin->Connect(peer_.Get(), &type.get()), E_UNEXPECTED);
    // Pausing works without a connection, but none can be made until the filter is stopped again.
    ASSERT_EQ(sink_->Pause(), S_OK);
    EXPECT_EQ(pin->ReceiveConnection(peer_.Get(), &type.get()), VFW_E_NOT_STOPPED);
    ASSERT_EQ(sink_->Stop(), S_OK);

    ComPtr<IPin> peer;
    EXPECT_EQ(pin->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    // Disconnecting a pin that has no connection is not an error, only S_FALSE.
    EXPECT_EQ(pin->Disconnect(), S_FALSE);
    Connect(type);
    // Another valid peer is turned away, and the ConnectedTo call after it shows that the first
    // connection is untouched.
    EXPECT_EQ(pin->ReceiveConnection(make_peer(PINDIR_OUTPUT).Get(), &type.get()), VFW_E_ALREADY_CONNECTED);
    ASSERT_EQ(pin->ConnectedTo(&peer), S_OK);
    EXPECT_EQ(peer, peer_);

    MediaType connection;
    ASSERT_EQ(pin->ConnectionMediaType(connection.get()), S_OK);
    ASSERT_EQ(connection->cbFormat, type->cbFormat);
    // The caller gets its own format block: equal bytes at another address, so freeing or changing
    // it leaves the pin's type alone.
    EXPECT_NE(connection->pbFormat, type->pbFormat);
    EXPECT_EQ(std::memcmp(connection->pbFormat, type->pbFormat, type->cbFormat), 0);

    ASSERT_EQ(sink_->Run(0), S_OK);
    EXPECT_EQ(pin->Disconnect(), VFW_E_NOT_STOPPED);
    ASSERT_EQ(sink_->Stop(), S_OK);
    EXPECT_EQ(pin->Disconnect(), S_OK);
    EXPECT_EQ(pin->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(peer, nullptr);
}

TEST_F(SinkFilterTest, HandsEachSampleWithItsTimesAndFlags) {
    MakeSink();
    Connect(video_type(PixelFormat::YUY2, 640, 480));
    ASSERT_EQ(sink_->Run(0), S_OK);

    ComPtr<IMediaSample> timed = Sample(kYuy2Frame, 7);
    // Times count units of 100 ns, so the sample runs from 1666665 to 1999998, the sixth frame at
    // this interval.
    REFERENCE_TIME start = 333333 * 5;
    REFERENCE_TIME stop = 333333 * 6;
    timed->SetTime(&start, &stop);
    timed->SetSyncPoint(TRUE);
    timed->SetDiscontinuity(TRUE);
    ASSERT_EQ(Receive(timed.Get()), S_OK);
    // Gives the buffer back, since the next two samples need both buffers of the allocator at
    // once.
    timed.Reset();

    // Ten bytes longer than a frame: the handler must get the sample's actual length, not one cut
    // to the frame size.
    ComPtr<IMediaSample> start_only = Sample(kYuy2Frame + 10, 1);
    // A start without a stop is legal, so the two times have separate flags and stop_time counts
    // only when its own flag is set.
    start_only->SetTime(&start, nullptr);
    ComPtr<IMediaSample> untimed = Sample(kYuy2Frame);
    untimed->SetSyncPoint(FALSE);
    IMediaSample* both[] = {start_only.Get(), untimed.Get()};
    long processed = 0;
    ASSERT_EQ(memory_pin_->ReceiveMultiple(both, 2, &processed), S_OK);
    // The count must cover both samples; the source learns from it how many were taken.
    EXPECT_EQ(processed, 2);

    const std::vector<Seen> seen = TakeSeen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].bytes.size(), static_cast<std::size_t>(kYuy2Frame));
    EXPECT_EQ(seen[0].bytes[0], 7);
    EXPECT_EQ(seen[0].bytes[1000], static_cast<std::uint8_t>(1007));
    EXPECT_EQ(seen[0].subtype, DShow::kSubtypeYUY2);
    EXPECT_FALSE(seen[0].sample.media_type_changed);
    EXPECT_TRUE(seen[0].sample.has_start_time && seen[0].sample.has_stop_time);
    EXPECT_EQ(seen[0].sample.start_time, start);
    EXPECT_EQ(seen[0].sample.stop_time, stop);
    EXPECT_TRUE(seen[0].sample.sync_point);
    EXPECT_TRUE(seen[0].sample.discontinuity);

    EXPECT_EQ(seen[1].bytes.size(), static_cast<std::size_t>(kYuy2Frame + 10));
    EXPECT_TRUE(seen[1].sample.has_start_time);
    EXPECT_FALSE(seen[1].sample.has_stop_time);
    EXPECT_EQ(seen[1].sample.start_time, start);

    EXPECT_FALSE(seen[2].sample.has_start_time);
    EXPECT_FALSE(seen[2].sample.sync_point);
    EXPECT_FALSE(seen[2].sample.discontinuity);
}

TEST_F(SinkFilterTest, DropsSamplesWithoutAFrameUnlessAskedNotTo) {
    for (const bool drop_short : {true, false}) {
        SinkFilterOptions options;
        options.drop_short_samples = drop_short;
        MakeSink(std::move(options));
        Connect(video_type(PixelFormat::YUY2, 640, 480));
        ASSERT_EQ(sink_->Run(0), S_OK);
        // Sends 614399, 0 and 614400 bytes. With dropping on only the last arrives; with it off
        // the first arrives too, but the empty sample is left out in both rounds.
        for (const long length : {kYuy2Frame - 1, 0L, kYuy2Frame}) {
            // A dropped sample still answers S_OK, so the source sees no error and keeps sending.
            ASSERT_EQ(Receive(Sample(length).Get()), S_OK);
        }
        const std::vector<Seen> seen = TakeSeen();
        std::vector<std::size_t> lengths;
        for (const Seen& s : seen) lengths.push_back(s.bytes.size());
        const std::vector<std::size_t> expected =
            drop_short ? std::vector<std::size_t>{kYuy2Frame} : std::vector<std::size_t>{kYuy2Frame - 1, kYuy2Frame};
        EXPECT_EQ(lengths, expected) << "drop_short_samples " << drop_short;
        // Each round needs a fresh sink, and releasing it here runs the reference check for this
        // round as well.
        ReleaseSink();
    }
}

TEST_F(SinkFilterTest, FollowsTypesThatSamplesBring) {
    MakeSink();
    Connect(video_type(PixelFormat::YUY2, 640, 480));
    ASSERT_EQ(sink_->Run(0), S_OK);

    const MediaType nv12 = video_type(PixelFormat::NV12, 320, 240);
    MediaType unreadable = video_type(PixelFormat::NV12, 320, 240);
    unreadable.get()->cbFormat = sizeof(VIDEOINFOHEADER) - 4;
    // An NV12 frame of this size has 115200 bytes, far fewer than the 614400 of the connected YUY2
    // type, so a length check has to go by the type the sample brought.
    const long nv12_frame = 320 * 240 * 3 / 2;

    ComPtr<IMediaSample> change = Sample(nv12_frame);
    // A type attached to a sample replaces the connection's type for that sample and for those
    // after it, until another sample brings a new one.
    change->SetMediaType(const_cast<AM_MEDIA_TYPE*>(&nv12.get()));
    ASSERT_EQ(Receive(change.Get()), S_OK);
    change.Reset();
    ASSERT_EQ(Receive(Sample(nv12_frame).Get()), S_OK);

    // Bytes in a type we cannot read, and the samples after them, are lost
    // until a readable type comes.
    ComPtr<IMediaSample> broken = Sample(nv12_frame);
    broken->SetMediaType(unreadable.get());
    ASSERT_EQ(Receive(broken.Get()), S_OK);
    broken.Reset();
    ASSERT_EQ(Receive(Sample(nv12_frame).Get()), S_OK);
    ComPtr<IMediaSample> repaired = Sample(kYuy2Frame);
    const MediaType yuy2 = video_type(PixelFormat::YUY2, 640, 480);
    repaired->SetMediaType(const_cast<AM_MEDIA_TYPE*>(&yuy2.get()));
    ASSERT_EQ(Receive(repaired.Get()), S_OK);

    const std::vector<Seen> seen = TakeSeen();
    // Five samples went in; the one with the unreadable type and the plain one after it are
    // missing, although Receive answered S_OK for both.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].subtype, DShow::kSubtypeNV12);
    EXPECT_EQ(seen[0].width, 320);
    // The flag is set only on the sample that brings the type. The next one has the same NV12 type
    // but no flag.
    EXPECT_TRUE(seen[0].sample.media_type_changed);
    EXPECT_EQ(seen[1].subtype, DShow::kSubtypeNV12);
    EXPECT_FALSE(seen[1].sample.media_type_changed);
    EXPECT_EQ(seen[2].subtype, DShow::kSubtypeYUY2);
    EXPECT_EQ(seen[2].width, 640);
    EXPECT_TRUE(seen[2].sample.media_type_changed);
}

TEST_F(SinkFilterTest, TakesSamplesOnlyWhilePausedOrRunning) {
    MakeSink();
    Connect(video_type(PixelFormat::YUY2, 640, 480));
    // All steps act on one sink in table order, each starting from the state the last one left, so
    // moving a row changes what it tests.
    struct Step {
        const char* what;
        HRESULT (*change)(SinkFilter&);
        HRESULT receive;
    };
    // A stopped filter refuses a sample with an error, a flushing pin with S_FALSE, and ending the
    // flush makes it take samples again. Shutdown is final: the later Run still returns S_OK, but
    // samples stay refused.
    const Step steps[] = {
        {"stopped from the start", [](SinkFilter&) { return S_OK; }, VFW_E_WRONG_STATE},
        {"paused", [](SinkFilter& f) { return f.Pause(); }, S_OK},
        {"running", [](SinkFilter& f) { return f.Run(0); }, S_OK},
        {"flushing", [](SinkFilter& f) { return f.InputPin()->BeginFlush(); }, S_FALSE},
        {"flush ended", [](SinkFilter& f) { return f.InputPin()->EndFlush(); }, S_OK},
        {"stopped", [](SinkFilter& f) { return f.Stop(); }, VFW_E_WRONG_STATE},
        {"running again", [](SinkFilter& f) { return f.Run(0); }, S_OK},
        {"shut down",
         [](SinkFilter& f) {
             f.Shutdown();
             return S_OK;
         },
         VFW_E_WRONG_STATE},
        {"run after shutting down", [](SinkFilter& f) { return f.Run(0); }, VFW_E_WRONG_STATE},
    };
    for (const Step& step : steps) {
        ASSERT_EQ(step.change(*sink_.Get()), S_OK) << step.what;
        EXPECT_EQ(Receive(Sample(kYuy2Frame).Get()), step.receive) << step.what;
        // TakeSeen empties the list, so the count belongs to this step alone: one call for an
        // accepted sample, none for a refused one.
        EXPECT_EQ(TakeSeen().size(), step.receive == S_OK ? 1u : 0u) << step.what;
    }
}

TEST_F(SinkFilterTest, StopWaitsForTheHandlerCallInProgress) {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool release = false;
    SinkFilterOptions options;
    // The handler reports that it was entered and then blocks until release is set. It uses the
    // test's locals by reference, so both threads must finish before the test returns.
    options.on_sample = [&](const SinkSample&) {
        std::unique_lock guard(lock);
        entered = true;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
    };
    MakeSink(std::move(options));
    Connect(video_type(PixelFormat::YUY2, 640, 480));
    ASSERT_EQ(sink_->Run(0), S_OK);

    ComPtr<IMediaSample> sample = Sample(kYuy2Frame);
    // Receive needs a thread of its own because the handler blocks inside it. Up to the join, only
    // EXPECT checks are used: returning early would destroy a joinable thread and end the process.
    std::thread streaming([&] { memory_pin_->Receive(sample.Get()); });
    {
        std::unique_lock guard(lock);
        // Makes sure the handler call is under way; otherwise Stop could run first and have
        // nothing to wait for.
        changed.wait(guard, [&] { return entered; });
    }
    // The async policy forces a real thread. A deferred task would not start before get, and
    // wait_for would report deferred instead of timeout.
    auto stopped = std::async(std::launch::async, [&] { return sink_->Stop(); });
    // However long we wait, Stop cannot come back while the call runs.
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    {
        // The flag is changed under the lock so that the waiting handler cannot miss it. This
        // happens even if the timeout check failed, so the test cannot hang on its own handler.
        std::lock_guard guard(lock);
        release = true;
    }
    changed.notify_all();
    EXPECT_EQ(stopped.get(), S_OK);
    streaming.join();
    sample.Reset();
    EXPECT_EQ(Receive(Sample(kYuy2Frame).Get()), VFW_E_WRONG_STATE);
}

TEST_F(SinkFilterTest, EnumeratesItsPinAndOfferedTypes) {
    SinkFilterOptions options;
    options.offered_types.push_back(video_type(PixelFormat::NV12, 640, 480));
    options.offered_types.push_back(video_type(PixelFormat::YUY2, 320, 240));
    MakeSink(std::move(options));

    ComPtr<IEnumPins> pins;
    ASSERT_EQ(sink_->EnumPins(&pins), S_OK);
    IPin* got[2] = {};
    // A value no answer can give, so the 1 expected below must come from Next.
    ULONG fetched = 9;
    // Asking for two where there is one gives S_FALSE, yet the one pin is delivered, so callers
    // must go by the count and not by the result alone.
    EXPECT_EQ(pins->Next(2, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(got[0], sink_->InputPin());
    // Next hands out a counted pointer, and the raw array releases nothing by itself.
    got[0]->Release();
    EXPECT_EQ(pins->Next(1, got, nullptr), S_FALSE);
    EXPECT_EQ(pins->Reset(), S_OK);
    // Skipping past the end reports S_FALSE and leaves the position at the end, which the clone
    // then takes over.
    EXPECT_EQ(pins->Skip(2), S_FALSE);
    ComPtr<IEnumPins> clone;
    ASSERT_EQ(pins->Clone(&clone), S_OK);
    EXPECT_EQ(clone->Next(1, got, nullptr), S_FALSE);  // the clone starts where we were
    EXPECT_EQ(clone->Reset(), S_OK);
    EXPECT_EQ(clone->Skip(1), S_OK);

    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(sink_->InputPin()->EnumMediaTypes(&types), S_OK);
    AM_MEDIA_TYPE* offered[3] = {};
    EXPECT_EQ(types->Next(3, offered, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(offered[0]->subtype, DShow::kSubtypeNV12);
    EXPECT_EQ(offered[1]->subtype, DShow::kSubtypeYUY2);
    // The caller owns both the structure and its format block, so each type returned has to be
    // freed.
    DShow::delete_media_type(offered[0]);
    DShow::delete_media_type(offered[1]);
    EXPECT_EQ(types->Skip(1), S_FALSE);
    // More than one needs a count: E_INVALIDARG, as DirectShow's own
    // enumerators answer.
    EXPECT_EQ(types->Next(2, offered, nullptr), E_INVALIDARG);
}

TEST_F(SinkFilterTest, OffersOneAllocatorAndTakesTheSources) {
    MakeSink();
    ComPtr<IMemAllocator> first;
    ComPtr<IMemAllocator> second;
    ASSERT_EQ(memory_pin_->GetAllocator(&first), S_OK);
    ASSERT_EQ(memory_pin_->GetAllocator(&second), S_OK);
    // The pin keeps the allocator it made, so asking twice gives the same object and not a new
    // one.
    EXPECT_EQ(first, second);
    // From here the source's allocator replaces the pin's own in GetAllocator. The null one below
    // is refused with E_POINTER.
    ASSERT_EQ(memory_pin_->NotifyAllocator(allocator_.Get(), FALSE), S_OK);
    ASSERT_EQ(memory_pin_->GetAllocator(&second), S_OK);
    EXPECT_EQ(second, allocator_);
    EXPECT_EQ(memory_pin_->NotifyAllocator(nullptr, FALSE), E_POINTER);
    ALLOCATOR_PROPERTIES properties{};
    // The pin states no wishes of its own, so the source is free to choose buffer sizes and
    // counts.
    EXPECT_EQ(memory_pin_->GetAllocatorRequirements(&properties), E_NOTIMPL);
    EXPECT_EQ(memory_pin_->ReceiveCanBlock(), S_FALSE);
}

}  // namespace
