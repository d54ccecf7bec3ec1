// Test cameras in real DirectShow graphs with a small sink: connection and
// allocator negotiation, streaming with stamps and exact bytes, Stop, format
// changes stopped and running, and the devices that fail like real ones.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/dshow/camera_loader.h"
#include "tests/dshow/test_sink.h"

namespace {

using Microsoft::WRL::ComPtr;
using namespace std::chrono_literals;
using DShow::VideoFormat;
using test_sink::ReceivedSample;
using test_sink::SinkOptions;
using test_sink::TestSink;

// Generous: the machine may be slow and shared.
constexpr auto kWait = 15s;

// Carries over top_down with the rest, so the two kinds of RGB24 entry, top-down and bottom-up,
// stay distinct when set, connected and compared.
VideoFormat format_of(const test_camera::Format& entry) {
    return VideoFormat{entry.format, entry.width, entry.height, entry.interval, entry.top_down};
}

// A graph of one test camera and one test sink.
class GraphTest : public testing::Test {
protected:
    // Leaves the graph stopped and the pins unconnected, so a test can still set a format or
    // choose a type before Connect. A second call replaces each pointer and so drops the previous
    // graph, which is why the loops call TearDown first to stop it.
    void Build(const test_camera::Device& device, const SinkOptions& options = {}) {
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph_)), S_OK);
        ASSERT_EQ(graph_.As(&control_), S_OK);
        camera_ = test_support::create_camera(device);
        ASSERT_TRUE(camera_);
        sink_ = TestSink::Create(options);
        ASSERT_EQ(graph_->AddFilter(camera_.Get(), device.name), S_OK);
        ASSERT_EQ(graph_->AddFilter(sink_.Get(), L"Sink"), S_OK);
        pin_ = test_support::capture_pin(camera_.Get());
        config_ = test_support::stream_config(camera_.Get());
        ASSERT_TRUE(pin_ && config_);
    }
    // ConnectDirect puts no converter between the pins, so the result and the format come from the
    // camera and the sink alone. A null type leaves the proposal to the camera's pin; a partial
    // one narrows it.
    HRESULT Connect(const AM_MEDIA_TYPE* type = nullptr) {
        return graph_->ConnectDirect(pin_.Get(), sink_->InputPin(), type);
    }
    // The media type exists only for the duration of this call, so the tests that read the format
    // back afterwards see what the pin kept for itself.
    HRESULT SetFormat(const VideoFormat& format) {
        DShow::MediaType type;
        DShow::build_video_media_type(format, &type);  // a top-down RGB format with its negative height
        return config_->SetFormat(type.get());
    }
    // Starts from Unknown at 0x0, so if the sink writes no format the result equals none of the
    // formats the tests expect.
    VideoFormat Connected() {
        VideoFormat format{PixelFormat::Unknown, 0, 0, 0};
        sink_->ConnectionFormat(&format);
        return format;
    }
    // Runs the graph until `count` samples have arrived, then stops it.
    void RunUntilSamples(std::size_t count) {
        // Tested with SUCCEEDED because Run may answer S_FALSE while the filters are still
        // changing state.
        ASSERT_TRUE(SUCCEEDED(control_->Run()));
        // The count is the sink's total over all runs, not that of this run. If the wait times
        // out, the assertion returns before Stop, and TearDown stops the graph instead.
        ASSERT_TRUE(sink_->WaitForSamples(count, kWait));
        ASSERT_TRUE(SUCCEEDED(control_->Stop()));
    }
    // Also called directly by the tests that build several graphs. control_ is null before the
    // first Build, or when Build failed early.
    void TearDown() override {
        if (control_) control_->Stop();
    }

    // Members are destroyed in reverse order: first the interface pointers, then the unload check,
    // and COM itself last. Moving this below the pointers would release them after COM is closed;
    // moving the unload check below them would run it while they still hold the camera.
    ComScope com_{ComScope::Apartment::MultiThreaded};
    // The graph and the sink let go of every camera object.
    test_support::CameraModuleUnloadCheck unload_check_;
    ComPtr<IFilterGraph2> graph_;
    ComPtr<IMediaControl> control_;
    ComPtr<IBaseFilter> camera_;
    ComPtr<TestSink> sink_;
    ComPtr<IPin> pin_;
    ComPtr<IAMStreamConfig> config_;
};

// A delivered sample as the camera must have made it: stamped k * interval,
// flagged as a whole frame, holding pattern frame k.
void expect_pattern_sample(const ReceivedSample& sample, const VideoFormat& format) {
    // The checks that follow compute with the stamps, so a sample without them ends the function
    // here.
    ASSERT_TRUE(sample.has_time);
    ASSERT_GE(sample.start, 0);
    // Start must be a multiple of the interval. At an interval of 333333 (in 100 ns units), frame
    // 3 starts at 999999 and stops at 1333332.
    EXPECT_EQ(sample.start % format.interval, 0);
    EXPECT_EQ(sample.stop - sample.start, format.interval);
    ASSERT_TRUE(sample.has_media_time);
    EXPECT_EQ(sample.media_start, sample.start);
    EXPECT_EQ(sample.media_stop, sample.stop);
    EXPECT_TRUE(sample.sync_point);
    EXPECT_FALSE(sample.discontinuity);
    EXPECT_FALSE(sample.preroll);
    EXPECT_EQ(static_cast<std::size_t>(sample.length),
              pixel_format_frame_size(format.format, format.width, format.height));
    // The allocator may hand out buffers larger than a frame, so only the used length has to match
    // exactly.
    EXPECT_GE(sample.size, sample.length);
    if (!sample.bytes.empty()) {
        // Derives the frame number from the stamp, not from the sample's place in the list, so the
        // content check still holds after a skipped frame: start 999999 at interval 333333 gives k
        // = 3.
        const std::int64_t k = sample.start / format.interval;
        EXPECT_TRUE(sample.bytes == test_support::pattern_frame(format, k)) << "frame " << k;
    }
}

TEST_F(GraphTest, StreamsEveryRawPathWithStampsAndExactBytes) {
    using namespace test_camera;
    // Covers packed and planar YUV, both RGB row orders and an odd width. The last case is written
    // out by hand instead of being taken from the camera's format table.
    const VideoFormat cases[] = {
        format_of(kMainFormats[kYuy2Small]),    format_of(kMainFormats[kUyvyHd]),
        format_of(kMainFormats[kHdycSmall]),    format_of(kMainFormats[kNv12Small]),
        format_of(kMainFormats[kI420Small]),    format_of(kMainFormats[kRgb24Small]),  // top-down
        format_of(kMainFormats[kRgb24Hd]),                                             // bottom-up
        format_of(kMainFormats[kArgbSmall]),    format_of(kMainFormats[kYvyuSmall]),
        format_of(kMainFormats[kYuy2OddWidth]), {PixelFormat::NV12, 480, 360, kInterval30Fps},
    };
    for (const VideoFormat& format : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(format.format) << " " << format.width << "x"
                                        << format.height);
        TearDown();
        Build(kMainCamera);
        // Set before connecting, so that Connect without a type has to arrive at exactly this
        // format.
        ASSERT_EQ(SetFormat(format), S_OK);
        ASSERT_EQ(Connect(), S_OK);
        EXPECT_EQ(Connected(), format);
        ASSERT_NO_FATAL_FAILURE(RunUntilSamples(4));

        // The graph gave the camera its clock.
        ComPtr<IReferenceClock> clock;
        ASSERT_EQ(camera_->GetSyncSource(&clock), S_OK);
        EXPECT_NE(clock, nullptr);

        const std::vector<ReceivedSample> samples = sink_->Samples();
        // More than four may be there, since samples can still arrive between the end of the wait
        // and Stop.
        ASSERT_GE(samples.size(), 4u);
        // The connection already told the format: no sample repeats it.
        EXPECT_FALSE(samples[0].has_media_type);
        EXPECT_EQ(samples[0].start, 0);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            SCOPED_TRACE(i);
            expect_pattern_sample(samples[i], format);
            if (i > 0) {
                // Stamps must rise but need not be adjacent: 0, 333333, 999999 passes, so a slow
                // machine may lose frames without failing the test.
                EXPECT_GT(samples[i].start, samples[i - 1].start);
            }
        }
    }
}

TEST_F(GraphTest, AllocatorIsTheSinksWhenOfferedAndOurOwnOtherwise) {
    // The properties are given in the order buffer count, buffer size, alignment, prefix: {6, 1 <<
    // 20, 16, 0} asks for six buffers of 1048576 bytes, aligned to 16, with no prefix.
    const auto sink_options = [](bool offer, bool state, ALLOCATOR_PROPERTIES wanted) {
        SinkOptions options;
        options.offer_allocator = offer;
        options.has_requirements = state;
        options.requirements = wanted;
        return options;
    };
    const struct {
        const char* what;
        SinkOptions options;
        // Both limits are lower bounds, as an allocator may grant more than was asked.
        long least_buffers;
        long least_size;
    } cases[] = {
        {"sink offers none, states nothing", SinkOptions{}, 1, 0},
        {"sink offers one and asks for more", sink_options(true, true, {6, 1 << 20, 16, 0}), 6, 1 << 20},
        {"sink asks but offers none", sink_options(false, true, {5, 0, 1, 0}), 5, 0},
    };
    const VideoFormat format = format_of(test_camera::kMainFormats[test_camera::kYuy2Small]);
    const long frame = static_cast<long>(pixel_format_frame_size(format.format, format.width, format.height));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        Build(test_camera::kMainCamera, c.options);
        ASSERT_EQ(Connect(), S_OK);
        const ComPtr<IMemAllocator> allocator = sink_->NotifiedAllocator();
        ASSERT_TRUE(allocator);
        ALLOCATOR_PROPERTIES properties{};
        ASSERT_EQ(allocator->GetProperties(&properties), S_OK);
        EXPECT_GE(properties.cBuffers, c.least_buffers);
        // A stated size of 0 still requires room for a whole frame, because the larger of the two
        // values counts.
        EXPECT_GE(properties.cbBuffer, std::max(frame, c.least_size));

        // Committed by Pause, decommitted by Stop.
        ComPtr<IMediaSample> sample;
        // Asking for a buffer reveals the allocator's state: an uncommitted one refuses at once
        // instead of waiting for a free buffer.
        EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
        ASSERT_TRUE(SUCCEEDED(control_->Pause()));
        ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        // Gives the buffer back before Stop, so the test itself holds no sample while the
        // allocator is being decommitted.
        sample.Reset();
        ASSERT_TRUE(SUCCEEDED(control_->Stop()));
        EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    }
}

TEST_F(GraphTest, StopEndsDeliveryAndRunStartsItAgain) {
    Build(test_camera::kMainCamera);
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_NO_FATAL_FAILURE(RunUntilSamples(3));
    FILTER_STATE state = State_Running;
    // A timeout of 0 does not wait, so S_OK here means that the camera had finished stopping by
    // the time Stop returned.
    ASSERT_EQ(camera_->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    EXPECT_GE(sink_->FlushCount(), 1);

    // Taken after Stop has returned, so any later increase would be a sample delivered by a
    // stopped camera.
    const std::size_t at_stop = sink_->SampleCount();
    std::this_thread::sleep_for(400ms);  // a dozen intervals
    EXPECT_EQ(sink_->SampleCount(), at_stop);

    // The sink keeps the samples of the first run: with 4 at the stop, this waits for 7, and index
    // 4 is the first sample of the new run.
    ASSERT_NO_FATAL_FAILURE(RunUntilSamples(at_stop + 3));
    const std::vector<ReceivedSample> samples = sink_->Samples();
    // A new run is a new stream: its stamps start from 0 again.
    EXPECT_EQ(samples[at_stop].start, 0);
    // No format was set in this test, so the table's first entry is the one expected.
    expect_pattern_sample(samples[at_stop], format_of(test_camera::kMainFormats[0]));
}

TEST_F(GraphTest, SetFormatWhileRunningIsRefusedAndTheStreamKeepsItsFormat) {
    // A camera never changes a connected format from its side: a running
    // graph would have to reconnect, which it cannot.
    Build(test_camera::kMainCamera);
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_TRUE(SUCCEEDED(control_->Run()));
    ASSERT_TRUE(sink_->WaitForSamples(2, kWait));
    const VideoFormat before = format_of(test_camera::kMainFormats[0]);
    EXPECT_EQ(SetFormat(format_of(test_camera::kMainFormats[test_camera::kNv12Hd])), VFW_E_NOT_STOPPED);
    EXPECT_EQ(SetFormat(before), S_OK);  // what it is already: nothing to change
    // Counted after both SetFormat calls, so the three further samples awaited prove that the
    // stream went on after the refusal.
    const std::size_t at_refusal = sink_->SampleCount();
    ASSERT_TRUE(sink_->WaitForSamples(at_refusal + 3, kWait));
    ASSERT_TRUE(SUCCEEDED(control_->Stop()));
    for (const ReceivedSample& sample : sink_->Samples()) {
        // A media type attached to a sample would announce a format change in mid-stream.
        EXPECT_FALSE(sample.has_media_type);
        expect_pattern_sample(sample, before);
    }
    EXPECT_EQ(Connected(), before);
}

TEST_F(GraphTest, SetFormatWhileStoppedReconnectsAndARefusalKeepsTheOldConnection) {
    SinkOptions no_nv12;
    // The sink turns down NV12 alone, so the change to I420 can succeed and the later one to NV12
    // must fail on the sink's side.
    no_nv12.accepts = [](const VideoFormat& format) { return format.format != PixelFormat::NV12; };
    Build(test_camera::kMainCamera, no_nv12);
    ASSERT_EQ(Connect(), S_OK);
    const VideoFormat i420 = format_of(test_camera::kMainFormats[test_camera::kI420Small]);
    ASSERT_EQ(SetFormat(i420), S_OK);
    EXPECT_EQ(Connected(), i420);

    EXPECT_TRUE(FAILED(SetFormat(format_of(test_camera::kMainFormats[test_camera::kNv12Small]))));
    EXPECT_EQ(Connected(), i420);
    ComPtr<IPin> peer;
    // The old connection is checked from several sides: the format the sink holds, the peer the
    // camera's pin reports, and the format its configuration returns.
    ASSERT_EQ(pin_->ConnectedTo(&peer), S_OK);
    EXPECT_EQ(peer.Get(), sink_->InputPin());
    AM_MEDIA_TYPE* current = nullptr;
    ASSERT_EQ(config_->GetFormat(&current), S_OK);
    // GetFormat allocates the type for its caller; this owner frees it at the end of the scope,
    // even when an assertion returns early.
    const DShow::TaskMemMediaType owned(current);
    VideoFormat format;
    ASSERT_TRUE(DShow::parse_video_media_type(*owned, &format));
    EXPECT_EQ(format, i420);

    // And it still streams what it is connected with.
    ASSERT_NO_FATAL_FAILURE(RunUntilSamples(2));
    expect_pattern_sample(sink_->Samples()[0], i420);
}

TEST_F(GraphTest, ConnectTriesTheCurrentFormatFirstThenTheOfferedOnes) {
    using namespace test_camera;
    const GUID none = GUID_NULL;
    const struct {
        const char* what;
        bool set_current;  // make I420 1280x720 current before connecting
        GUID subtype;      // partial type with this subtype (GUID_NULL: no type at all)
        // Left empty, it sets no condition on what the sink takes.
        std::function<bool(const VideoFormat&)> accepts;
        VideoFormat connects;
    } cases[] = {
        {"no type: the current format", true, none, nullptr, format_of(kMainFormats[kI420Hd])},
        {"partial NV12: the first NV12 entry", false, MEDIASUBTYPE_NV12, nullptr, format_of(kMainFormats[kNv12Small])},
        {"sink takes UYVY only: the first UYVY entry", false, none,
         [](const VideoFormat& f) { return f.format == PixelFormat::UYVY; }, format_of(kMainFormats[kUyvySmall])},
        {"sink takes 1280-wide NV12 only", false, MEDIASUBTYPE_NV12,
         [](const VideoFormat& f) { return f.width == 1280; }, format_of(kMainFormats[kNv12Hd])},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SinkOptions options;
        options.accepts = c.accepts;
        Build(kMainCamera, options);
        if (c.set_current) {
            ASSERT_EQ(SetFormat(format_of(kMainFormats[kI420Hd])), S_OK);
        }
        // The format type stays GUID_NULL and there is no format block, which makes this a partial
        // type: it fixes the major type and subtype and leaves size and rate open.
        AM_MEDIA_TYPE partial{};
        partial.majortype = MEDIATYPE_Video;
        partial.subtype = c.subtype;
        ASSERT_EQ(Connect(IsEqualGUID(c.subtype, GUID_NULL) ? nullptr : &partial), S_OK);
        EXPECT_EQ(Connected(), c.connects);
        AM_MEDIA_TYPE* current = nullptr;
        ASSERT_EQ(config_->GetFormat(&current), S_OK);
        const DShow::TaskMemMediaType owned(current);
        VideoFormat format;
        ASSERT_TRUE(DShow::parse_video_media_type(*owned, &format));
        EXPECT_EQ(format, c.connects);  // what it connected with is what it delivers
    }

    // Bound by SetFormat, the pin connects in that format or not at all.
    TearDown();
    Build(kMainCamera);
    ASSERT_EQ(SetFormat(format_of(kMainFormats[kI420Hd])), S_OK);
    AM_MEDIA_TYPE nv12{};
    nv12.majortype = MEDIATYPE_Video;
    nv12.subtype = MEDIASUBTYPE_NV12;
    // The same partial type connected in the table above, where no format had been set; here the
    // earlier SetFormat to I420 rules it out.
    EXPECT_TRUE(FAILED(Connect(&nv12)));
    // Also shows that the failed attempt left both pins free to connect.
    ASSERT_EQ(Connect(), S_OK);
    EXPECT_EQ(Connected(), format_of(kMainFormats[kI420Hd]));
}

TEST_F(GraphTest, ConnectRefusesTypesItCannotMeet) {
    Build(test_camera::kMainCamera);
    AM_MEDIA_TYPE partial{};
    partial.majortype = MEDIATYPE_Video;
    partial.subtype = DShow::kSubtypeP010;
    EXPECT_TRUE(FAILED(Connect(&partial)));
    // A GUID_NULL subtype matches anything, so only the audio major type can cause this refusal.
    partial.subtype = GUID_NULL;
    partial.majortype = MEDIATYPE_Audio;
    EXPECT_TRUE(FAILED(Connect(&partial)));
    // A complete type at a size inside the range connects at that size, also
    // when it comes as a top-down VIDEOINFOHEADER2.
    DShow::MediaType inside = test_support::top_down_info2_type(PixelFormat::NV12, 320, 160, 333333);
    ASSERT_EQ(Connect(inside.get()), S_OK);
    // The expected format has no top_down mark although the type came with a negative height: YUV
    // images are top-down whatever the sign says.
    EXPECT_EQ(Connected(), (VideoFormat{PixelFormat::NV12, 320, 160, 333333}));
    EXPECT_EQ(Connect(inside.get()), VFW_E_ALREADY_CONNECTED);
    ASSERT_TRUE(SUCCEEDED(control_->Run()));
    // A pin may not be disconnected while its filter runs; the same call succeeds after Stop.
    EXPECT_EQ(pin_->Disconnect(), VFW_E_NOT_STOPPED);
    ASSERT_TRUE(SUCCEEDED(control_->Stop()));
    EXPECT_EQ(pin_->Disconnect(), S_OK);
}

// Without a graph to stop it first, the last Release of a running camera
// must stop it itself: its frame thread may wait for a sample the sink
// holds, and only stopping (decommitting) ends that wait.
TEST(GraphlessCameraTest, ReleasingARunningCameraStopsItFirst) {
    const ComScope com(ComScope::Apartment::MultiThreaded);
    ComPtr<IBaseFilter> camera = test_support::create_camera(test_camera::kMainCamera);
    ASSERT_TRUE(camera);
    ComPtr<IPin> pin = test_support::capture_pin(camera.Get());
    SinkOptions options;
    options.hold_samples = true;
    ComPtr<TestSink> sink = TestSink::Create(options);
    // Starts at a value other than 0, so a count that was never written cannot pass for the last
    // Release.
    ULONG count = 99;
    // Both references are moved in, so the test keeps none of its own and the Release made inside
    // can be the last one.
    ASSERT_TRUE(test_sink::release_running_source(std::move(camera), std::move(pin), *sink.Get(), kWait, &count))
        << "the last Release of a running camera did not return";
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(test_support::camera_module_can_unload(), S_OK);
    const std::size_t at_release = sink->SampleCount();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(sink->SampleCount(), at_release) << "a sample came after the last Release";
    // Reset returns the references that remain; 0 shows that the released camera kept none to the
    // sink.
    EXPECT_EQ(sink.Reset(), 0u);
}

TEST_F(GraphTest, InUseDeviceFailsToRunWithTheGeneralFailure) {
    Build(test_camera::kInUseCamera);
    ASSERT_EQ(Connect(), S_OK);
    // Connecting works for this device; the failure appears only on Run, and the graph must pass
    // the camera's own code through.
    EXPECT_EQ(control_->Run(), HRESULT_FROM_WIN32(ERROR_GEN_FAILURE));
    // Leaves time for a frame thread, had one started despite the failure, to deliver something.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(sink_->SampleCount(), 0u);
}

TEST_F(GraphTest, NoConnectDeviceRefusesEveryConnection) {
    Build(test_camera::kNoConnectCamera);
    EXPECT_TRUE(FAILED(Connect()));
    // A complete type in one of the device's own formats, so the refusal cannot be put down to an
    // unsuitable format.
    DShow::MediaType own = test_support::video_type(test_camera::kFaultFormats[0]);
    EXPECT_TRUE(FAILED(Connect(own.get())));
    ComPtr<IPin> peer;
    // Both ends are asked, since a failed attempt could leave one pin believing it is connected.
    EXPECT_EQ(pin_->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(sink_->InputPin()->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
}

TEST_F(GraphTest, SilentDeviceRunsWithoutFrames) {
    Build(test_camera::kSilentCamera);
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_TRUE(SUCCEEDED(control_->Run()));
    // Passes only when the whole wait runs out, so this test takes at least 700 ms.
    EXPECT_FALSE(sink_->WaitForSamples(1, 700ms));
    ASSERT_TRUE(SUCCEEDED(control_->Stop()));
}

TEST_F(GraphTest, ShortFramesDeviceDeliversHalfFrames) {
    Build(test_camera::kShortFramesCamera);
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_NO_FATAL_FAILURE(RunUntilSamples(3));
    const VideoFormat format = format_of(test_camera::kFaultFormats[test_camera::kFaultYuy2Small]);
    // Frame 0 is the right pattern because a stream's first sample is stamped 0.
    // expect_pattern_sample cannot be used here, as it demands the full frame length.
    const std::vector<std::uint8_t> full_frame = test_support::pattern_frame(format, 0);
    const ReceivedSample first = sink_->Samples()[0];
    ASSERT_EQ(static_cast<std::size_t>(first.length), full_frame.size() / 2);
    // Compares against the beginning of the full frame: the short sample is a frame cut off
    // halfway, not one scaled down.
    EXPECT_TRUE(std::equal(first.bytes.begin(), first.bytes.end(), full_frame.begin()));
}

}  // namespace
