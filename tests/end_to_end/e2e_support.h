// What the end-to-end tests of the virtual cameras share: where the programs
// are, temporary files, a running forwarder fed by the test camera, and the
// exact frames a client must receive from it. Windows only (under Wine here).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "common/frame_fit.h"
#include "common/pixel_format.h"
#include "tests/end_to_end/child_process.h"
#include "tools/test_camera/test_camera_devices.h"

inline constexpr std::int32_t kWidth = 1280;
inline constexpr std::int32_t kHeight = 720;
inline constexpr std::int64_t kInterval = 333333;
inline const wchar_t* const kCamera0 = L"ZAV Virtual Camera 0";

std::wstring client_exe();
std::wstring forwarder_exe();

// An ffmpeg.exe the tests run as a client we did not write. Both versions
// drive a camera the same way but stamp frames differently: 4.1 with the
// graph clock at arrival, 5.1 with the camera's own time stamps.
struct FfmpegClient {
    const char* name;        // the test name's suffix
    const char* build_path;  // as the build machine spells it
    const char* origin;      // what puts it there, for the message when it is missing
};
extern const FfmpegClient kFfmpegClients[2];
extern const FfmpegClient& kFfmpeg41;  // npm's build (tools/ffmpeg)
extern const FfmpegClient& kFfmpeg51;  // built from Debian's source (scripts/build-ffmpeg5)
// The 32-bit build of 4.1 (tools/ffmpeg32), only where the machine runs 32-bit code.
extern const FfmpegClient kFfmpeg41x86;

std::wstring ffmpeg_exe(const FfmpegClient& ffmpeg);
bool ffmpeg_present(const FfmpegClient& ffmpeg);

// How GoogleTest names a case of it.
inline void PrintTo(const FfmpegClient& ffmpeg, std::ostream* out) {
    *out << ffmpeg.name;
}

// A fresh path in the temporary folder, removed by the destructor.
struct TempFile {
    explicit TempFile(const std::wstring& suffix);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    std::wstring path;
};

// Every byte 127: the placeholder, in each of the produced formats.
bool all_grey(const std::uint8_t* bytes, std::size_t size);
inline bool all_grey(const std::vector<std::uint8_t>& frame) {
    return all_grey(frame.data(), frame.size());
}

// Whole file; empty when it cannot be read.
std::vector<std::uint8_t> read_file(const std::wstring& path);

// A format the cameras produce, as each client names it.
struct ClientFormat {
    PixelFormat format;
    const wchar_t* client_option;  // zav-vcam-client's --format
    const wchar_t* ffmpeg_name;    // ffmpeg's -pixel_format
    const char* name;              // zav-vcam-client's report, and the test name
};

inline constexpr ClientFormat kClientFormats[] = {
    {PixelFormat::NV12, L"nv12", L"nv12", "NV12"},
    {PixelFormat::I420, L"i420", L"yuv420p", "I420"},
    {PixelFormat::YUY2, L"yuy2", L"yuyv422", "YUY2"},
};

// How GoogleTest names a case of it.
inline void PrintTo(const ClientFormat& format, std::ostream* out) {
    *out << format.name;
}

// zav-vcam's command line forwarding `profile` of the main test camera into
// instance 0 for `duration_ms` (decoding an MJPEG profile), with --fit crop
// when `fit` is Crop.
std::vector<std::wstring> forwarder_command(std::size_t profile, int duration_ms, FrameFit fit = FrameFit::Stretch);
// The same for profile `profile` of another test camera.
std::vector<std::wstring> forwarder_command(const test_camera::Device& camera, std::size_t profile, int duration_ms,
                                            FrameFit fit = FrameFit::Stretch);
// The queue of instance 0 is Ready: a forwarder has published a frame.
bool instance0_ready();

// zav-vcam forwarding one YUY2, RGB24 or MJPEG profile of the test camera (a position in
// test_camera::kMainFormats) into instance 0, for the length of one test.
// Start waits until the queue is Ready.
class ForwarderRun {
public:
    ForwarderRun() = default;
    ~ForwarderRun();  // ends the forwarder (by force: Wine has no Ctrl+C between processes)
    // False with `error` set when it did not start or its queue did not turn Ready.
    bool Start(std::size_t profile, std::string& error, FrameFit fit = FrameFit::Stretch);
    // The same for profile `profile` of another test camera.
    bool Start(const test_camera::Device& camera, std::size_t profile, std::string& error,
               FrameFit fit = FrameFit::Stretch);
    // The newest frame number the forwarder has published (slot time stamp / interval).
    std::int64_t NewestFrame();

private:
    ChildProcess process_;
};

// The frame a client receives of frame k of the test camera's YUY2, RGB24
// or MJPEG `profile`: the upright pattern through the forwarder's NV12
// conversion (for MJPEG: libjpeg-turbo's own decode of the camera's JPEG,
// test_jpeg_reference_nv12), then the virtual camera's scaler into `format`
// at width x height, fitted as `fit` says.
std::vector<std::uint8_t> expected_frame(std::size_t profile, PixelFormat format, std::int32_t width,
                                         std::int32_t height, std::int64_t k, FrameFit fit = FrameFit::Stretch);

// Finds the frame numbers of consecutive frames in `data` (each
// frame_bytes long): frame i must equal expected_frame for some k at or
// after frame i-1's (the first at or after `first_k`), no more than
// `max_step` ahead. Returns the numbers found; fewer than the frames in
// `data` when one did not match, and then `error` says which.
std::vector<std::int64_t> match_forwarded_frames(std::size_t profile, PixelFormat format, std::int32_t width,
                                                 std::int32_t height, const std::vector<std::uint8_t>& data,
                                                 std::int64_t first_k, std::int64_t max_step, std::string& error,
                                                 FrameFit fit = FrameFit::Stretch);
