// AMCap-style preview windows on a real X display (an Xvfb from the ctest
// fixture preview_display): VMR-9 and the default Video Renderer behind
// ZAV Virtual Camera 0, with the format set on the pin first. The window
// must show the placeholder's grey, then the forwarded 1280x720 picture
// once zav-vcam starts (scaled by the camera to the size set, and by the
// renderer to its window), with no crash and Stop returning.
#include <gtest/gtest.h>

#include <process.h>

#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <ostream>
#include <string>

#include "common/win/com_scope.h"
#include "tests/preview_apps/amcap_preview.h"
#include "tests/preview_apps/app_camera.h"
#include "tests/preview_apps/screen_capture.h"
#include "tools/test_camera/test_camera_devices.h"

namespace preview {
namespace {

constexpr DWORD kPictureTimeoutMs = 20000;
constexpr DWORD kStopTimeoutMs = 30000;

// Every window of the process lives on its own desktop, made before any
// test enters a COM apartment; a crash ends the process at once.
class PreviewProcess : public testing::Environment {
public:
    void SetUp() override {
        end_process_on_crash();
        ASSERT_TRUE(use_own_desktop()) << "no desktop of our own (" << GetLastError() << ")";
    }
};
testing::Environment* const kPreviewProcess = testing::AddGlobalTestEnvironment(new PreviewProcess);

std::string hr_text(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// The test camera's 75% colour bars, left to right, over the top two thirds.
constexpr Bgr kBars[8] = {{191, 191, 191}, {0, 191, 191}, {191, 191, 0}, {0, 191, 0},
                          {191, 0, 191},   {0, 0, 191},   {191, 0, 0},   {0, 0, 0}};

// The mean colour of a 5x5 patch: a point of the scaled picture, robust to
// a scaler's edges.
Bgr patch(const BgrImage& shot, int cx, int cy) {
    int sum[3] = {0, 0, 0};
    for (int y = cy - 2; y <= cy + 2; ++y)
        for (int x = cx - 2; x <= cx + 2; ++x)
            for (int c = 0; c < 3; ++c) sum[c] += shot.pixel(x, y)[c];
    return Bgr{static_cast<std::uint8_t>(sum[0] / 25), static_cast<std::uint8_t>(sum[1] / 25),
               static_cast<std::uint8_t>(sum[2] / 25)};
}

bool close_to(Bgr got, Bgr want, int tolerance) {
    return std::abs(got.b - want.b) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
           std::abs(got.r - want.r) <= tolerance;
}

std::string text(Bgr p) {
    std::string out(1, '(');
    out += std::to_string(p.r);
    out += ',';
    out += std::to_string(p.g);
    out += ',';
    out += std::to_string(p.b);
    out += ')';
    return out;
}

// What the window area shows, judged at points: each bar's centre on three
// rows (a sheared or striped picture misses them), and the ramp below, red
// across and green near full. The moving box may cover a few points.
struct PictureCheck {
    int bars = 0;  // of 24
    int ramp = 0;  // of 3
    int grey = 0;  // of 27
    std::string detail;

    bool pattern() const { return bars >= 20 && ramp >= 2; }
    bool all_grey() const { return grey == 27; }
};

PictureCheck check_window(const BgrImage& shot, int width, int height) {
    PictureCheck check;
    const Bgr grey = bgr_from_yuv(127, 127, 127);
    for (double row : {0.08, 0.33, 0.58}) {
        const int y = static_cast<int>(row * height);
        for (int bar = 0; bar < 8; ++bar) {
            const Bgr got = patch(shot, (2 * bar + 1) * width / 16, y);
            if (close_to(got, kBars[bar], 40)) ++check.bars;
            if (close_to(got, grey, 20)) ++check.grey;
            check.detail += text(got) + " ";
        }
        check.detail += "\n";
    }
    const int y = static_cast<int>(0.9 * height);
    for (double column : {0.1, 0.5, 0.9}) {
        const Bgr got = patch(shot, static_cast<int>(column * width), y);
        const int red = static_cast<int>(column * 255);
        const int green = static_cast<int>(0.9 * 255);
        if (std::abs(got.r - red) <= 40 && std::abs(got.g - green) <= 40) ++check.ramp;
        if (close_to(got, grey, 20)) ++check.grey;
        check.detail += text(got) + " ";
    }
    return check;
}

// Screenshots until the window shows what `wanted` accepts, or the time is
// up; the last check either way.
template <typename Wanted>
PictureCheck wait_for_picture(int width, int height, Wanted wanted, std::string& error) {
    PictureCheck check;
    const ULONGLONG deadline = GetTickCount64() + kPictureTimeoutMs;
    do {
        pump_messages(250);
        BgrImage shot;
        if (!take_screenshot(&shot, error)) return check;
        if (shot.width < width || shot.height < height) {
            error = "the screen is smaller than the window";
            return check;
        }
        check = check_window(shot, width, height);
        if (wanted(check)) return check;
    } while (GetTickCount64() < deadline);
    return check;
}

// The app's Stop, on another thread, while this one goes on dispatching its
// windows' messages (a renderer may need them to stop).
bool stop_returns(AmcapPreview* preview, HRESULT* hr) {
    struct Call {
        AmcapPreview* preview;
        HRESULT hr;
    } call{preview, E_PENDING};
    const auto run = [](void* argument) -> unsigned {
        auto* c = static_cast<Call*>(argument);
        c->hr = stop_amcap_preview(c->preview);
        return 0;
    };
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, run, &call, 0, nullptr));
    if (thread == nullptr) return false;
    const ULONGLONG deadline = GetTickCount64() + kStopTimeoutMs;
    bool ended = false;
    while (!ended && GetTickCount64() < deadline) {
        ended = MsgWaitForMultipleObjects(1, &thread, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0;
        pump_messages(0);
    }
    if (!ended) {
        // A graph stuck in Stop cannot be released; the process cannot go on.
        std::fprintf(stderr, "IMediaControl::Stop did not return within %lu ms\n", kStopTimeoutMs);
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    CloseHandle(thread);
    *hr = call.hr;
    return true;
}

struct PreviewCase {
    PreviewRenderer renderer;
    PixelFormat format;
    int width;  // set on the pin
    int height;
    bool forwarder_first;  // else it starts while the preview runs
};

struct WindowSize {
    int width;
    int height;
};

// The VMR-9 of Wine 8 keeps drawing for the window size it connected at,
// which is the video's: its window keeps that size (the picture on screen
// is then scaled by the camera alone). The Video Renderer draws with GDI,
// scaled to any window; GDI draws only inside the desktop, which for a
// prefix booted without a display is 1024x768, so its window is 640x480.
WindowSize window_for(const PreviewCase& c) {
    if (c.renderer == PreviewRenderer::Vmr9) return {c.width, c.height};
    return {640, 480};
}

const char* renderer_name(PreviewRenderer renderer) {
    return renderer == PreviewRenderer::Vmr9 ? "Vmr9" : "VideoRenderer";
}

const char* format_name(PixelFormat format) {
    switch (format) {
    case PixelFormat::NV12: return "NV12";
    case PixelFormat::YUY2: return "YUY2";
    case PixelFormat::XRGB: return "RGB32";
    case PixelFormat::RGB24: return "RGB24";
    default: return "other";
    }
}

void PrintTo(const PreviewCase& c, std::ostream* out) {
    *out << renderer_name(c.renderer) << " " << format_name(c.format) << " " << c.width << "x" << c.height
         << (c.forwarder_first ? ", forwarder first" : ", forwarder while running");
}

std::string preview_case_name(const testing::TestParamInfo<PreviewCase>& info) {
    const PreviewCase& c = info.param;
    return std::string(renderer_name(c.renderer)) + "_" + format_name(c.format) + "_" + std::to_string(c.width) + "x" +
           std::to_string(c.height) + (c.forwarder_first ? "_Forwarded" : "_ForwarderStartsWhileRunning");
}

// AMCap's apartment: a single-threaded one, on the thread of its window.
class AmcapPreviewTest : public testing::TestWithParam<PreviewCase> {
protected:
    ComScope com_{ComScope::Apartment::SingleThreaded};
};

constexpr PreviewRenderer kVmr9 = PreviewRenderer::Vmr9;
constexpr PreviewRenderer kVideoRenderer = PreviewRenderer::VideoRenderer;

// 640x480 and 1920x1080 are another size than the forwarder's 1280x720.
INSTANTIATE_TEST_SUITE_P(BothRenderers, AmcapPreviewTest,
                         testing::Values(PreviewCase{kVmr9, PixelFormat::NV12, 640, 480, false},
                                         PreviewCase{kVmr9, PixelFormat::NV12, 1280, 720, true},
                                         PreviewCase{kVmr9, PixelFormat::NV12, 1920, 1080, false},
                                         PreviewCase{kVmr9, PixelFormat::YUY2, 640, 480, false},
                                         PreviewCase{kVmr9, PixelFormat::YUY2, 1280, 720, true},
                                         PreviewCase{kVmr9, PixelFormat::YUY2, 1920, 1080, false},
                                         PreviewCase{kVideoRenderer, PixelFormat::XRGB, 640, 480, false},
                                         PreviewCase{kVideoRenderer, PixelFormat::XRGB, 1280, 720, true},
                                         PreviewCase{kVideoRenderer, PixelFormat::XRGB, 1920, 1080, false},
                                         PreviewCase{kVideoRenderer, PixelFormat::RGB24, 640, 480, false}),
                         preview_case_name);

TEST_P(AmcapPreviewTest, ShowsTheScaledPictureAndStops) {
    const PreviewCase c = GetParam();
    ASSERT_TRUE(getenv("DISPLAY") != nullptr) << "no DISPLAY: the preview_display fixture sets it";
    InstanceForwarder forwarder;
    std::string error;
    if (c.forwarder_first) {
        ASSERT_TRUE(forwarder.Start(0, test_camera::kYuy2Hd, error)) << error;
    }

    const WindowSize window = window_for(c);
    AmcapPreview preview;
    const HRESULT hr = start_amcap_preview(
        {kCameraNames[0], c.format, c.width, c.height, c.renderer, window.width, window.height}, &preview);
    ASSERT_EQ(hr, S_OK) << preview.failed_step << " failed with " << hr_text(hr);

    if (!c.forwarder_first) {
        const PictureCheck idle = wait_for_picture(
            window.width, window.height, [](const PictureCheck& p) { return p.all_grey(); }, error);
        ASSERT_TRUE(error.empty()) << error;
        EXPECT_TRUE(idle.all_grey()) << "the idle preview is not the placeholder's grey:\n" << idle.detail;
        ASSERT_TRUE(forwarder.Start(0, test_camera::kYuy2Hd, error)) << error;
    }
    const PictureCheck fed = wait_for_picture(
        window.width, window.height, [](const PictureCheck& p) { return p.pattern(); }, error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_TRUE(fed.pattern()) << "the window does not show the forwarded picture (bars " << fed.bars << "/24, ramp "
                               << fed.ramp << "/3):\n"
                               << fed.detail;

    HRESULT stopped = E_FAIL;
    ASSERT_TRUE(stop_returns(&preview, &stopped));
    EXPECT_EQ(stopped, S_OK);
}

}  // namespace
}  // namespace preview
