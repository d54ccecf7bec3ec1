// videoInput / older OpenCV against both virtual cameras: RGB24 through its
// Sample Grabber at the sizes apps ask for most, grey while nothing forwards
// and the forwarded picture right way up once zav-vcam runs; and OpenCV's
// unconverted YUY2 grabber, whose connection must hold its size while a
// forwarder of another size starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "common/win/com_scope.h"
#include "dshow/media_type.h"
#include "tests/end_to_end/e2e_support.h"
#include "tests/preview_apps/app_camera.h"
#include "tests/preview_apps/rgb_reference.h"
#include "tests/preview_apps/videoinput_client.h"
#include "tools/test_camera/test_camera_devices.h"
#include "tools/test_camera/test_pattern.h"

namespace preview {
namespace {

constexpr DWORD kFrameTimeoutMs = 20000;
const GUID kSubtypeYuy2 = DShow::kSubtypeYUY2;

class CrashEndsTheProcess : public testing::Environment {
public:
    void SetUp() override { end_process_on_crash(); }
};
testing::Environment* const kCrashEndsTheProcess = testing::AddGlobalTestEnvironment(new CrashEndsTheProcess);

std::string hr_text(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

std::string lengths_text(const std::set<long>& lengths) {
    std::string text;
    for (long length : lengths) text += (text.empty() ? "" : ", ") + std::to_string(length);
    return "{" + text + "}";
}

// videoInput's apartment: CoInitialize, a single-threaded one.
class VideoInputTest : public testing::Test {
protected:
    ComScope com_{ComScope::Apartment::SingleThreaded};
};

// The pin's current format and the grabber's connection, as parsed types.
DShow::VideoFormat pin_format(IAMStreamConfig* config) {
    AM_MEDIA_TYPE* raw = nullptr;
    DShow::VideoFormat format{PixelFormat::Unknown};
    if (config->GetFormat(&raw) == S_OK) {
        const DShow::TaskMemMediaType type(raw);
        if (!DShow::parse_video_media_type(*type, &format)) format = DShow::VideoFormat{PixelFormat::Unknown};
    }
    return format;
}

DShow::VideoFormat grabber_format(ISampleGrabber* grabber) {
    DShow::MediaType type;
    DShow::VideoFormat format{PixelFormat::Unknown};
    if (FAILED(grabber->GetConnectedMediaType(type.get())) || !DShow::parse_video_media_type(*type.get(), &format))
        format = DShow::VideoFormat{PixelFormat::Unknown};
    return format;
}

void expect_format(const DShow::VideoFormat& got, PixelFormat format, int width, int height, const char* what) {
    EXPECT_EQ(got.format, format) << what;
    EXPECT_EQ(got.width, width) << what;
    EXPECT_EQ(got.height, height) << what;
}

// The grabber's RGB24 buffer is a bottom-up DIB of packed rows; the app
// flips it (getPixels(..., flipImage)) to hand OpenCV top-down rows.
BgrImage flipped(const std::vector<std::uint8_t>& dib, int width, int height) {
    return bgr_from_bottom_up_dib(dib.data(), width, height, 3, static_cast<std::size_t>(width) * 3);
}

// The top and bottom rows of `picture` against frame k of the forwarded
// pattern scaled to its size, converted by the reference: the lower of the
// two rows' shares of pixels within a few levels.
double rows_match(const BgrImage& picture, std::int64_t k, int tolerance = 8) {
    const std::vector<std::uint8_t> nv12 =
        expected_frame(test_camera::kYuy2Hd, PixelFormat::NV12, picture.width, picture.height, k);
    if (nv12.empty()) return 0.0;
    const int last = picture.height - 1;
    std::vector<std::uint8_t> top(static_cast<std::size_t>(picture.width) * 3);
    std::vector<std::uint8_t> bottom(top.size());
    bgr_row_from_nv12(nv12.data(), picture.width, picture.height, 0, top.data());
    bgr_row_from_nv12(nv12.data(), picture.width, picture.height, last, bottom.data());
    return std::min(matching_share(picture.row(0), top.data(), picture.width, tolerance),
                    matching_share(picture.row(last), bottom.data(), picture.width, tolerance));
}

// The pattern frame the picture is, among the frames the forwarder has
// published lately; the share of its best match when none is close enough.
struct PatternMatch {
    bool found = false;
    double best_share = 0.0;
    double best_share_upside_down = 0.0;
};

PatternMatch match_pattern(const BgrImage& picture, std::int64_t newest) {
    PatternMatch match;
    BgrImage upside_down = picture;
    for (int y = 0; y < picture.height; ++y) {
        std::copy(picture.row(picture.height - 1 - y), picture.row(picture.height - 1 - y) + picture.width * 3,
                  upside_down.bytes.begin() + static_cast<std::ptrdiff_t>(y) * picture.width * 3);
    }
    for (std::int64_t k = newest + 1; k >= std::max<std::int64_t>(0, newest - 45); --k) {
        match.best_share = std::max(match.best_share, rows_match(picture, k));
        if (match.best_share >= 0.95) {
            match.found = true;
            return match;
        }
        match.best_share_upside_down = std::max(match.best_share_upside_down, rows_match(upside_down, k));
    }
    return match;
}

// The reference itself: the forwarded pattern, converted back, is the test
// camera's own RGB picture in its top and bottom rows. Within more than a
// few levels: the bars' rows alternate in chroma, and NV12 keeps their mean.
TEST(RgbReferenceTest, ForwardedPatternComesBackAsTheCamerasColours) {
    const test_camera::Format& source = test_camera::kMainFormats[test_camera::kYuy2Hd];
    for (std::int64_t k : {0, 7, 100}) {
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(source.width) * source.height * 3);
        test_pattern_fill(PixelFormat::RGB24, source.width, source.height, k, rgb.data());
        const BgrImage camera{source.width, source.height, rgb};
        EXPECT_GE(rows_match(camera, k, 16), 0.95) << "frame " << k;
        EXPECT_LT(rows_match(camera, k + 16, 16), 0.5) << "frame " << k << " against a frame of other colours";
    }
}

struct RgbCase {
    int camera;
    int width;
    int height;
};

void PrintTo(const RgbCase& c, std::ostream* out) {
    *out << "camera " << c.camera << " at " << c.width << "x" << c.height;
}

std::string rgb_case_name(const testing::TestParamInfo<RgbCase>& info) {
    return "Camera" + std::to_string(info.param.camera) + "_" + std::to_string(info.param.width) + "x" +
           std::to_string(info.param.height);
}

class VideoInputRgbTest : public VideoInputTest, public testing::WithParamInterface<RgbCase> {};

INSTANTIATE_TEST_SUITE_P(BothCamerasCommonSizes, VideoInputRgbTest,
                         testing::Values(RgbCase{0, 640, 480}, RgbCase{0, 1280, 720}, RgbCase{0, 1920, 1080},
                                         RgbCase{1, 640, 480}, RgbCase{1, 1280, 720}, RgbCase{1, 1920, 1080}),
                         rgb_case_name);

// setupDevice(w, h) must set the size in RGB24 itself: videoInput tries it
// first, and the grabber it connects takes nothing else (Wine has no YUV
// decoder to put in between, and many machines lack one too).
void expect_rgb24_setup(const VideoInputCapture& capture, const RgbCase& c) {
    EXPECT_TRUE(capture.size_set);
    EXPECT_TRUE(IsEqualGUID(capture.subtype, MEDIASUBTYPE_RGB24)) << "the size was set in another subtype";
    expect_format(pin_format(capture.stream_config.Get()), PixelFormat::RGB24, c.width, c.height, "GetFormat");
    expect_format(grabber_format(capture.grabber.Get()), PixelFormat::RGB24, c.width, c.height, "the connection");
}

TEST_P(VideoInputRgbTest, IdleCameraGivesGreyRgb24) {
    const RgbCase c = GetParam();
    VideoInputCapture capture;
    const HRESULT hr = start_video_input({kCameraNames[c.camera], c.width, c.height}, &capture);
    ASSERT_EQ(hr, S_OK) << capture.failed_step << " failed with " << hr_text(hr);
    expect_rgb24_setup(capture, c);
    const FrameCallback::Frame frame = capture.callback->NextFrame(0, kFrameTimeoutMs);
    ASSERT_GT(frame.number, 0u) << "no sample of " << c.width * c.height * 3
                                << " bytes; lengths seen: " << lengths_text(capture.callback->Lengths());
    const Bgr grey = bgr_from_yuv(127, 127, 127);
    EXPECT_TRUE(all_near(flipped(frame.bytes, c.width, c.height), grey, 3))
        << "not every pixel is the placeholder's grey";
}

TEST_P(VideoInputRgbTest, ForwardedPictureArrivesRightWayUp) {
    const RgbCase c = GetParam();
    InstanceForwarder forwarder;
    std::string error;
    ASSERT_TRUE(forwarder.Start(c.camera, test_camera::kYuy2Hd, error)) << error;
    VideoInputCapture capture;
    const HRESULT hr = start_video_input({kCameraNames[c.camera], c.width, c.height}, &capture);
    ASSERT_EQ(hr, S_OK) << capture.failed_step << " failed with " << hr_text(hr);
    expect_rgb24_setup(capture, c);
    // A few frames in, so the picture is one the forwarder published lately.
    const FrameCallback::Frame frame = capture.callback->NextFrame(3, kFrameTimeoutMs);
    const std::int64_t newest = forwarder.NewestFrame();
    ASSERT_GT(frame.number, 0u) << "no sample of " << c.width * c.height * 3
                                << " bytes; lengths seen: " << lengths_text(capture.callback->Lengths());
    const PatternMatch match = match_pattern(flipped(frame.bytes, c.width, c.height), newest);
    EXPECT_TRUE(match.found) << "top and bottom rows are no recent pattern frame: best share " << match.best_share
                             << ", upside down " << match.best_share_upside_down;
    EXPECT_EQ(capture.callback->Lengths(), (std::set<long>{c.width * c.height * 3}));
}

// One caps entry as an app keeps it: the media type's fields and format
// block, and the VIDEO_STREAM_CONFIG_CAPS bytes.
struct CapsEntry {
    GUID subtype;
    GUID formattype;
    ULONG sample_size;
    std::vector<std::uint8_t> format_block;
    std::vector<std::uint8_t> caps;

    friend bool operator==(const CapsEntry& a, const CapsEntry& b) {
        return IsEqualGUID(a.subtype, b.subtype) && IsEqualGUID(a.formattype, b.formattype) &&
               a.sample_size == b.sample_size && a.format_block == b.format_block && a.caps == b.caps;
    }
};

// Every entry of a freshly made camera object of instance 0, through the
// capture pin's IAMStreamConfig as videoInput reaches it.
std::vector<CapsEntry> caps_of_new_object(std::string& error) {
    std::vector<CapsEntry> entries;
    VideoInputCapture probe;
    HRESULT hr =
        CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&probe.builder));
    if (SUCCEEDED(hr)) probe.camera = open_camera(kCameraNames[0], &hr);
    if (SUCCEEDED(hr)) {
        hr = probe.builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, probe.camera.Get(),
                                          IID_IAMStreamConfig,
                                          reinterpret_cast<void**>(probe.stream_config.GetAddressOf()));
    }
    int count = 0;
    int size = 0;
    if (SUCCEEDED(hr)) hr = probe.stream_config->GetNumberOfCapabilities(&count, &size);
    if (FAILED(hr) || size != sizeof(VIDEO_STREAM_CONFIG_CAPS)) {
        error = "no caps list: " + hr_text(hr);
        return entries;
    }
    for (int i = 0; i < count; ++i) {
        CapsEntry entry{};
        entry.caps.resize(sizeof(VIDEO_STREAM_CONFIG_CAPS));
        AM_MEDIA_TYPE* raw = nullptr;
        hr = probe.stream_config->GetStreamCaps(i, &raw, entry.caps.data());
        if (hr != S_OK) {
            error = "GetStreamCaps(" + std::to_string(i) + ") gave " + hr_text(hr);
            return entries;
        }
        const DShow::TaskMemMediaType type(raw);
        entry.subtype = type->subtype;
        entry.formattype = type->formattype;
        entry.sample_size = type->lSampleSize;
        entry.format_block.assign(type->pbFormat, type->pbFormat + type->cbFormat);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// An app lists the caps once and sets a position of that list later, on
// another object: the list may not depend on whether a forwarder runs.
TEST_F(VideoInputTest, CapsListIsTheSameWithAndWithoutAForwarder) {
    std::string error;
    const std::vector<CapsEntry> idle = caps_of_new_object(error);
    ASSERT_TRUE(error.empty()) << error;
    InstanceForwarder forwarder;
    ASSERT_TRUE(forwarder.Start(0, test_camera::kYuy2Small, error)) << error;
    const std::vector<CapsEntry> fed = caps_of_new_object(error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(fed.size(), idle.size());
    for (std::size_t i = 0; i < idle.size(); ++i) EXPECT_TRUE(fed[i] == idle[i]) << "entry " << i << " differs";
}

// videoInput's own example opens two devices side by side: camera 0 fed,
// camera 1 idle, in one process, each keeps its own picture.
TEST_F(VideoInputTest, BothCamerasAtOnceKeepTheirOwnPictures) {
    InstanceForwarder forwarder;
    std::string error;
    ASSERT_TRUE(forwarder.Start(0, test_camera::kYuy2Hd, error)) << error;
    VideoInputCapture fed;
    VideoInputCapture idle;
    HRESULT hr = start_video_input({kCameraNames[0], 640, 480}, &fed);
    ASSERT_EQ(hr, S_OK) << fed.failed_step << " failed with " << hr_text(hr);
    hr = start_video_input({kCameraNames[1], 640, 480}, &idle);
    ASSERT_EQ(hr, S_OK) << idle.failed_step << " failed with " << hr_text(hr);
    const FrameCallback::Frame idle_frame = idle.callback->NextFrame(3, kFrameTimeoutMs);
    const FrameCallback::Frame fed_frame = fed.callback->NextFrame(3, kFrameTimeoutMs);
    const std::int64_t newest = forwarder.NewestFrame();
    ASSERT_GT(idle_frame.number, 0u) << "lengths seen: " << lengths_text(idle.callback->Lengths());
    ASSERT_GT(fed_frame.number, 0u) << "lengths seen: " << lengths_text(fed.callback->Lengths());
    EXPECT_TRUE(all_near(flipped(idle_frame.bytes, 640, 480), bgr_from_yuv(127, 127, 127), 3))
        << "camera 1 shows more than the placeholder";
    const PatternMatch match = match_pattern(flipped(fed_frame.bytes, 640, 480), newest);
    EXPECT_TRUE(match.found) << "best share " << match.best_share << ", upside down " << match.best_share_upside_down;
}

// The app streams grey, then zav-vcam starts at its own size: the picture
// turns into the forwarded one, at the size the app connected with.
TEST_F(VideoInputTest, ForwarderStartingWhileStreamingKeepsTheSize) {
    const RgbCase c{0, 640, 480};
    VideoInputCapture capture;
    const HRESULT hr = start_video_input({kCameraNames[c.camera], c.width, c.height}, &capture);
    ASSERT_EQ(hr, S_OK) << capture.failed_step << " failed with " << hr_text(hr);
    FrameCallback::Frame frame = capture.callback->NextFrame(0, kFrameTimeoutMs);
    ASSERT_GT(frame.number, 0u) << "lengths seen: " << lengths_text(capture.callback->Lengths());
    const Bgr grey = bgr_from_yuv(127, 127, 127);
    ASSERT_TRUE(all_near(flipped(frame.bytes, c.width, c.height), grey, 3));

    InstanceForwarder forwarder;
    std::string error;
    ASSERT_TRUE(forwarder.Start(c.camera, test_camera::kYuy2Hd, error)) << error;
    const ULONGLONG deadline = GetTickCount64() + kFrameTimeoutMs;
    bool fed = false;
    while (!fed && GetTickCount64() < deadline) {
        frame = capture.callback->NextFrame(frame.number, kFrameTimeoutMs);
        if (frame.number == 0) break;
        fed = !all_near(flipped(frame.bytes, c.width, c.height), grey, 3);
    }
    ASSERT_TRUE(fed) << "the picture stayed grey (or stopped); lengths seen: "
                     << lengths_text(capture.callback->Lengths());
    frame = capture.callback->NextFrame(frame.number + 2, kFrameTimeoutMs);
    ASSERT_GT(frame.number, 0u) << "lengths seen: " << lengths_text(capture.callback->Lengths());
    const PatternMatch match = match_pattern(flipped(frame.bytes, c.width, c.height), forwarder.NewestFrame());
    EXPECT_TRUE(match.found) << "best share " << match.best_share << ", upside down " << match.best_share_upside_down;
    EXPECT_EQ(capture.callback->Lengths(), (std::set<long>{c.width * c.height * 3}));
    EXPECT_EQ(capture.callback->SamplesWithMediaType(), 0u) << "a sample carried a media type";
    expect_format(grabber_format(capture.grabber.Get()), PixelFormat::RGB24, c.width, c.height, "the connection");
}

// OpenCV's grabber when it leaves YUY2 unconverted: the pin is set to
// 640x480 YUY2 and the grabber asks for YUY2. Every sample must be one
// 640x480 frame, while idle and after a 320x240 forwarder starts.
class OpenCvYuy2Test : public VideoInputTest {
protected:
    static constexpr int kW = 640;
    static constexpr int kH = 480;
    static constexpr long kFrameBytes = kW * kH * 2;

    void start(VideoInputCapture* capture) {
        const HRESULT hr = start_video_input({kCameraNames[0], kW, kH, kSubtypeYuy2, kSubtypeYuy2}, capture);
        ASSERT_EQ(hr, S_OK) << capture->failed_step << " failed with " << hr_text(hr);
        ASSERT_TRUE(capture->size_set);
        ASSERT_TRUE(IsEqualGUID(capture->subtype, kSubtypeYuy2));
        expect_connected(*capture);
    }
    // The pin is the format set: GetFormat, its own connection (to the
    // Smart Tee), its one offered type, and the grabber's connection.
    static void expect_connected(const VideoInputCapture& capture) {
        expect_format(pin_format(capture.stream_config.Get()), PixelFormat::YUY2, kW, kH, "GetFormat");
        expect_format(grabber_format(capture.grabber.Get()), PixelFormat::YUY2, kW, kH, "the grabber's connection");
        ComPtr<IPin> pin;
        ASSERT_EQ(capture.stream_config.As(&pin), S_OK);
        DShow::MediaType connected;
        DShow::VideoFormat format{PixelFormat::Unknown};
        ASSERT_EQ(pin->ConnectionMediaType(connected.get()), S_OK);
        EXPECT_TRUE(DShow::parse_video_media_type(*connected.get(), &format));
        expect_format(format, PixelFormat::YUY2, kW, kH, "the camera pin's connection");
        ComPtr<IEnumMediaTypes> types;
        ASSERT_EQ(pin->EnumMediaTypes(&types), S_OK);
        std::vector<DShow::VideoFormat> offered;
        AM_MEDIA_TYPE* raw = nullptr;
        while (types->Next(1, &raw, nullptr) == S_OK) {
            const DShow::TaskMemMediaType type(raw);
            DShow::VideoFormat one{PixelFormat::Unknown};
            DShow::parse_video_media_type(*type, &one);
            offered.push_back(one);
        }
        ASSERT_EQ(offered.size(), 1u) << "EnumMediaTypes after SetFormat";
        expect_format(offered[0], PixelFormat::YUY2, kW, kH, "EnumMediaTypes after SetFormat");
    }
    // The frame is the forwarded 320x240 pattern scaled to 640x480, exactly.
    static void expect_pattern(const std::vector<std::uint8_t>& frame, std::int64_t newest) {
        std::string error;
        const std::vector<std::int64_t> k =
            match_forwarded_frames(test_camera::kYuy2Small, PixelFormat::YUY2, kW, kH, frame,
                                   std::max<std::int64_t>(0, newest - 45), 900, error);
        EXPECT_EQ(k.size(), 1u) << error;
    }
    // `frame` is the forwarded picture, and every sample so far was a whole
    // frame of the set size with no media type of its own.
    static void expect_forwarded(const VideoInputCapture& capture, const FrameCallback::Frame& frame,
                                 const InstanceForwarder& forwarder) {
        ASSERT_GT(frame.number, 0u) << "lengths seen: " << lengths_text(capture.callback->Lengths());
        expect_pattern(frame.bytes, forwarder.NewestFrame());
        EXPECT_EQ(capture.callback->Lengths(), std::set<long>{kFrameBytes});
        EXPECT_EQ(capture.callback->SamplesWithMediaType(), 0u) << "a sample carried a media type";
        expect_connected(capture);
    }
};

TEST_F(OpenCvYuy2Test, IdleThenForwarderOfAnotherSizeStarts) {
    VideoInputCapture capture;
    start(&capture);
    FrameCallback::Frame frame = capture.callback->NextFrame(4, kFrameTimeoutMs);
    ASSERT_GT(frame.number, 0u) << "lengths seen: " << lengths_text(capture.callback->Lengths());
    EXPECT_TRUE(all_grey(frame.bytes));

    InstanceForwarder forwarder;
    std::string error;
    ASSERT_TRUE(forwarder.Start(0, test_camera::kYuy2Small, error)) << error;
    const ULONGLONG deadline = GetTickCount64() + kFrameTimeoutMs;
    while (GetTickCount64() < deadline) {
        frame = capture.callback->NextFrame(frame.number, kFrameTimeoutMs);
        if (frame.number == 0 || !all_grey(frame.bytes)) break;
    }
    ASSERT_GT(frame.number, 0u) << "no more 640x480 samples after the forwarder started; lengths seen: "
                                << lengths_text(capture.callback->Lengths());
    ASSERT_FALSE(all_grey(frame.bytes)) << "the picture stayed grey";
    frame = capture.callback->NextFrame(frame.number + 10, kFrameTimeoutMs);
    expect_forwarded(capture, frame, forwarder);
}

TEST_F(OpenCvYuy2Test, ForwarderOfAnotherSizeAlreadyRunning) {
    InstanceForwarder forwarder;
    std::string error;
    ASSERT_TRUE(forwarder.Start(0, test_camera::kYuy2Small, error)) << error;
    VideoInputCapture capture;
    start(&capture);
    expect_forwarded(capture, capture.callback->NextFrame(4, kFrameTimeoutMs), forwarder);
}

// OpenCV's set(CAP_PROP_FRAME_WIDTH / HEIGHT) stops the device (its graph
// and its filter go) and sets it up again at the new size: the new object
// must stream the new size, with or without a forwarder of a third size.
TEST_F(OpenCvYuy2Test, SetupAgainAtAnotherSize) {
    InstanceForwarder forwarder;
    std::string error;
    ASSERT_TRUE(forwarder.Start(0, test_camera::kYuy2Small, error)) << error;
    for (const RgbCase c : {RgbCase{0, kW, kH}, RgbCase{0, 1280, 720}, RgbCase{0, kW, kH}}) {
        VideoInputCapture capture;
        const HRESULT hr =
            start_video_input({kCameraNames[0], c.width, c.height, kSubtypeYuy2, kSubtypeYuy2}, &capture);
        ASSERT_EQ(hr, S_OK) << capture.failed_step << " failed with " << hr_text(hr);
        expect_format(grabber_format(capture.grabber.Get()), PixelFormat::YUY2, c.width, c.height, "the connection");
        const FrameCallback::Frame frame = capture.callback->NextFrame(2, kFrameTimeoutMs);
        EXPECT_GT(frame.number, 0u) << c.width << "x" << c.height
                                    << ": lengths seen: " << lengths_text(capture.callback->Lengths());
    }
}

}  // namespace
}  // namespace preview
