// The capture kit against the test camera devices registered by the
// test_camera fixture: listing, configuration, the devices' failures,
// capture with the callback, stop and release.
#include "capture/capture_kit.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <dshow.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/test_camera/test_camera_devices.h"
#include "tools/test_camera/test_pattern.h"

namespace {

// What this process writes through OutputDebugStringA while it lives: the
// call raises DBG_PRINTEXCEPTION_C, which a vectored handler sees before the
// system's own handler passes the text on to a debug-output viewer.
class DebugOutput {
public:
    // The first argument, 1, puts the handler at the front of the vectored list, so it runs ahead
    // of handlers added earlier.
    DebugOutput() : handler_(AddVectoredExceptionHandler(1, &DebugOutput::Seen)) {}
    ~DebugOutput() { RemoveVectoredExceptionHandler(handler_); }
    DebugOutput(const DebugOutput&) = delete;
    DebugOutput& operator=(const DebugOutput&) = delete;

    // Returns the text gathered so far and leaves the store empty, in one step under the lock, so
    // text written by another thread lands either in this result or in the next one.
    std::string Take() {
        std::lock_guard<std::mutex> lock(mutex());
        return std::exchange(text(), {});
    }

private:
    // A vectored handler is a plain function that gets no context pointer, so the lock and the
    // text are static rather than members. Text not taken therefore outlives the object, and two
    // objects alive at once would share one store.
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::string& text() {
        static std::string t;
        return t;
    }
    // Runs on whichever thread raised the exception, which is why the text needs a lock.
    static LONG CALLBACK Seen(EXCEPTION_POINTERS* pointers) {
        const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
        // For this exception code the first parameter is the text's length and the second its
        // address, so both must be present before the second is read as a pointer.
        if (record.ExceptionCode == DBG_PRINTEXCEPTION_C && record.NumberParameters >= 2 &&
            record.ExceptionInformation[1] != 0) {
            std::lock_guard<std::mutex> lock(mutex());
            // Successive calls are joined into one string with nothing between them, so a test
            // searches the result for its line instead of comparing the whole.
            text() += reinterpret_cast<const char*>(record.ExceptionInformation[1]);
        }
        // The handler only listens: passing the exception on lets the remaining handlers deal with
        // it as if this one were not there.
        return EXCEPTION_CONTINUE_SEARCH;
    }

    void* handler_;
};

using DShow::CaptureDevice;
using DShow::CaptureDeviceInfo;
using DShow::VideoConfig;

// Initialises COM and lists the devices before each test, so a test starts from a fresh listing.
// Tests keep their CaptureDevice objects as locals of the test body, which are destroyed before
// TearDown gives COM up.
class CaptureDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        // S_FALSE, meaning COM was already initialised this way on the thread, is accepted like
        // S_OK; both count as an initialisation that CoUninitialize has to balance.
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
        ASSERT_EQ(DShow::ListVideoDevices(devices_), S_OK);
    }
    void TearDown() override { CoUninitialize(); }

    // Returns the first entry with the device's name. The pointer goes into devices_, so it holds
    // only while that list is left unchanged. A missing device gives null and a recorded failure,
    // but the test runs on, so callers must check for null.
    const CaptureDeviceInfo* Find(const test_camera::Device& device) const {
        for (const CaptureDeviceInfo& info : devices_) {
            if (info.name == device.name) return &info;
        }
        ADD_FAILURE() << "not listed";
        return nullptr;
    }

public:
    // The forwarder's request: a profile's smallest size at its shortest interval.
    VideoConfig Request(const test_camera::Device& device, std::size_t profile) const {
        // This method is public because start_recording, a free function, calls it. `profile`
        // indexes the listed caps, which ListsTheTestDevicesWithTheirFormatsInOrder checks to be
        // in the same order as the device's own format table, so the test_camera constants can be
        // used for both.
        VideoConfig config;
        const CaptureDeviceInfo* info = Find(device);
        // A missing device or a profile past the end yields a default config with no name or path
        // from the list.
        if (!info || profile >= info->caps.size()) return config;
        const DShow::FormatCaps& caps = info->caps[profile];
        config.name = info->name;
        config.path = info->path;
        config.useDefaultFormat = false;
        config.width = caps.minWidth;
        config.height = caps.minHeight;
        config.frameInterval = caps.minInterval;
        config.deliveredFormat = caps.format;
        config.requestedFormat = caps.format;
        return config;
    }

protected:
    std::vector<CaptureDeviceInfo> devices_;
};

// What the callback saw of one frame, checked on the test's thread.
struct Frame {
    // Start and stop are in units of 100 ns, as the frame-count limit in
    // DeliversTheCamerasFramesUntilStopped assumes with its factor of 1e7.
    std::int64_t start = 0;
    std::int64_t stop = 0;
    std::size_t size = 0;
    PixelFormat format = PixelFormat::Any;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Stays false when no comparison could be made, that is when the size was not the pattern's or
    // the config had no positive interval.
    bool pattern_equal = false;
};

// Collects frames; the callback runs on the kit's streaming thread.
struct Recorder {
    // Guards `frames` only; the two counters are atomic so that a test can poll them without the
    // lock.
    std::mutex lock;
    std::vector<Frame> frames;
    // Callbacks running at this moment. A value other than 0 after Stop or destruction would mean
    // that the device returned while a callback was still using this object.
    std::atomic<int> inside{0};
    // Raised on entry to the callback, before the frame is checked and stored, so it can briefly
    // be ahead of `frames`. Take does not reset it.
    std::atomic<int> calls{0};
    std::vector<std::uint8_t> expected;  // streaming thread only

    // The returned callback holds a pointer to this recorder, so the recorder must outlive the
    // streaming. The tests declare it before the device, which makes the device go first.
    DShow::VideoFrameCallback Callback() {
        return [this](const VideoConfig& config, const std::uint8_t* data, std::size_t size, std::int64_t start,
                      std::int64_t stop, std::int32_t) {
            ++inside;
            ++calls;
            Frame frame{start, stop, size, config.deliveredFormat, config.width, config.height, false};
            const std::size_t pattern_size = test_pattern_size(config.deliveredFormat, config.width, config.height);
            // The interval is tested because it is a divisor below, and the size because the
            // comparison reads pattern_size bytes from `data`: a shorter buffer would be read past
            // its end.
            if (config.frameInterval > 0 && pattern_size == size) {
                // The pattern depends on the frame's number, which is found by dividing its start
                // by the interval: with an interval of 333,333, a start of 666,666 is frame 2. A
                // picture delivered with another frame's stamp thus fails the comparison.
                expected.resize(pattern_size);
                // A bottom-up RGB type (a positive height) stores its bottom row first.
                test_pattern_fill(config.deliveredFormat, config.width, config.height, start / config.frameInterval,
                                  expected.data(), !config.flipped);
                frame.pattern_equal = std::equal(expected.begin(), expected.end(), data);
            }
            {
                // The lock is taken only for the push, after the slow comparison, so Take does not
                // hold up the streaming thread for long.
                std::lock_guard guard(lock);
                frames.push_back(frame);
            }
            --inside;
        };
    }
    // Moves the frames out and leaves the list empty, so the next call returns only what arrived
    // since.
    std::vector<Frame> Take() {
        std::lock_guard guard(lock);
        return std::move(frames);
    }
};

TEST_F(CaptureDeviceTest, ListsTheTestDevicesWithTheirFormatsInOrder) {
    // The list is replaced, not appended to: none of the three entries it
    // held is left. (Its length is not compared with the fixture's listing:
    // other tests register and remove the virtual cameras meanwhile.)
    std::vector<CaptureDeviceInfo> listed(3);
    ASSERT_EQ(DShow::ListVideoDevices(listed), S_OK);
    for (const CaptureDeviceInfo& info : listed) {
        EXPECT_FALSE(info.path.empty()) << "an entry the list held before";
    }

    for (const test_camera::Device* device : test_camera::kDevices) {
        const CaptureDeviceInfo* info = Find(*device);
        ASSERT_NE(info, nullptr);
        // No device path: the moniker's display name stands in for it.
        EXPECT_NE(info->path.find(L"@device:"), std::wstring::npos);
        // This has to stop the test when it fails, because the loop below uses the device's index
        // on the listed caps as well.
        ASSERT_EQ(info->caps.size(), device->formats.size());
        for (std::size_t i = 0; i < device->formats.size(); ++i) {
            const test_camera::Format& offered = device->formats[i];
            const DShow::FormatCaps& caps = info->caps[i];
            // An entry of one fixed size must be listed with its largest size equal to its
            // smallest; only a range has a maximum of its own.
            const bool range = offered.is_range();
            EXPECT_EQ(caps.format, offered.format) << i;
            EXPECT_EQ(caps.minWidth, offered.width) << i;
            EXPECT_EQ(caps.minHeight, offered.height) << i;
            EXPECT_EQ(caps.maxWidth, range ? offered.max_width : offered.width) << i;
            EXPECT_EQ(caps.maxHeight, range ? offered.max_height : offered.height) << i;
            EXPECT_EQ(caps.widthStep, offered.step_width) << i;
            EXPECT_EQ(caps.heightStep, offered.step_height) << i;
            EXPECT_EQ(caps.minInterval, offered.interval) << i;
            // The shortest and the longest interval are both compared with the same value, since a
            // test format offers a single rate.
            EXPECT_EQ(caps.maxInterval, offered.interval) << i;
        }
    }
    // Two devices are never listed under one path.
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        // Starting at i + 1 compares each pair once: three devices give 0-1, 0-2 and 1-2. The
        // whole listing is covered, including cameras that are not the tests' own.
        for (std::size_t j = i + 1; j < devices_.size(); ++j) EXPECT_NE(devices_[i].path, devices_[j].path);
    }
}

// One request and what SetVideoConfig must write back for it. The cases below fill the members by
// position, so a new member or another order changes what their values mean.
struct ConfigCase {
    const char* what;
    std::size_t profile;
    std::int32_t width;  // 0: the profile's smallest
    std::int32_t height;
    PixelFormat requested;  // Any: the profile's format
    std::int32_t want_width;
    std::int32_t want_height;
    std::int64_t want_interval;
    PixelFormat want_format;
};

// GoogleTest finds this overload through the argument's namespace and prints the case's
// description in place of its raw bytes.
void PrintTo(const ConfigCase& c, std::ostream* out) {
    *out << c.what;
}

class CaptureDeviceConfigTest : public CaptureDeviceTest, public testing::WithParamInterface<ConfigCase> {};

// Starts from a profile's own request, overrides what the case gives, and checks the config after
// the call. For the range, 330x250 comes back as 336x248: the width moves up to a step and the
// height down. For I420, 1920x1080 comes back as the entry's own 1280x720.
TEST_P(CaptureDeviceConfigTest, WritesBackWhatWillBeDelivered) {
    const ConfigCase& c = GetParam();
    VideoConfig config = Request(test_camera::kMainCamera, c.profile);
    if (c.width) config.width = c.width;
    if (c.height) config.height = c.height;
    // The right side is evaluated first, so with Any both fields keep the profile's format that
    // Request put there.
    config.requestedFormat = config.deliveredFormat =
        c.requested == PixelFormat::Any ? config.deliveredFormat : c.requested;
    CaptureDevice device(true);
    ASSERT_TRUE(device.IsReady());
    ASSERT_EQ(device.SetVideoConfig(&config), S_OK) << c.what;
    EXPECT_EQ(config.width, c.want_width) << c.what;
    EXPECT_EQ(config.height, c.want_height) << c.what;
    // The recorder relies on this flag to choose the row order of the pattern it compares with, so
    // a wrong value would also fail the picture checks.
    EXPECT_EQ(config.flipped, test_camera::kMainFormats[c.profile].top_down) << c.what << ": the type's height sign";
    EXPECT_EQ(config.frameInterval, c.want_interval) << c.what;
    EXPECT_EQ(config.deliveredFormat, c.want_format) << c.what;
    EXPECT_EQ(config.requestedFormat, c.want_format) << c.what;
    // Connecting shows that the format written back is one the device can really be connected
    // with.
    EXPECT_EQ(device.ConnectFilters(), S_OK) << c.what;
}

using test_camera::kInterval15Fps;
using test_camera::kInterval30Fps;

INSTANTIATE_TEST_SUITE_P(MainCamera, CaptureDeviceConfigTest,
                         testing::Values(ConfigCase{"YUY2 HD", test_camera::kYuy2Hd, 0, 0, PixelFormat::Any, 1280, 720,
                                                    kInterval30Fps, PixelFormat::YUY2},
                                         ConfigCase{"UYVY HD at 15 fps", test_camera::kUyvyHd, 0, 0, PixelFormat::Any,
                                                    1280, 720, kInterval15Fps, PixelFormat::UYVY},
                                         ConfigCase{"RGB24 small", test_camera::kRgb24Small, 0, 0, PixelFormat::Any,
                                                    320, 240, kInterval30Fps, PixelFormat::RGB24},
                                         ConfigCase{"compressed entry", test_camera::kMjpegHd, 0, 0, PixelFormat::Any,
                                                    1280, 720, kInterval30Fps, PixelFormat::MJPEG},
                                         ConfigCase{"odd width", test_camera::kYuy2OddWidth, 0, 0, PixelFormat::Any,
                                                    641, 480, kInterval30Fps, PixelFormat::YUY2},
                                         ConfigCase{"range at its smallest size", test_camera::kNv12Range, 0, 0,
                                                    PixelFormat::Any, 160, 120, kInterval30Fps, PixelFormat::NV12},
                                         ConfigCase{"range inside, on its steps", test_camera::kNv12Range, 320, 240,
                                                    PixelFormat::Any, 320, 240, kInterval30Fps, PixelFormat::NV12},
                                         ConfigCase{"range inside, off its steps", test_camera::kNv12Range, 330, 250,
                                                    PixelFormat::Any, 336, 248, kInterval30Fps, PixelFormat::NV12},
                                         ConfigCase{"size no entry of the format has", test_camera::kI420Hd, 1920, 1080,
                                                    PixelFormat::Any, 1280, 720, kInterval30Fps, PixelFormat::I420}),
                         [](const testing::TestParamInfo<ConfigCase>& info) {
                             // Test names may hold only letters, digits and underscores, and the
                             // descriptions contain spaces, so the index is used.
                             return "Case" + std::to_string(info.index);
                         });

TEST_F(CaptureDeviceTest, DefaultFormatKeepsWhatTheDeviceHas) {
    // The size, rate and format asked for here must be ignored: the expected values below are read
    // from the first entry of the camera's table.
    VideoConfig config = Request(test_camera::kMainCamera, test_camera::kNv12Hd);
    config.useDefaultFormat = true;
    config.requestedFormat = PixelFormat::Any;  // only deliveredFormat follows now
    CaptureDevice device(true);
    ASSERT_EQ(device.SetVideoConfig(&config), S_OK);
    const test_camera::Format& first = test_camera::kMainFormats[0];
    EXPECT_EQ(config.width, first.width);
    EXPECT_EQ(config.height, first.height);
    EXPECT_EQ(config.frameInterval, first.interval);
    EXPECT_EQ(config.deliveredFormat, first.format);
    EXPECT_EQ(config.requestedFormat, PixelFormat::Any);
}

// Each block uses devices of its own, so one failure leaves no state behind for the next. The
// blocks follow the order of the calls: finding the camera, setting the format, connecting,
// starting.
TEST_F(CaptureDeviceTest, ReportsEachWayADeviceFails) {
    const CaptureDeviceInfo* main = Find(test_camera::kMainCamera);
    ASSERT_NE(main, nullptr);
    {
        VideoConfig config = Request(test_camera::kMainCamera, 0);
        config.name = L"No Such Camera";
        EXPECT_EQ(CaptureDevice(true).SetVideoConfig(&config), VFW_E_NOT_FOUND) << "unknown name";
        config.name = main->name;
        config.path = L"@device:sw:{00000000-0000-0000-0000-000000000000}\\nothing";
        // The name alone matches here, so this shows that a device is not accepted on its name
        // when the path differs.
        EXPECT_EQ(CaptureDevice(true).SetVideoConfig(&config), VFW_E_NOT_FOUND) << "right name, other path";
    }
    {
        CaptureDevice device(true);
        EXPECT_EQ(device.ConnectFilters(), VFW_E_NOT_CONNECTED) << "nothing configured";
        EXPECT_EQ(device.Start(), VFW_E_NOT_CONNECTED) << "nothing connected";
    }
    {
        // The refusal reaches the caller, and a user's debug-output viewer.
        DebugOutput traces;
        VideoConfig config = Request(test_camera::kNoSetFormatCamera, test_camera::kFaultYuy2Hd);
        EXPECT_EQ(CaptureDevice(true).SetVideoConfig(&config), E_FAIL) << "SetFormat refused: its own HRESULT";
        // 0x80004005 is E_FAIL in hexadecimal, the same code the call returned above. The text is
        // searched for because other output of the process may surround it.
        EXPECT_NE(traces.Take().find("zav: IAMStreamConfig::SetFormat of the camera failed, hr=0x80004005\n"),
                  std::string::npos);
    }
    {
        VideoConfig config = Request(test_camera::kNoConnectCamera, test_camera::kFaultYuy2Small);
        CaptureDevice device(true);
        // The format is accepted on this camera; its refusal shows only once the pins are
        // connected.
        ASSERT_EQ(device.SetVideoConfig(&config), S_OK);
        EXPECT_EQ(device.ConnectFilters(), VFW_E_NO_ACCEPTABLE_TYPES) << "pin refuses connections: its own HRESULT";
    }
    {
        VideoConfig config = Request(test_camera::kInUseCamera, test_camera::kFaultYuy2Small);
        CaptureDevice device(true);
        ASSERT_EQ(device.SetVideoConfig(&config), S_OK);
        ASSERT_EQ(device.ConnectFilters(), S_OK);
        const HRESULT started = device.Start();
        // A camera in use passes both earlier steps and fails only at Start. The HRESULT is the
        // Win32 error wrapped, 0x8007001F, and is_device_in_use must recognise it in that form.
        EXPECT_EQ(started, HRESULT_FROM_WIN32(ERROR_GEN_FAILURE));
        EXPECT_TRUE(DShow::is_device_in_use(started));
        device.Stop();
    }
}

struct CaptureCase {
    const char* what;
    std::size_t profile;
    std::int32_t width;  // 0: the profile's smallest
    std::int32_t height;
};

void PrintTo(const CaptureCase& c, std::ostream* out) {
    *out << c.what;
}

class CaptureDeviceCaptureTest : public CaptureDeviceTest, public testing::WithParamInterface<CaptureCase> {};

TEST_P(CaptureDeviceCaptureTest, DeliversTheCamerasFramesUntilStopped) {
    const CaptureCase& c = GetParam();
    Recorder recorder;
    VideoConfig config = Request(test_camera::kMainCamera, c.profile);
    if (c.width) config.width = c.width;
    if (c.height) config.height = c.height;
    // The callback travels in the config, so it has to be set before SetVideoConfig is called.
    config.callback = recorder.Callback();
    CaptureDevice device(true);
    ASSERT_EQ(device.SetVideoConfig(&config), S_OK);
    ASSERT_EQ(device.ConnectFilters(), S_OK);

    // The clock is read before Start and again after Stop, so the measured time covers the whole
    // delivery and the upper limit on frames below stays valid on a slow machine.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(device.Start(), S_OK);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    device.Stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Stop must not return while a callback is running.
    EXPECT_EQ(recorder.inside, 0);
    const int calls_at_stop = recorder.calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(recorder.calls, calls_at_stop) << "a callback after Stop";

    const std::vector<Frame> frames = recorder.Take();
    // About 30; never more than the camera's clock allows in the time.
    EXPECT_GE(frames.size(), 10u);
    // With an interval of 333,333 and one second measured this allows 30 + 2 frames; the 2 covers
    // the frames at either end of the time.
    EXPECT_LE(frames.size(), static_cast<std::size_t>(seconds * 1e7 / config.frameInterval) + 2);
    // Below 0, so that a first frame starting at 0 passes the strictly rising check; a repeated
    // stamp fails it.
    std::int64_t previous = -1;
    for (const Frame& frame : frames) {
        EXPECT_EQ(frame.format, config.deliveredFormat);
        EXPECT_EQ(frame.width, config.width);
        EXPECT_EQ(frame.height, config.height);
        EXPECT_EQ(frame.size, test_pattern_size(config.deliveredFormat, config.width, config.height));
        EXPECT_TRUE(frame.pattern_equal) << "frame at " << frame.start;
        // Stamps lie on whole intervals, though a frame may be skipped. This is also what makes
        // the recorder's division to a frame number exact.
        EXPECT_EQ(frame.start % config.frameInterval, 0);
        EXPECT_EQ(frame.stop, frame.start + config.frameInterval);
        EXPECT_GT(frame.start, previous);
        previous = frame.start;
    }

    // Stopped is not finished: it starts again.
    ASSERT_EQ(device.Start(), S_OK);
    // Waits up to about two seconds, but ends at the first new callback.
    for (int i = 0; i < 200 && recorder.calls == calls_at_stop; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    device.Stop();
    EXPECT_GT(recorder.calls, calls_at_stop);
}

INSTANTIATE_TEST_SUITE_P(
    MainCamera, CaptureDeviceCaptureTest,
    testing::Values(CaptureCase{"YUY2", test_camera::kYuy2Small, 0, 0},
                    CaptureCase{"RGB24", test_camera::kRgb24Small, 0, 0},
                    CaptureCase{"NV12 range off its smallest size", test_camera::kNv12Range, 336, 248}),
    [](const testing::TestParamInfo<CaptureCase>& info) { return "Case" + std::to_string(info.index); });

// The forwarder's order of operations: the first failure, else S_OK.
HRESULT configure_and_start(CaptureDevice& device, VideoConfig* config) {
    // Each step runs only if the one before succeeded, so the result is the code of the first
    // failure or else that of Start.
    HRESULT hr = device.SetVideoConfig(config);
    if (SUCCEEDED(hr)) hr = device.ConnectFilters();
    if (SUCCEEDED(hr)) hr = device.Start();
    return hr;
}

// A camera's profile started on `device`, its frames going to `recorder`.
HRESULT start_recording(const CaptureDeviceTest& test, CaptureDevice& device, const test_camera::Device& camera,
                        std::size_t profile, Recorder& recorder) {
    // The config is local, so the caller does not see the values written back to it; a test reads
    // the delivered format and size from the recorded frames instead.
    VideoConfig config = test.Request(camera, profile);
    config.callback = recorder.Callback();
    return configure_and_start(device, &config);
}

TEST_F(CaptureDeviceTest, HandsShortFramesOnForTheCallerToCount) {
    Recorder recorder;
    CaptureDevice device(true);
    ASSERT_EQ(start_recording(*this, device, test_camera::kShortFramesCamera, test_camera::kFaultYuy2Small, recorder),
              S_OK);
    for (int i = 0; i < 300 && recorder.calls < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    device.Stop();
    const std::vector<Frame> frames = recorder.Take();
    // Without this the loop below would pass with no frames at all.
    ASSERT_FALSE(frames.empty());
    for (const Frame& frame : frames) {
        // YUY2 takes 2 bytes a pixel, so a whole frame is 320 x 240 x 2 = 153,600 bytes and a
        // short one 76,800. The kit must pass on the true size rather than drop the frame or claim
        // the full one.
        EXPECT_EQ(frame.size, test_pattern_size(PixelFormat::YUY2, 320, 240) / 2);
        EXPECT_EQ(frame.format, PixelFormat::YUY2);
    }
}

// Polls DeviceLost the way the forwarder does, for up to `timeout_ms`; the
// frames delivered when it first said so, or -1 if it never did.
int frames_at_loss(CaptureDevice& device, const Recorder& recorder, int timeout_ms) {
    // Only the sleeps are counted, so the real wait can be somewhat longer than timeout_ms.
    for (int waited = 0; waited < timeout_ms; waited += 5) {
        // The camera reports its loss only after its last frame's callback
        // returned, so the count read after a report is final.
        if (device.DeviceLost()) return recorder.calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Different from 0, which would mean a loss reported before any frame came.
    return -1;
}

TEST_F(CaptureDeviceTest, ReportsAnUnpluggedCameraAfterItsLastFrameOnly) {
    Recorder recorder;
    CaptureDevice device(true);
    ASSERT_EQ(start_recording(*this, device, test_camera::kLostCamera, test_camera::kFaultYuy2Small, recorder), S_OK);
    const int frames = frames_at_loss(device, recorder, 10000);
    EXPECT_EQ(frames, test_camera::kFramesBeforeLoss);
    // Nothing follows, and the report stays.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(recorder.calls, test_camera::kFramesBeforeLoss);
    // Asked a second time, because reading the report once must not clear it.
    EXPECT_TRUE(device.DeviceLost());
    device.Stop();
    EXPECT_TRUE(device.DeviceLost()) << "stopping is no new run";
    for (const Frame& frame : recorder.Take()) EXPECT_TRUE(frame.pattern_equal) << "frame at " << frame.start;

    // A new run starts afresh, even with the last run's loss still queued
    // in the graph: the camera delivers its frames again before it goes.
    recorder.calls = 0;
    ASSERT_EQ(device.Start(), S_OK);
    // DeviceLost is deliberately not called during this run, so that its loss report is still
    // unread when the device is stopped.
    for (int i = 0; i < 1000 && recorder.calls < test_camera::kFramesBeforeLoss; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // its report is in the queue by now
    EXPECT_EQ(recorder.calls, test_camera::kFramesBeforeLoss);
    device.Stop();
    recorder.calls = 0;
    ASSERT_EQ(device.Start(), S_OK);
    // If the unread report of the run before were taken for this one, the loss would be seen early
    // and the count would fall short of kFramesBeforeLoss.
    EXPECT_EQ(frames_at_loss(device, recorder, 10000), test_camera::kFramesBeforeLoss);
    device.Stop();
}

TEST_F(CaptureDeviceTest, ACameraThatKeepsDeliveringIsNeverReportedLost) {
    Recorder recorder;
    CaptureDevice device(true);
    EXPECT_FALSE(device.DeviceLost()) << "nothing configured";
    ASSERT_EQ(start_recording(*this, device, test_camera::kMainCamera, test_camera::kYuy2Small, recorder), S_OK);
    EXPECT_EQ(frames_at_loss(device, recorder, 1500), -1);
    // Shows that the wait was long enough to mean something: the camera went past the number of
    // frames after which the other one is lost.
    EXPECT_GT(recorder.calls, test_camera::kFramesBeforeLoss);
    device.Stop();
}

// The test camera DLL may be unloaded once nothing of it is alive.
HRESULT test_camera_can_unload() {
    // Only looks the module up: it neither loads the DLL nor adds a reference, so the check does
    // not itself keep the DLL alive.
    const HMODULE module = GetModuleHandleW(L"zav-test-camera.dll");
    if (!module) return S_OK;  // not loaded at all
    using CanUnload = HRESULT(STDAPICALLTYPE*)();
    const auto can_unload =
        reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
    // A missing export gives E_FAIL, which matches neither the S_OK nor the S_FALSE that the test
    // expects.
    return can_unload ? can_unload() : E_FAIL;
}

TEST_F(CaptureDeviceTest, DestroyingTheDeviceReleasesTheCamera) {
    Recorder recorder;
    {
        CaptureDevice device(true);
        ASSERT_EQ(start_recording(*this, device, test_camera::kMainCamera, test_camera::kYuy2Small, recorder), S_OK);
        // Proves that the check notices a live camera, without which the S_OK after destruction
        // would say little.
        EXPECT_EQ(test_camera_can_unload(), S_FALSE);
        // Destroyed while running: the device stops itself first.
    }
    EXPECT_EQ(recorder.inside, 0);
    EXPECT_EQ(test_camera_can_unload(), S_OK);
    {
        // Configured anew after connecting: the first camera filter goes.
        VideoConfig config = Request(test_camera::kMainCamera, test_camera::kYuy2Small);
        // Request returns a fresh config without a callback, so it has to be set again each time.
        config.callback = recorder.Callback();
        CaptureDevice device(true);
        ASSERT_EQ(device.SetVideoConfig(&config), S_OK);
        ASSERT_EQ(device.ConnectFilters(), S_OK);
        config = Request(test_camera::kMainCamera, test_camera::kNv12Hd);
        config.callback = recorder.Callback();
        ASSERT_EQ(device.SetVideoConfig(&config), S_OK);
        ASSERT_EQ(device.ConnectFilters(), S_OK);
        // Drops the frames of the first device's run, so that those looked at below come from this
        // one.
        recorder.Take();
        ASSERT_EQ(device.Start(), S_OK);
        for (int i = 0; i < 300 && recorder.calls < 6; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        device.Stop();
        const std::vector<Frame> frames = recorder.Take();
        ASSERT_FALSE(frames.empty());
        // The last frame must have the second config's format and size, which shows that nothing
        // of the first one is still in use.
        EXPECT_EQ(frames.back().format, PixelFormat::NV12);
        EXPECT_EQ(frames.back().width, 1280);
        EXPECT_TRUE(frames.back().pattern_equal);
    }
    // S_OK here means that both camera filters are gone, the one replaced by the second
    // SetVideoConfig and the one in use at the end.
    EXPECT_EQ(test_camera_can_unload(), S_OK);
}

}  // namespace
