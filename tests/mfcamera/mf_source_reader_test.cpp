// Both instances' sources read through the source reader, as Media
// Foundation apps read a camera: every offered type, the rate, the stamps,
// the forwarder's picture and what happens to it when the forwarder stops,
// dies, restarts or writes a broken queue.
#include <gtest/gtest.h>

#include <mferror.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "tests/frame_bridge/bridge_writer_process.h"
#include "tests/mfcamera/mf_source_host.h"
#include "tests/virtualcam/camera_module.h"

namespace {

class SourceReaderTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        start_media_foundation();
        ASSERT_NE(source_module().library, nullptr) << "the source module did not load";
    }
    int instance() const { return GetParam(); }
    ComPtr<IMFMediaSource> source() const { return source_module().create_source(instance()); }
};

// The number of packed bytes of one frame of `type`.
std::size_t frame_bytes(const ReaderType& type) {
    const std::size_t pixels = static_cast<std::size_t>(type.width) * type.height;
    if (IsEqualGUID(*type.subtype, MFVideoFormat_YUY2)) return pixels * 2;
    if (IsEqualGUID(*type.subtype, MFVideoFormat_RGB32)) return pixels * 4;
    return pixels * 3 / 2;
}

TEST_P(SourceReaderTest, EveryOfferedTypeDeliversGreyFramesOfItsSizeWhileNothingForwards) {
    ComPtr<IMFMediaSource> lister = source();
    ASSERT_TRUE(lister);
    ComPtr<IMFSourceReader> listing;
    ASSERT_EQ(MFCreateSourceReaderFromMediaSource(lister.Get(), nullptr, &listing), S_OK);
    std::vector<ReaderType> offered;
    for (DWORD i = 0;; ++i) {
        ComPtr<IMFMediaType> native;
        if (FAILED(listing->GetNativeMediaType(0, i, &native))) break;
        GUID subtype{};
        UINT32 width = 0, height = 0, numerator = 0, denominator = 0;
        ASSERT_EQ(native->GetGUID(MF_MT_SUBTYPE, &subtype), S_OK);
        ASSERT_EQ(MFGetAttributeSize(native.Get(), MF_MT_FRAME_SIZE, &width, &height), S_OK);
        ASSERT_EQ(MFGetAttributeRatio(native.Get(), MF_MT_FRAME_RATE, &numerator, &denominator), S_OK);
        const GUID* known = IsEqualGUID(subtype, MFVideoFormat_NV12)    ? &MFVideoFormat_NV12
                            : IsEqualGUID(subtype, MFVideoFormat_YUY2)  ? &MFVideoFormat_YUY2
                            : IsEqualGUID(subtype, MFVideoFormat_RGB32) ? &MFVideoFormat_RGB32
                                                                        : nullptr;
        ASSERT_NE(known, nullptr) << "type " << i << " is not NV12, YUY2 or RGB32";
        offered.push_back({known, width, height, numerator / denominator});
    }
    ASSERT_EQ(offered.size(), 54u);
    EXPECT_TRUE(IsEqualGUID(*offered[0].subtype, MFVideoFormat_NV12));
    EXPECT_EQ(offered[0].width, 1280u);
    EXPECT_EQ(offered[0].fps, 30u);
    listing.Reset();
    lister->Shutdown();

    for (const ReaderType& type : offered) {
        SCOPED_TRACE(std::to_string(type.width) + "x" + std::to_string(type.height) + " at " +
                     std::to_string(type.fps));
        ComPtr<IMFMediaSource> camera = source();
        ComPtr<IMFSourceReader> reader = make_reader(camera.Get(), type);
        ASSERT_TRUE(reader);
        VideoFrame frame;
        ASSERT_TRUE(read_frame(reader.Get(), &frame));
        EXPECT_EQ(frame.bytes.size(), frame_bytes(type));
        EXPECT_TRUE(is_grey(frame.bytes, *type.subtype));
        EXPECT_EQ(frame.duration, 10'000'000 / type.fps);
        reader.Reset();
        camera->Shutdown();
    }
}

TEST_P(SourceReaderTest, SamplesComeAtTheChosenRateStampedOnTheSystemClock) {
    for (const std::uint32_t fps : {15u, 30u}) {
        SCOPED_TRACE(fps);
        ComPtr<IMFMediaSource> camera = source();
        const ReaderType type{&MFVideoFormat_NV12, 640, 480, fps};
        ComPtr<IMFSourceReader> reader = make_reader(camera.Get(), type);
        ASSERT_TRUE(reader);
        std::vector<VideoFrame> frames(fps / 3 + 6);
        for (VideoFrame& frame : frames) {
            ASSERT_TRUE(read_frame(reader.Get(), &frame));
            frame.bytes.clear();
        }
        const std::int64_t interval = 10'000'000 / fps;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // Taken while this read waited (the reader asks for each sample
            // only when the app reads), on the clock MFGetSystemTime keeps.
            EXPECT_GE(frames[i].time, frames[i].read_before - interval) << i;
            EXPECT_LE(frames[i].time, frames[i].read_after) << i;
            if (i > 0) {
                EXPECT_GT(frames[i].time, frames[i - 1].time) << i;
            }
        }
        // Skip the first reads, which a starting reader may take at once.
        const std::size_t first = 3;
        const double mean = static_cast<double>(frames.back().time - frames[first].time) /
                            static_cast<double>(frames.size() - 1 - first);
        EXPECT_GE(mean, interval * 0.8) << "faster than the chosen rate";
        EXPECT_LE(mean, interval * 2.0) << "far slower than the chosen rate";
        reader.Reset();
        camera->Shutdown();
    }
}

// Reads until the picture is `wanted` (or grey, when `wanted` is empty), up
// to `tries` frames; how many frames it took, or -1.
int frames_until(IMFSourceReader* reader, const std::vector<std::uint8_t>& wanted, const GUID& subtype, int tries) {
    VideoFrame frame;
    for (int i = 0; i < tries; ++i) {
        if (!read_frame(reader, &frame)) return -1;
        if (wanted.empty() ? is_grey(frame.bytes, subtype) : frame.bytes == wanted) return i;
    }
    return -1;
}

TEST_P(SourceReaderTest, DeliversTheForwardersPictureScaledToEachFormat) {
    TestWriter writer(instance(), 320, 240, 333'333, 20'000, 0, 5 + instance());
    ASSERT_TRUE(writer.ready());
    const ReaderType types[] = {
        {&MFVideoFormat_NV12, 640, 480, 30},
        {&MFVideoFormat_YUY2, 1280, 720, 30},
        {&MFVideoFormat_RGB32, 320, 240, 30},
        {&MFVideoFormat_NV12, 320, 240, 60},
    };
    for (const ReaderType& type : types) {
        SCOPED_TRACE(std::to_string(type.width) + "x" + std::to_string(type.height));
        ComPtr<IMFMediaSource> camera = source();
        ComPtr<IMFSourceReader> reader = make_reader(camera.Get(), type);
        ASSERT_TRUE(reader);
        const std::vector<std::uint8_t> expected = expected_picture(320, 240, 5 + instance(), type);
        EXPECT_GE(frames_until(reader.Get(), expected, *type.subtype, 5), 0);
        // And every frame after it while the forwarder writes.
        for (int i = 0; i < 5; ++i) {
            VideoFrame frame;
            ASSERT_TRUE(read_frame(reader.Get(), &frame));
            EXPECT_TRUE(frame.bytes == expected) << "frame " << i;
        }
        reader.Reset();
        camera->Shutdown();
    }
}

TEST_P(SourceReaderTest, FollowsTheForwarderThroughStopDeathAndRestart) {
    const ReaderType type{&MFVideoFormat_NV12, 640, 360, 30};
    ComPtr<IMFMediaSource> camera = source();
    ComPtr<IMFSourceReader> reader = make_reader(camera.Get(), type);
    ASSERT_TRUE(reader);
    EXPECT_EQ(frames_until(reader.Get(), {}, *type.subtype, 3), 0) << "grey before any forwarder";
    {
        // Writes for 1.5 s, then closes its queue: grey again.
        TestWriter writer(instance(), 320, 240, 333'333, 1'500, 0, 21);
        ASSERT_TRUE(writer.ready());
        EXPECT_GE(frames_until(reader.Get(), expected_picture(320, 240, 21, type), *type.subtype, 30), 0);
        EXPECT_GE(frames_until(reader.Get(), {}, *type.subtype, 90), 0) << "grey once the forwarder stopped";
        EXPECT_EQ(writer.wait(), 0);
    }
    {
        // Another forwarder, another size, that then dies without closing.
        TestWriter writer(instance(), 640, 480, 333'333, 1'500, 0, 22, L"abandon");
        ASSERT_TRUE(writer.ready());
        EXPECT_GE(frames_until(reader.Get(), expected_picture(640, 480, 22, type), *type.subtype, 60), 0)
            << "the second forwarder's picture";
        EXPECT_GE(frames_until(reader.Get(), {}, *type.subtype, 150), 0) << "grey after the forwarder died";
        EXPECT_EQ(writer.wait(), 0);
    }
    {
        // The block of the dead forwarder was let go: a third can start.
        TestWriter writer(instance(), 320, 240, 333'333, 20'000, 0, 23);
        ASSERT_TRUE(writer.ready()) << "the source still holds a dead forwarder's queue";
        EXPECT_GE(frames_until(reader.Get(), expected_picture(320, 240, 23, type), *type.subtype, 60), 0);
    }
    reader.Reset();
    camera->Shutdown();
}

TEST_P(SourceReaderTest, BrokenQueueHeadersGiveGreyFramesThenThePictureOnceRepaired) {
    const ReaderType type{&MFVideoFormat_YUY2, 640, 480, 30};
    for (const wchar_t* field : {L"size", L"interval", L"huge-interval", L"slots", L"format"}) {
        SCOPED_TRACE(std::string(field, field + std::wcslen(field)));
        TestWriter writer(instance(), 320, 240, 333'333, 20'000, 0, 31, std::wstring(L"hostile ") + field + L" 1000");
        ASSERT_TRUE(writer.ready());
        ComPtr<IMFMediaSource> camera = source();
        ComPtr<IMFSourceReader> reader = make_reader(camera.Get(), type);
        ASSERT_TRUE(reader);
        VideoFrame frame;
        ASSERT_TRUE(read_frame(reader.Get(), &frame));
        EXPECT_EQ(frame.bytes.size(), 640u * 480 * 2);
        EXPECT_GE(frames_until(reader.Get(), expected_picture(320, 240, 31, type), *type.subtype, 120), 0);
        reader.Reset();
        camera->Shutdown();
    }
}

TEST_P(SourceReaderTest, ShutdownWhileTheAppWaitsInReadSampleEndsTheRead) {
    ComPtr<IMFMediaSource> camera = source();
    ComPtr<IMFSourceReader> reader = make_reader(camera.Get(), {&MFVideoFormat_NV12, 1920, 1080, 15});
    ASSERT_TRUE(reader);
    std::atomic<bool> reading{true};
    std::atomic<int> reads{0};
    std::thread app([&] {
        VideoFrame frame;
        while (read_frame(reader.Get(), &frame)) ++reads;
        reading = false;
    });
    // Shut down while the app waits for a frame: 20 ms after a read, when
    // its next request is with the source and the frame is due 47 ms
    // later. (Wine's reader never ends a read whose request the source
    // refused because it was already shut down, so the test does not race
    // a read that has not yet asked.)
    int seen = reads.load();
    while (seen < 2) {
        Sleep(1);
        seen = reads.load();
    }
    while (reads.load() == seen) Sleep(1);
    Sleep(20);
    EXPECT_EQ(camera->Shutdown(), S_OK);
    for (int i = 0; i < 500 && reading.load(); ++i) Sleep(10);
    EXPECT_FALSE(reading.load()) << "ReadSample still waits 5 s after Shutdown";
    if (!reading.load()) {
        app.join();
    } else {
        app.detach();  // a hang: the assertion above reports it
    }
    ComPtr<IMFPresentationDescriptor> descriptor;
    EXPECT_EQ(camera->CreatePresentationDescriptor(&descriptor), MF_E_SHUTDOWN);
}

TEST_P(SourceReaderTest, ReadsAForwarderOfAnotherSessionThroughTheBridge) {
    // A forwarder whose queue this process cannot name (the camera pipeline
    // runs sources in session 0): it announces itself and writes into the
    // bridge the source makes.
    BridgeWriterProcess forwarder(instance(), 320, 240, 30'000, 61 + instance());
    ASSERT_TRUE(forwarder.started());
    const ReaderType type{&MFVideoFormat_NV12, 640, 480, 30};
    ComPtr<IMFMediaSource> camera = source();
    ComPtr<IMFSourceReader> reader = make_reader(camera.Get(), type);
    ASSERT_TRUE(reader);
    EXPECT_GE(frames_until(reader.Get(), expected_picture(320, 240, 61 + instance(), type), *type.subtype, 150), 0);
    reader.Reset();
    camera->Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Instances, SourceReaderTest, ::testing::Values(0, 1));

}  // namespace
