// A virtual camera in a running filter graph, connected straight to a sink:
// what a client receives with and without a forwarder writing its queue.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cstring>

#include "common/win/win_handles.h"
#include "frame_queue/fit_mapping.h"
#include "frame_queue/frame_queue.h"
#include "tests/virtualcam/camera_graph.h"
#include "tests/virtualcam/test_pattern.h"
#include "virtualcam/produced_formats.h"

namespace {

using DShow::VideoFormat;

constexpr std::int64_t default_interval = 333'333;
constexpr std::int64_t queue_interval = 400'000;  // the writer's 25 frames per second

using CameraGraphTest = ModuleTest;

std::string describe(const VideoFormat& format) {
    return std::to_string(static_cast<int>(format.format)) + " " + std::to_string(format.width) + "x" +
           std::to_string(format.height);
}

// Start times of samples that follow one another always increase and keep
// to the stream's grid of intervals. A round held up on a loaded machine
// takes the clock's time, which puts two steps off the grid (the late one
// and the one after it), so over the few samples a test takes, one held-up
// round already costs a quarter of the steps: half of them are asked to be
// exact. Stamps that were not snapped at all are exact by chance only, never
// as often as that.
void expect_paced(const std::vector<ReceivedSample>& samples, std::int64_t interval) {
    std::size_t exact_steps = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "sample " << i);
        ASSERT_TRUE(samples[i].has_times);
        EXPECT_EQ(samples[i].stop - samples[i].start, interval);
        if (i > 0) {
            EXPECT_GT(samples[i].start, samples[i - 1].start);
            exact_steps += samples[i].start - samples[i - 1].start == interval;
        }
    }
    if (samples.size() > 1) {
        EXPECT_GE(exact_steps * 2, samples.size() - 1) << "stamps off the interval's grid";
    }
}

// Runs a graph of a camera of instance 0 (in `format` when one is given)
// until `count` samples came, then stops it: the samples, or none when the
// graph could not be built or run or the samples did not come.
std::vector<ReceivedSample> capture_samples(const CameraModule& module, std::optional<VideoFormat> format,
                                            std::size_t count) {
    CameraGraph graph;
    if (!graph.build(module, 0, format)) {
        ADD_FAILURE() << "the graph could not be built";
        return {};
    }
    if (graph.run() != S_OK || !graph.log.wait_for(count)) {
        ADD_FAILURE() << "the graph did not run, or " << count << " samples did not come";
        return {};
    }
    graph.stop();
    return graph.log.snapshot();
}

// A connection may bring its own media type; the pin takes only those the
// filter can fill, whatever the downstream pin would accept.
TEST_F(CameraGraphTest, PinConnectsOnlyInFormatsTheFilterProduces) {
    for (const ProducibleCase& c : kProducibleCases) {
        SCOPED_TRACE(describe(c.format));
        ComPtr<IGraphBuilder> graph;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)), S_OK);
        ComPtr<IBaseFilter> camera = module_.create_camera(1);
        ASSERT_TRUE(camera);
        ComPtr<IPin> pin = output_pin(camera.Get());
        DShow::SinkFilterOptions options;
        options.accept = [](const AM_MEDIA_TYPE&) { return true; };
        ComPtr<DShow::SinkFilter> sink = DShow::SinkFilter::Create(std::move(options));
        ASSERT_TRUE(sink);
        ASSERT_EQ(graph->AddFilter(camera.Get(), L"camera"), S_OK);
        ASSERT_EQ(graph->AddFilter(sink.Get(), L"sink"), S_OK);
        DShow::MediaType type;
        ASSERT_TRUE(
            DShow::build_video_media_type(c.format.format, c.format.width, c.format.height, c.format.interval, &type));
        const HRESULT hr = graph->ConnectDirect(pin.Get(), sink->InputPin(), type.get());
        expect_taken_or_refused(pin.Get(), c, hr, VideoFormat{PixelFormat::NV12, 1280, 720, default_interval});
        sink->Shutdown();
    }
}

TEST_F(CameraGraphTest, WithoutAForwarderEverySampleIsGreyAtThePinRate) {
    for (const PixelFormat format : {PixelFormat::NV12, PixelFormat::I420, PixelFormat::YUY2}) {
        const VideoFormat wanted{format, 1280, 720, default_interval};
        SCOPED_TRACE(describe(wanted));
        const std::vector<ReceivedSample> samples = capture_samples(module_, wanted, 20);
        ASSERT_GE(samples.size(), 20u);
        for (const ReceivedSample& sample : samples) {
            EXPECT_EQ(sample.format, wanted);
            EXPECT_EQ(static_cast<std::int64_t>(sample.bytes.size()), produced_frame_size(format, 1280, 720));
            EXPECT_TRUE(is_grey(sample.bytes));
        }
        expect_paced(samples, default_interval);
        // 15 intervals are half a second; a wide band, yet neither a spinning
        // thread nor a stalled one fits in it.
        const ULONGLONG elapsed = samples[19].received_ms - samples[4].received_ms;
        EXPECT_GE(elapsed, 300u);
        EXPECT_LE(elapsed, 2000u);
    }
}

TEST_F(CameraGraphTest, SamplesOnlyWhileRunningStampedInStreamTimeThatStartsAnewWithEachRun) {
    CameraGraph graph;
    ASSERT_TRUE(graph.build(module_, 1));
    enum class Change { Run, Pause, Stop };
    // A live source delivers only while running, as a real camera: nothing
    // while paused (from Stopped or from Running) or stopped.
    const Change changes[] = {Change::Pause, Change::Run, Change::Pause, Change::Run, Change::Stop, Change::Run};
    std::vector<std::size_t> run_starts;
    for (const Change change : changes) {
        if (change == Change::Run) {
            run_starts.push_back(graph.log.count());
            ASSERT_EQ(graph.run(), S_OK);
            ASSERT_TRUE(graph.log.wait_for(graph.log.count() + 5));
            continue;
        }
        ASSERT_EQ(change == Change::Stop ? graph.stop() : graph.pause(), S_OK);
        // A tick under way at the change may still end in the log.
        Sleep(200);
        const std::size_t changed_at = graph.log.count();
        Sleep(1'000);
        EXPECT_EQ(graph.log.count(), changed_at)
            << "delivered while " << (change == Change::Stop ? "stopped" : "paused");
    }
    graph.stop();

    const std::vector<ReceivedSample> samples = graph.log.snapshot();
    // The graph's clock runs; a renderer presents each sample at its stream
    // time (clock minus Run's start), so every stream's stamps start near 0
    // (Wine starts stream time a little ahead of Run), or where a Pause left
    // the stream time, and follow the interval from there.
    for (std::size_t run = 0; run < run_starts.size(); ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        const std::size_t first = run_starts[run];
        const std::size_t end = run + 1 < run_starts.size() ? run_starts[run + 1] : samples.size();
        ASSERT_LT(first, end);
        EXPECT_GE(samples[first].start, -10'000'000);
        EXPECT_LE(samples[first].start, 10'000'000) << "not a stream time";
        expect_paced(std::vector<ReceivedSample>(samples.begin() + static_cast<std::ptrdiff_t>(first),
                                                 samples.begin() + static_cast<std::ptrdiff_t>(end)),
                     default_interval);
    }
    // The Stop restarts the stream: more than a second later, the stamps
    // are near 0 again rather than a second further on.
    const std::int64_t before_stop = samples[run_starts[2] - 1].start;
    EXPECT_LT(samples[run_starts[2] + 1].start, before_stop + 5'000'000);
}

// An app that holds the delivery thread up (a busy encoder, a large copy in
// Receive) gets, as from a real camera, stamps that keep increasing with the
// clock, no burst of stale repeats once it lets go, and the rounds it missed
// counted as dropped.
TEST_F(CameraGraphTest, AnAppHoldingTheThreadUpGetsNoBurstAndItsLostRoundsCounted) {
    for (const bool fed : {false, true}) {
        SCOPED_TRACE(fed ? "fed" : "idle");
        std::optional<TestWriter> writer;
        if (fed) {
            writer.emplace(0, 640, 480, default_interval, 20'000, 0, 17);
            ASSERT_TRUE(writer->ready());
        }
        CameraGraph graph;
        ASSERT_TRUE(graph.build(module_, 0, VideoFormat{PixelFormat::NV12, 640, 480, default_interval}));
        graph.log.hold_at(10, 400);
        graph.log.hold_at(30, 400);
        ASSERT_EQ(graph.run(), S_OK);
        ASSERT_TRUE(graph.log.wait_for(50));
        graph.stop();
        // Read once the stream has ended: a sample is counted as delivered
        // only when its Receive has returned, after the log saw it.
        ComPtr<IAMDroppedFrames> dropped;
        ASSERT_EQ(graph.camera_pin()->QueryInterface(IID_PPV_ARGS(&dropped)), S_OK);
        LONG lost = 0;
        LONG delivered = 0;
        ASSERT_EQ(dropped->GetNumDropped(&lost), S_OK);
        ASSERT_EQ(dropped->GetNumNotDropped(&delivered), S_OK);

        const std::vector<ReceivedSample> samples = graph.log.snapshot();
        for (std::size_t i = 1; i < samples.size(); ++i) {
            EXPECT_GT(samples[i].start, samples[i - 1].start) << "sample " << i;
        }
        for (const std::size_t held : {std::size_t{10}, std::size_t{30}}) {
            // The stall ends when the held sample's Receive returns, 400 ms
            // after it arrived: at most the round due then and the next
            // come within 10 ms of it.
            const ULONGLONG stall_end = samples[held].received_ms + 400;
            std::size_t soon_after = 0;
            for (const ReceivedSample& sample : samples) {
                soon_after += sample.received_ms >= stall_end && sample.received_ms <= stall_end + 10;
            }
            EXPECT_LE(soon_after, 2u) << "a burst after the stall at sample " << held;
            // The stamps jump with the clock over the stall.
            EXPECT_GE(samples[held + 1].start - samples[held].start, 3'000'000) << "after sample " << held;
        }
        // 400 ms is 12 rounds at 30 frames per second: about 11 lost each time.
        EXPECT_GE(lost, 2 * 10);
        EXPECT_EQ(static_cast<std::size_t>(delivered), samples.size());
    }
}

TEST_F(CameraGraphTest, DeliversTheForwardedFrameConvertedAtTheQueueInterval) {
    const std::vector<std::uint8_t> pattern = make_test_pattern(640, 480, 3);
    TestWriter writer(0, 640, 480, queue_interval, 20'000, 0, 3);
    ASSERT_TRUE(writer.ready());
    for (const PixelFormat format :
         {PixelFormat::NV12, PixelFormat::I420, PixelFormat::YUY2, PixelFormat::RGB24, PixelFormat::XRGB}) {
        const VideoFormat wanted{format, 640, 480, queue_interval};
        SCOPED_TRACE(describe(wanted));
        const std::vector<std::uint8_t> expected =
            expected_from_pattern(pattern, 640, 480, scaler_target_for(format), 640, 480);
        const std::vector<ReceivedSample> samples = capture_samples(module_, wanted, 10);
        ASSERT_GE(samples.size(), 10u);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "sample " << i);
            EXPECT_EQ(samples[i].format, wanted);
            EXPECT_TRUE(samples[i].bytes == expected) << "not the forwarded frame";
        }
        expect_paced(samples, queue_interval);
    }
}

// A header interval of 0 is none a forwarder writes: the block counts as no
// source, so the client gets the placeholder, still at its own rate.
TEST_F(CameraGraphTest, QueueIntervalOfZeroCountsAsNoSourceAndIsPacedAtThirtyFramesPerSecond) {
    TestWriter writer(0, 640, 480, 0, 20'000, 0, 4);
    ASSERT_TRUE(writer.ready());
    const std::vector<ReceivedSample> samples = capture_samples(module_, std::nullopt, 10);
    ASSERT_GE(samples.size(), 10u);
    for (const ReceivedSample& sample : samples) {
        EXPECT_EQ(sample.format, (VideoFormat{PixelFormat::NV12, 1280, 720, default_interval}));
        EXPECT_TRUE(is_grey(sample.bytes));
    }
    expect_paced(samples, default_interval);
    EXPECT_GE(samples[9].received_ms - samples[0].received_ms, 150u) << "rounds without a pause";
}

// A forwarder that starts while the client runs never changes the client's
// format, not even for a sink that would take a change: a real camera keeps
// a connected format, and a Smart Tee that says yes behind a renderer that
// cannot would get frames larger than its buffers. The frames come scaled
// to the connection, at its rate.
TEST_F(CameraGraphTest, ForwarderStartingLaterIsScaledToTheConnectedFormat) {
    const struct {
        std::optional<VideoFormat> chosen;
        VideoFormat connected;
    } cases[] = {
        {std::nullopt, {PixelFormat::NV12, 1280, 720, default_interval}},  // no queue yet: the default
        {VideoFormat{PixelFormat::YUY2, 320, 240, default_interval}, {PixelFormat::YUY2, 320, 240, default_interval}},
    };
    for (const bool takes_changes : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << describe(c.connected) << (takes_changes ? ", sink takes changes" : ""));
            CameraGraph graph;
            ASSERT_TRUE(graph.build(module_, 0, c.chosen, takes_changes));
            ASSERT_EQ(graph.run(), S_OK);
            ASSERT_TRUE(graph.log.wait_for(3));

            const std::vector<std::uint8_t> expected =
                expected_from_pattern(make_test_pattern(640, 480, 9), 640, 480, scaler_target_for(c.connected.format),
                                      c.connected.width, c.connected.height);
            TestWriter writer(0, 640, 480, queue_interval, 20'000, 0, 9);
            ASSERT_TRUE(writer.ready());
            const std::size_t before_writer = graph.log.count();
            ASSERT_TRUE(graph.log.wait_for(before_writer + 15));
            graph.stop();

            const std::vector<ReceivedSample> samples = graph.log.snapshot();
            std::vector<ReceivedSample> forwarded;
            for (std::size_t i = 0; i < samples.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "sample " << i);
                EXPECT_EQ(samples[i].format, c.connected);
                if (samples[i].bytes == expected) {
                    forwarded.push_back(samples[i]);
                } else {
                    EXPECT_TRUE(is_grey(samples[i].bytes)) << "neither the placeholder nor the forwarded frame";
                    EXPECT_TRUE(forwarded.empty()) << "the placeholder came back while the forwarder writes";
                }
            }
            ASSERT_GE(forwarded.size(), 10u);
            expect_paced(forwarded, c.connected.interval);
        }
    }
}

// A client streaming 640x480 while forwarders of 1280x720 come and go, each
// with its own fit: every forwarder's frames come as its fit says, without
// reconnecting; a fit block of someone else's bytes, and none at all,
// stretch.
TEST_F(CameraGraphTest, AStreamingClientFollowsEachForwardersFit) {
    const VideoFormat wanted{PixelFormat::NV12, 640, 480, queue_interval};
    CameraGraph graph;
    ASSERT_TRUE(graph.build(module_, 0, wanted));
    ASSERT_EQ(graph.run(), S_OK);
    enum class Block { None, Crop, Foreign };
    const struct {
        Block block;
        FrameFit shown;
        std::uint32_t seed;
    } forwarders[] = {
        {Block::None, FrameFit::Stretch, 31},
        {Block::Crop, FrameFit::Crop, 32},
        {Block::Foreign, FrameFit::Stretch, 33},
        {Block::Crop, FrameFit::Crop, 34},
    };
    for (const auto& f : forwarders) {
        SCOPED_TRACE(testing::Message() << "forwarder " << f.seed);
        UniqueHandle block;
        if (f.block == Block::Crop) {
            block.reset(create_fit_mapping(0, FrameFit::Crop));
        } else if (f.block == Block::Foreign) {
            block.reset(
                CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, L"ZAVVirtualCamFit_0"));
            if (void* view = MapViewOfFile(block.get(), FILE_MAP_WRITE, 0, 0, 0)) {
                std::memset(view, 0x01, 16);
                UnmapViewOfFile(view);
            }
        }
        ASSERT_EQ(block.get() != nullptr, f.block != Block::None);
        const std::vector<std::uint8_t> pattern = make_test_pattern(1280, 720, f.seed);
        std::vector<std::uint8_t> fitted[2];
        for (const FrameFit fit : {FrameFit::Stretch, FrameFit::Crop}) {
            FrameScaler scaler;
            frame_scaler_init(scaler, ScalerTargetFormat::NV12, 640, 480, 1280, 720);
            scaler.fit = fit;
            fitted[static_cast<int>(fit)].resize(640 * 480 * 3 / 2);
            frame_scaler_scale(scaler, fitted[static_cast<int>(fit)].data(), pattern.data());
        }
        const std::size_t before = graph.log.count();
        {
            TestWriter writer(0, 1280, 720, queue_interval, 2'000, 0, f.seed);
            ASSERT_TRUE(writer.ready());
            ASSERT_EQ(writer.wait(), 0);
        }
        const std::vector<ReceivedSample> samples = graph.log.snapshot();
        std::size_t shown = 0;
        for (std::size_t i = before; i < samples.size(); ++i) {
            EXPECT_EQ(samples[i].format, wanted);
            shown += samples[i].bytes == fitted[static_cast<int>(f.shown)];
            EXPECT_FALSE(samples[i].bytes == fitted[1 - static_cast<int>(f.shown)])
                << "sample " << i << ": the other fit";
        }
        EXPECT_GE(shown, 10u) << "the forwarder's frames did not come as its fit says";
    }
    graph.stop();
}

TEST_F(CameraGraphTest, SetFormatWhileRunningIsRefusedAndEverySampleIsTheConnectedFormat) {
    const std::vector<std::uint8_t> pattern = make_test_pattern(640, 480, 13);
    const VideoFormat connected{PixelFormat::NV12, 640, 480, queue_interval};
    const VideoFormat others[] = {
        {PixelFormat::YUY2, 1280, 720, queue_interval},
        {PixelFormat::I420, 320, 240, queue_interval},
        {PixelFormat::I420, 640, 480, queue_interval},
    };
    TestWriter writer(0, 640, 480, queue_interval, 20'000, 0, 13);
    ASSERT_TRUE(writer.ready());
    CameraGraph graph;
    ASSERT_TRUE(graph.build(module_, 0));  // asks for nothing: the live queue's own format
    ASSERT_EQ(graph.run(), S_OK);
    ASSERT_TRUE(graph.log.wait_for(2));
    // The client's thread asks for changes at odd moments against the
    // frame thread's ticks: a running pin cannot reconnect, so it refuses.
    const ULONGLONG until = GetTickCount64() + 1'000;
    for (std::size_t i = 0; GetTickCount64() < until; ++i) {
        EXPECT_EQ(set_pin_format(graph.camera_pin(), others[i % 3]), VFW_E_NOT_STOPPED);
        Sleep(static_cast<DWORD>(3 + (i * 7) % 29));
    }
    EXPECT_EQ(set_pin_format(graph.camera_pin(), connected), S_OK);  // what it is: nothing to change
    graph.stop();

    const std::vector<std::uint8_t> expected =
        expected_from_pattern(pattern, 640, 480, ScalerTargetFormat::NV12, 640, 480);
    const std::vector<ReceivedSample> samples = graph.log.snapshot();
    ASSERT_GE(samples.size(), 10u);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "sample " << i << ": " << describe(samples[i].format));
        EXPECT_EQ(samples[i].format, connected);
        EXPECT_TRUE(samples[i].bytes == expected);
    }
}

TEST_F(CameraGraphTest, PlaceholderFollowsOnlyOnceTheWriterHasClosed) {
    // A stall of 2 s is 50 ticks at the queue's 25 frames per second, far
    // past the ten reads one handle gives a frame that does not change; even
    // a graph that starts late on a busy machine sees more than 11 of them.
    const struct {
        const char* name;
        std::uint32_t write_ms;
        std::uint32_t stall_ms;  // the writer keeps its queue open without writing
        std::size_t min_forwarded;
    } cases[] = {{"writer closes", 2'000, 0, 1}, {"writer stalls, then closes", 300, 2'000, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> expected =
            expected_from_pattern(make_test_pattern(640, 480, 7), 640, 480, ScalerTargetFormat::NV12, 640, 480);
        TestWriter writer(0, 640, 480, queue_interval, c.write_ms, c.stall_ms, 7);
        ASSERT_TRUE(writer.ready());
        CameraGraph graph;
        ASSERT_TRUE(graph.build(module_, 0));
        ASSERT_EQ(graph.run(), S_OK);
        ASSERT_EQ(writer.wait(), 0);
        const std::size_t at_close = graph.log.count();
        ASSERT_TRUE(graph.log.wait_for(at_close + 8));
        graph.stop();

        const std::vector<ReceivedSample> samples = graph.log.snapshot();
        std::size_t forwarded = 0;
        std::size_t grey = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "sample " << i);
            if (samples[i].bytes == expected) {
                EXPECT_EQ(grey, 0u) << "the forwarded frame after the placeholder";
                ++forwarded;
            } else {
                EXPECT_TRUE(is_grey(samples[i].bytes)) << "neither the placeholder nor the forwarded frame";
                ++grey;
            }
        }
        // The frame goes on while the writer stalls, and the last samples
        // are the placeholder.
        EXPECT_GE(forwarded, c.min_forwarded);
        EXPECT_GE(grey, 6u);
    }
}

TEST_F(CameraGraphTest, AWriterThatEndedWithoutClosingLeavesTheInstanceFreeForTheNext) {
    // A forwarder that crashed never marks its block Stopped. Once the filter
    // has given up on the frozen frame and let go of the block, nothing holds
    // it, so a new forwarder can create the instance's queue again while the
    // client keeps running.
    TestWriter writer(0, 640, 480, queue_interval, 300, 0, 7, L"abandon");
    ASSERT_TRUE(writer.ready());
    CameraGraph graph;
    ASSERT_TRUE(graph.build(module_, 0));
    ASSERT_EQ(graph.run(), S_OK);
    ASSERT_EQ(writer.wait(), 0);
    // Ten reads of the frozen frame, then the placeholder for a few ticks.
    ASSERT_TRUE(graph.log.wait_for(graph.log.count() + 16));

    FrameQueue* next = frame_queue_create(640, 480, queue_interval, FrameQueueFormat::NV12, 640 * 480 * 3 / 2, 0);
    EXPECT_NE(next, nullptr) << "the abandoned block is still held open";
    frame_queue_close(next);
    graph.stop();
    const std::vector<ReceivedSample> samples = graph.log.snapshot();
    ASSERT_FALSE(samples.empty());
    EXPECT_TRUE(is_grey(samples.back().bytes));
}

// A forwarder killed before its camera's first frame leaves its block
// Starting for good. The apps watching must let go of it as of a dead Ready
// one: the next forwarder is accepted within its own wait for the old block
// to go.
TEST_F(CameraGraphTest, AWriterThatDiedBeforeItsFirstFrameLeavesTheInstanceFreeForTheNext) {
    CameraGraph graphs[2];
    for (CameraGraph& graph : graphs) {
        ASSERT_TRUE(graph.build(module_, 0));
        ASSERT_EQ(graph.run(), S_OK);
    }
    TestWriter writer(0, 640, 480, queue_interval, 600, 0, 7, L"die-starting");
    ASSERT_EQ(writer.wait(), 0);
    for (CameraGraph& graph : graphs) {
        ASSERT_TRUE(graph.log.wait_for(graph.log.count() + 3));
    }
    const QueueHandle next(
        frame_queue_create_once_free(640, 480, queue_interval, FrameQueueFormat::NV12, 640 * 480 * 3 / 2, 0, 3'000));
    EXPECT_NE(next, nullptr) << "the block of the writer that died while Starting is still held open";
    for (CameraGraph& graph : graphs) {
        graph.stop();
    }
}

TEST_F(CameraGraphTest, ClientsOfBothInstancesEachGetTheirOwnFormat) {
    const std::vector<std::uint8_t> pattern = make_test_pattern(640, 480, 11);
    TestWriter writer(0, 640, 480, queue_interval, 20'000, 0, 11);
    ASSERT_TRUE(writer.ready());
    const struct {
        int instance;
        VideoFormat chosen;  // by the client before connecting
        VideoFormat format;  // delivered: what it chose, whatever the queue's size
        bool forwarded;      // instance 1 has no writer
    } clients[] = {
        {0, {PixelFormat::NV12, 640, 480, queue_interval}, {PixelFormat::NV12, 640, 480, queue_interval}, true},
        {0, {PixelFormat::YUY2, 1280, 720, default_interval}, {PixelFormat::YUY2, 1280, 720, default_interval}, true},
        {1, {PixelFormat::I420, 1280, 720, default_interval}, {PixelFormat::I420, 1280, 720, default_interval}, false},
    };
    CameraGraph graphs[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(graphs[i].build(module_, clients[i].instance, clients[i].chosen));
    }
    for (CameraGraph& graph : graphs) {
        ASSERT_EQ(graph.run(), S_OK);
    }
    for (CameraGraph& graph : graphs) {
        ASSERT_TRUE(graph.log.wait_for(8));
    }
    for (CameraGraph& graph : graphs) {
        graph.stop();
    }
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "client " << i);
        const VideoFormat& format = clients[i].format;
        const std::vector<std::uint8_t> expected =
            clients[i].forwarded ? expected_from_pattern(pattern, 640, 480, scaler_target_for(format.format),
                                                         format.width, format.height)
                                 : std::vector<std::uint8_t>();
        const std::vector<ReceivedSample> samples = graphs[i].log.snapshot();
        for (const ReceivedSample& sample : samples) {
            EXPECT_EQ(sample.format, format);
            if (clients[i].forwarded) {
                EXPECT_TRUE(sample.bytes == expected);
            } else {
                EXPECT_TRUE(is_grey(sample.bytes));
                EXPECT_EQ(static_cast<std::int64_t>(sample.bytes.size()),
                          produced_frame_size(format.format, format.width, format.height));
            }
        }
        expect_paced(samples, format.interval);
    }
}

}  // namespace

namespace {

// A client that stops and lets go of its graph while a tick is still filling
// a large sample: the graph disconnects the pin and releases the allocator
// whose buffer the tick writes into. The tick must never write into freed
// memory (a crash of the client's process).
TEST_F(CameraGraphTest, ReleasingTheGraphWhileATickFillsASampleIsSafe) {
    TestWriter writer(0, 320, 240, queue_interval, 20'000, 0, 17);
    ASSERT_TRUE(writer.ready());
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        CameraGraph graph;
        // The slowest fill there is: a small frame scaled to the largest size.
        ASSERT_TRUE(graph.build(module_, 0, VideoFormat{PixelFormat::YUY2, 3840, 2160, 166'666}, false));
        ASSERT_EQ(graph.run(), S_OK);
        ASSERT_TRUE(graph.log.wait_for(2));
        Sleep(static_cast<DWORD>(round * 3));
    }
}

}  // namespace
