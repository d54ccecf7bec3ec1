// What zav-vcam tells a user beyond the result line: which size of a range
// profile it takes, which listed profiles it cannot forward and why, and the
// status line. Portable.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "forwarder/camera_overview.h"
#include "forwarder/display_name.h"
#include "forwarder/profile_size.h"
#include "forwarder/status_text.h"

namespace {

// Builds the camera profiles that the tests below feed to the size check, the refusal reasons and
// the camera listing, whose exact texts are compared. The status line, the list of watching apps
// and the cleaning of names are tested from plain values instead. A maximum left at 0 becomes the
// minimum, so caps_of(format, 320, 240) is a profile of one fixed size, while steps left at 0 stay
// 0.
DShow::FormatCaps caps_of(PixelFormat format, std::int32_t min_w, std::int32_t min_h, std::int32_t max_w = 0,
                          std::int32_t max_h = 0, std::int32_t step_w = 0, std::int32_t step_h = 0) {
    DShow::FormatCaps caps;
    caps.format = format;
    caps.minWidth = min_w;
    caps.minHeight = min_h;
    caps.maxWidth = max_w ? max_w : min_w;
    caps.maxHeight = max_h ? max_h : min_h;
    caps.widthStep = step_w;
    caps.heightStep = step_h;
    // DirectShow counts in units of 100 ns, so 333333 is the "30 fps" that the listing test
    // expects.
    caps.minInterval = 333333;
    return caps;
}

TEST(ProfileSize, InsideTheRangeOnItsGrid) {
    struct Size {
        std::int32_t width, height;
    };
    // Each profile with the sizes it takes and the ones it refuses, which
    // the message names with what the profile offers.
    struct Case {
        DShow::FormatCaps caps;
        const char* offered;
        std::vector<Size> taken;
        std::vector<Size> refused;
    };
    // On the 16x8 grid from 160x120, 176x128 is one step up and is taken. 168 and 124 fall half a
    // step off, 656 and 144 are on the grid but outside the range, and the largest 32-bit width
    // must not overflow into a match. With steps of 0 any size in the range is taken, even the odd
    // height 769.
    const Case cases[] = {
        {caps_of(PixelFormat::NV12, 160, 120, 640, 480, 16, 8),
         "(160x120-640x480 in steps of 16x8)",
         {{160, 120}, {640, 480}, {176, 128}},
         {{168, 120}, {176, 124}, {656, 480}, {144, 120}, {2147483647, 480}}},
        {caps_of(PixelFormat::YUY2, 320, 240), "(320x240 only)", {{320, 240}}, {{640, 480}}},
        {caps_of(PixelFormat::YUY2, 2, 2, 3840, 2160), "(2x2-3840x2160)", {{1366, 769}}, {{3842, 2160}}},
    };
    for (const Case& c : cases) {
        for (const bool taken : {true, false}) {
            for (const Size& size : taken ? c.taken : c.refused) {
                const std::string text = std::to_string(size.width) + "x" + std::to_string(size.height);
                SCOPED_TRACE(text + " of " + c.offered);
                // An empty string means the size is taken. The 3 is only the profile number quoted
                // in the message.
                EXPECT_EQ(profile_size_error(c.caps, 3, size.width, size.height),
                          taken ? "" : "size " + text + " is not offered by profile 3 " + c.offered);
            }
        }
    }
}

TEST(CameraOverview, ProfilesTheForwarderRefusesSayWhy) {
    struct Case {
        DShow::FormatCaps caps;
        const char* refusal;
    };
    // An odd smallest size alone does not rule a profile out: 161x121 to 641x481 in steps of 1
    // contains even sizes such as 162x122, so the text asks for --size. A fixed 641x480 has no
    // other size to offer. 0x0 is even, yet has a reason of its own.
    const Case cases[] = {
        {caps_of(PixelFormat::YUY2, 640, 480), ""},
        {caps_of(PixelFormat::RGB24, 320, 240), ""},
        {caps_of(PixelFormat::MJPEG, 1280, 720), "forwarded with --decode-mjpeg"},
        {caps_of(PixelFormat::HEVC, 1280, 720), "cannot be forwarded: compressed"},
        {caps_of(PixelFormat::YVYU, 320, 240), "cannot be forwarded: no conversion to NV12"},
        {caps_of(PixelFormat::ARGB, 320, 240), "cannot be forwarded: no conversion to NV12"},
        {caps_of(PixelFormat::YUY2, 641, 480), "cannot be forwarded: odd size"},
        {caps_of(PixelFormat::YUY2, 640, 481), "cannot be forwarded: odd size"},
        {caps_of(PixelFormat::NV12, 161, 121, 641, 481, 1, 1), "needs --size: its smallest size is odd"},
        {caps_of(PixelFormat::NV12, 160, 120, 640, 480, 1, 1), ""},
        {caps_of(PixelFormat::YUY2, 0, 0), "cannot be forwarded: no size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.caps.format));
        EXPECT_EQ(profile_refusal(c.caps), c.refusal);
    }
}

TEST(CameraOverview, EveryCameraEveryProfileOursMarked) {
    // The trailing 1 marks the second camera as virtual camera 1; the others leave it out and must
    // come out unmarked.
    const std::vector<CameraOverview> cameras = {
        {"USB Camera",
         {caps_of(PixelFormat::MJPEG, 1280, 720), caps_of(PixelFormat::YVYU, 640, 480),
          caps_of(PixelFormat::NV12, 160, 120, 640, 480, 16, 8)}},
        {"ZAV Virtual Camera 1", {caps_of(PixelFormat::NV12, 1280, 720)}, 1},
        {"Busy Camera", {}},
    };
    // Profile numbers start again at 0 under each camera. The virtual camera's own profile is not
    // listed, a profile that can be forwarded gets no remark, and a range is shown without its
    // steps.
    EXPECT_EQ(camera_overview_text(cameras),
              "Cameras:\n"
              "  [0] \"USB Camera\"\n"
              "      [0] 1280x720 @ 30 fps MJPEG (forwarded with --decode-mjpeg)\n"
              "      [1] 640x480 @ 30 fps YVYU (cannot be forwarded: no conversion to NV12)\n"
              "      [2] 160x120-640x480 @ 30 fps NV12\n"
              "  [1] \"ZAV Virtual Camera 1\" (virtual camera 1 of this system: it cannot be a source)\n"
              "  [2] \"Busy Camera\"\n"
              "      no profiles (the camera may be in use by another program)\n");
}

TEST(StatusText, WaitingThenCountingWithTheApps) {
    StatusSnapshot status;
    status.camera = "USB Camera";
    status.profile = "[2] 640x480 YUY2";
    status.instance = 1;
    status.waiting_ms = 3400;
    EXPECT_EQ(status_line_text(status),
              "USB Camera [2] 640x480 YUY2 -> instance 1 | waiting for the first frame (3 s) | apps 0");

    // A negative wait switches the line from waiting to the counters.
    status.waiting_ms = -1;
    status.received = 301;
    status.forwarded = 298;
    status.dropped = 2;
    status.conversion_failed = 1;
    // Shown as 30.0, so the rate is rounded to one decimal and not cut to 29.9.
    status.fps = 29.96;
    // Each entry is a process number, a name and how many cameras it has open. The status line
    // counts apps, not cameras: 2 here, not 3.
    status.apps = {{12, "ffmpeg.exe", 1}, {40, "chrome.exe", 2}};
    EXPECT_EQ(status_line_text(status),
              "USB Camera [2] 640x480 YUY2 -> instance 1 | in 301 out 298 | 30.0 fps | "
              "dropped 2 | conversion failed 1 | apps 2: ffmpeg.exe, chrome.exe");

    // The reasons of the refusals, where the camera gave any: a cable or a
    // format, told apart.
    status.damaged = 1;
    status.wrong_size = 2;
    EXPECT_EQ(status_line_text(status),
              "USB Camera [2] 640x480 YUY2 -> instance 1 | in 301 out 298 | 30.0 fps | "
              "dropped 2 | conversion failed 1 | damaged 1, wrong size 2 | apps 2: ffmpeg.exe, chrome.exe");
    status.damaged = 0;
    status.wrong_size = 0;
    status.unsupported = 3;
    // The bars on both sides of the searched text prove that reasons with a count of zero are left
    // out, not printed as 0.
    EXPECT_NE(status_line_text(status).find("| conversion failed 1 | unsupported kind 3 | apps"), std::string::npos);
}

// Names other programs chose reach the console without a control character
// that could clear it or forge lines, and without a broken UTF-16 unit.
TEST(DisplayName, ControlsAndLoneSurrogatesAreReplaced) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    struct Case {
        std::u16string name;
        std::string shown;
    };
    // Every bad unit gets its own replacement, and only that unit: after an escape character the
    // "[2J" stays as harmless text. 0x9F is the last control replaced and 0xA0 the first character
    // kept. The explicit length 5 carries the NUL into the string, and literals are split where a
    // following letter or digit would be read as part of the hex escape.
    const Case cases[] = {
        {u"chrome.exe", "chrome.exe"},
        {u"Cam\u00E9ra int\u00E9gr\u00E9e\u00A0HD",
         "Cam\xC3\xA9"
         "ra int\xC3\xA9"
         "gr\xC3\xA9"
         "e\xC2\xA0"
         "HD"},
        {u"\u6444\u50CF\u5934", "\xE6\x91\x84\xE5\x83\x8F\xE5\xA4\xB4"},
        {u"\U0001F600.exe", "\xF0\x9F\x98\x80.exe"},
        {u"\x1B[2J\x1B[Hforged", r + "[2J" + r + "[Hforged"},
        {u"a\rb\nc\td\be", "a" + r + "b" + r + "c" + r + "d" + r + "e"},
        {std::u16string(u"nul\0x", 5), "nul" + r + "x"},
        {u"del\x7F c1\x85\x9B"
         "1m",
         "del" + r + " c1" + r + r + "1m"},
        {u"\x9F\xA0", r + "\xC2\xA0"},
        {u"hi\xD83D", "hi" + r},   // a high surrogate at the end
        {u"\xDE00x", r + "x"},     // a low one alone
        {u"\xDE00\xD83D", r + r},  // a pair the wrong way round
        {u"\xD83D\xD83D\xDE00", r + "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(display_name(c.name), c.shown);
    }
}

TEST(StatusText, AppsListing) {
    // With no apps the heading stands alone, without a line break after it. The camera count is
    // added only above one, so ffmpeg.exe below has none.
    EXPECT_EQ(watching_apps_text(0, {}), "apps with virtual camera 0 open: 0");
    EXPECT_EQ(watching_apps_text(1, {{12, "ffmpeg.exe", 1}, {40, "chrome.exe", 2}}),
              "apps with virtual camera 1 open: 2\n"
              "  ffmpeg.exe (process 12)\n"
              "  chrome.exe (process 40), 2 cameras");
}

}  // namespace
