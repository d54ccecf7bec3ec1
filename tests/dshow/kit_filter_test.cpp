// The base's own operations, on a minimal filter derived here: what a
// derived filter calls (formats, samples, clock) and what it relies on.
#include <gtest/gtest.h>

#include <string>

#include "dshow/com_object.h"
#include "dshow/output_filter.h"
#include "tests/dshow/camera_loader.h"
#include "tests/dshow/test_sink.h"

namespace {

using Microsoft::WRL::ComPtr;

// Adds nothing to OutputFilter but a count of live instances, so what the tests observe is the
// base's behaviour. The count goes up in the constructor and down in the destructor.
class MinimalFilter final : public DShow::OutputFilter {
public:
    static ComPtr<MinimalFilter> Create(std::wstring name, int* alive) {
        return DShow::make_com_object([&] { return new MinimalFilter(std::move(name), alive); });
    }

private:
    MinimalFilter(std::wstring name, int* alive)
        : OutputFilter(GUID_NULL, std::move(name), DShow::VideoFormat{PixelFormat::NV12, 1280, 720, 333333}),
          alive_(alive) {
        ++*alive_;
    }
    ~MinimalFilter() override { --*alive_; }

    // Borrowed: the counter has to outlive the filter, because the destructor writes to it. In the
    // fixture it is declared before filter_ and so destroyed after it.
    int* alive_;
};

class KitFilterTest : public testing::Test {
protected:
    void SetUp() override { filter_ = MinimalFilter::Create(L"Minimal", &alive_); }
    // Runs after the test body has returned, so the body's own ComPtrs are gone and filter_ should
    // be the last reference. One leaked by a pin, a graph or a sink leaves the count at 1 and
    // fails here.
    void TearDown() override {
        filter_.Reset();
        EXPECT_EQ(alive_, 0);  // the last Release destroyed it
    }

    ComScope com_{ComScope::Apartment::MultiThreaded};
    int alive_ = 0;
    ComPtr<MinimalFilter> filter_;
};

TEST_F(KitFilterTest, ConstructionOffersAndSelectsTheFirstFormat) {
    DShow::OutputPin& pin = filter_->Pin();
    EXPECT_EQ(pin.CurrentVideoFormat(), (DShow::VideoFormat{PixelFormat::NV12, 1280, 720, 333333}));
    EXPECT_EQ(filter_->State(), State_Stopped);

    // An enumerator made before OfferVideoFormat sees the new entries on
    // Reset, entry for entry as IAMStreamConfig lists them: the first
    // format offered again stays at its second position too.
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(pin.AsIPin()->EnumMediaTypes(&types), S_OK);
    pin.OfferVideoFormat(PixelFormat::I420, 640, 480, 400000);
    pin.OfferVideoFormat(PixelFormat::NV12, 1280, 720, 333333);
    pin.OfferVideoFormat(PixelFormat::YUY2, 640, 480, 400000);
    ASSERT_EQ(types->Reset(), S_OK);
    const DShow::VideoFormat expected[] = {{PixelFormat::NV12, 1280, 720, 333333},
                                           {PixelFormat::I420, 640, 480, 400000},
                                           {PixelFormat::NV12, 1280, 720, 333333},
                                           {PixelFormat::YUY2, 640, 480, 400000}};
    for (const DShow::VideoFormat& format : expected) {
        AM_MEDIA_TYPE* next = nullptr;
        ASSERT_EQ(types->Next(1, &next, nullptr), S_OK);
        // Next hands over a type the caller must free; the owner does so at the end of each pass,
        // also when an assertion leaves the test early.
        const DShow::TaskMemMediaType owned(next);
        DShow::VideoFormat parsed;
        ASSERT_TRUE(DShow::parse_video_media_type(*owned, &parsed));
        EXPECT_EQ(parsed, format);
    }

    // SetFormat binds the pin: it is that format, and offers it alone.
    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(pin.AsIPin()->QueryInterface(IID_PPV_ARGS(&config)), S_OK);
    DShow::MediaType bound;
    ASSERT_TRUE(DShow::build_video_media_type(PixelFormat::YUY2, 640, 480, 400000, &bound));
    ASSERT_EQ(config->SetFormat(bound.get()), S_OK);
    EXPECT_EQ(pin.CurrentVideoFormat(), (DShow::VideoFormat{PixelFormat::YUY2, 640, 480, 400000}));
    // The enumerator has been read to its end and predates SetFormat; Reset takes it back to the
    // start, now over the bound format alone.
    ASSERT_EQ(types->Reset(), S_OK);
    AM_MEDIA_TYPE* next = nullptr;
    ASSERT_EQ(types->Next(1, &next, nullptr), S_OK);
    const DShow::TaskMemMediaType only(next);
    DShow::VideoFormat parsed;
    ASSERT_TRUE(DShow::parse_video_media_type(*only, &parsed));
    EXPECT_EQ(parsed, (DShow::VideoFormat{PixelFormat::YUY2, 640, 480, 400000}));
    EXPECT_EQ(types->Next(1, &next, nullptr), S_FALSE);
}

TEST_F(KitFilterTest, UnconnectedPinHasNoSamplesToGive) {
    DShow::OutputPin& pin = filter_->Pin();
    // Run first, so that the missing connection and not a stopped filter is what makes the calls
    // below fail.
    ASSERT_EQ(filter_->Run(0), S_OK);
    DShow::SampleBuffer sample;
    // A non-null value that is not dereferenced here: the check for null then proves that a failed
    // acquire clears the field instead of leaving what was there.
    sample.data = reinterpret_cast<std::uint8_t*>(0x1);
    EXPECT_FALSE(pin.AcquireSampleBuffer(&sample));
    EXPECT_EQ(sample.data, nullptr);
    EXPECT_FALSE(pin.AcquireSampleBuffer(nullptr));
    // Nothing pending: both are no-ops.
    pin.SetSampleLength(10);
    pin.DeliverSample(0, 333333);
    ASSERT_EQ(filter_->Stop(), S_OK);
}

// A live source delivers only while running, whatever its streaming thread
// does: a sample taken and delivered while paused never reaches the sink,
// and is also not counted as delivered; the counts start again when the
// filter leaves Stopped.
TEST_F(KitFilterTest, DeliversOnlyWhileRunningAndCountsFromEachStart) {
    DShow::OutputPin& pin = filter_->Pin();
    const ComPtr<test_sink::TestSink> sink = test_sink::TestSink::Create();
    ASSERT_TRUE(sink);
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)), S_OK);
    ASSERT_EQ(graph->AddFilter(filter_.Get(), L"source"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink.Get(), L"sink"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(pin.AsIPin(), sink->InputPin(), nullptr), S_OK);
    ComPtr<IMediaControl> control;
    ASSERT_EQ(graph.As(&control), S_OK);
    ComPtr<IAMDroppedFrames> counts;
    ASSERT_EQ(pin.AsIPin()->QueryInterface(IID_PPV_ARGS(&counts)), S_OK);
    // Starts at -1 so that a call that writes nothing cannot pass for a count of 0.
    const auto delivered = [&] {
        LONG number = -1;
        EXPECT_EQ(counts->GetNumNotDropped(&number), S_OK);
        return number;
    };
    // ASSERT_TRUE returns from this lambda alone, so each call is wrapped in
    // ASSERT_NO_FATAL_FAILURE to end the test too.
    const auto deliver_one = [&](REFERENCE_TIME start) {
        DShow::SampleBuffer sample;
        ASSERT_TRUE(pin.AcquireSampleBuffer(&sample));
        pin.DeliverSample(start, start + 333333);
    };

    // The second round shows that the counts restart. The sink's list is not cleared between runs,
    // hence the baseline: with 2 samples from run 0, run 1 starts at before = 2 and must end at 4.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        const std::size_t before = sink->SampleCount();
        ASSERT_EQ(control->Pause(), S_OK);
        EXPECT_EQ(delivered(), 0) << "counts carried over from the last run";
        ASSERT_NO_FATAL_FAILURE(deliver_one(0));
        // The sink records refused samples as well, so an unchanged count means its Receive was
        // not called at all.
        EXPECT_EQ(sink->SampleCount(), before) << "a sample reached the sink while paused";
        EXPECT_EQ(delivered(), 0);
        ASSERT_EQ(control->Run(), S_OK);
        ASSERT_NO_FATAL_FAILURE(deliver_one(333333));
        ASSERT_NO_FATAL_FAILURE(deliver_one(666666));
        // Read without waiting: DeliverSample must have called the sink's Receive by the time it
        // returns.
        EXPECT_EQ(sink->SampleCount(), before + 2);
        EXPECT_EQ(delivered(), 2);
        ASSERT_EQ(control->Stop(), S_OK);
    }
    // Removal disconnects the pins and drops the graph's references, so that TearDown finds
    // filter_ holding the last one.
    ASSERT_EQ(graph->RemoveFilter(sink.Get()), S_OK);
    ASSERT_EQ(graph->RemoveFilter(filter_.Get()), S_OK);
}

// Connected with the pin's own type, no SetFormat having bound it: the pin
// is its connection's format, and another offered format is no longer one
// it takes, as if SetFormat had bound it.
TEST_F(KitFilterTest, AConnectedPinAcceptsOnlyItsConnectionsFormat) {
    DShow::OutputPin& pin = filter_->Pin();
    pin.OfferVideoFormat(PixelFormat::I420, 640, 480, 333333);
    const ComPtr<test_sink::TestSink> sink = test_sink::TestSink::Create();
    ASSERT_TRUE(sink);
    DShow::MediaType other;
    ASSERT_TRUE(DShow::build_video_media_type(PixelFormat::I420, 640, 480, 333333, &other));
    EXPECT_EQ(pin.AsIPin()->QueryAccept(other.get()), S_OK) << "unconnected, any offered format is taken";
    // The sink lists no types of its own, so the source's offers are tried; NV12, its first, is
    // the one expected below.
    ASSERT_EQ(pin.AsIPin()->Connect(sink->InputPin(), nullptr), S_OK);
    DShow::MediaType own;
    ASSERT_TRUE(DShow::build_video_media_type(PixelFormat::NV12, 1280, 720, 333333, &own));
    EXPECT_EQ(pin.AsIPin()->QueryAccept(own.get()), S_OK);
    EXPECT_EQ(pin.AsIPin()->QueryAccept(other.get()), S_FALSE);
    // Without a graph each end is disconnected by hand: a pin's Disconnect clears that pin's side
    // alone.
    ASSERT_EQ(pin.AsIPin()->Disconnect(), S_OK);
    ASSERT_EQ(sink->InputPin()->Disconnect(), S_OK);
}

TEST_F(KitFilterTest, LongDisplayNamesAreCutAt127Characters) {
    const std::wstring long_name(200, L'x');
    const ComPtr<MinimalFilter> named = MinimalFilter::Create(long_name, &alive_);
    // achName holds 128 characters with its terminator, so 127 of the 200 remain. The filter is in
    // no graph, so there is no pGraph reference to release.
    FILTER_INFO info{};
    ASSERT_EQ(named->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(std::wstring(info.achName), long_name.substr(0, 127));
}

TEST_F(KitFilterTest, ReferenceClockIsHandedOutWithAReference) {
    EXPECT_EQ(filter_->ReferenceClock(), nullptr);
    EXPECT_EQ(filter_->Graph(), nullptr);
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&clock)), S_OK);
    ASSERT_EQ(filter_->SetSyncSource(clock.Get()), S_OK);
    ComPtr<IReferenceClock> handed = filter_->ReferenceClock();
    ASSERT_EQ(handed.Get(), clock.Get());
    REFERENCE_TIME now = 0;
    // GetTime may return S_FALSE when the time has not advanced since the last call, so success is
    // tested rather than S_OK.
    EXPECT_TRUE(SUCCEEDED(handed->GetTime(&now)));
    // Ours, the filter's and the handed one: the filter's survives ours.
    handed.Reset();
    clock.Reset();
    handed = filter_->ReferenceClock();
    ASSERT_NE(handed, nullptr);
    EXPECT_TRUE(SUCCEEDED(handed->GetTime(&now)));
}

TEST(KitBitsPerPixelTest, MatchesTheFormatsTheVirtualCameraSizesBy) {
    // 0 marks a format that gets no size from here, even where the media type header carries a bit
    // count, as for RGB24 (24) and HDYC (16). For the rest, NV12 at 1280x720 takes 1280 * 720 * 12
    // / 8 = 1382400 bytes. The cast 999 checks a value outside the listed formats.
    const struct {
        PixelFormat format;
        int bits;
    } cases[] = {
        {PixelFormat::ARGB, 32}, {PixelFormat::XRGB, 32}, {PixelFormat::I420, 12},   {PixelFormat::NV12, 12},
        {PixelFormat::YV12, 12}, {PixelFormat::Y800, 8},  {PixelFormat::YVYU, 16},   {PixelFormat::YUY2, 16},
        {PixelFormat::UYVY, 16}, {PixelFormat::RGB24, 0}, {PixelFormat::HDYC, 0},    {PixelFormat::P010, 0},
        {PixelFormat::MJPEG, 0}, {PixelFormat::Any, 0},   {PixelFormat::Unknown, 0}, {static_cast<PixelFormat>(999), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DShow::bits_per_pixel(c.format), c.bits) << static_cast<int>(c.format);
    }
}

}  // namespace
