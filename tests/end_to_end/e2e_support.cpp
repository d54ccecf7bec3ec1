/*
 * Supports end-to-end tests that run a forwarder process on a test camera and check the bytes a
 * client captured through the virtual camera. A forwarder started here writes to queue instance 0,
 * which is then polled until Ready and read for its newest frame number. That number is where the
 * matching of captured bytes begins: each captured frame is compared with pictures recomputed in
 * this process from the test pattern, the NV12 conversion and the scaler. Because instance 0 is
 * fixed throughout, forwarders must run one after another. Failures come back as false, -1, an
 * empty vector or an error text, so callers have to check them.
 */
#include "tests/end_to_end/e2e_support.h"

#include <algorithm>
#include <map>
#include <utility>

#include "common/win/text_conversion.h"
#include "pixels/nv12_conversion.h"
#include "frame_queue/frame_queue.h"
#include "pixels/frame_scaler.h"
#include "tools/test_camera/test_camera_devices.h"
#include "tools/test_camera/test_jpeg.h"
#include "tools/test_camera/test_pattern.h"

namespace {

// Build paths come from CMake as the build machine spells them; under Wine
// a Unix path is reached through drive Z:.
std::wstring windows_path(const char* build_path) {
    std::wstring path = wide_from_utf8(build_path);
    // The drive is added while the slashes are still Unix ones, since the test looks for a leading
    // '/'. "/build/a.exe" becomes "Z:\build\a.exe", while "C:/build/a.exe" only has its slashes
    // turned.
    if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    return path;
}

ScalerTargetFormat scaler_target(PixelFormat format) {
    switch (format) {
    case PixelFormat::I420: return ScalerTargetFormat::I420;
    case PixelFormat::YUY2: return ScalerTargetFormat::YUY2;
    default: return ScalerTargetFormat::NV12;
    }
}

}  // namespace

std::wstring client_exe() {
    return windows_path(ZAV_CLIENT_EXE);
}
std::wstring forwarder_exe() {
    return windows_path(ZAV_FORWARDER_EXE);
}

const FfmpegClient kFfmpegClients[2] = {
    {"Ffmpeg41", ZAV_FFMPEG41_EXE, "scripts/setup installs it from npm"},
    {"Ffmpeg51", ZAV_FFMPEG51_EXE, "scripts/setup builds it from Debian's source with scripts/build-ffmpeg5"},
};
// The references are tied to positions in the array, so reordering its entries would silently swap
// the two versions.
const FfmpegClient& kFfmpeg41 = kFfmpegClients[0];
const FfmpegClient& kFfmpeg51 = kFfmpegClients[1];
// Kept out of kFfmpegClients so that suites running over that array do not require the 32-bit
// program.
const FfmpegClient kFfmpeg41x86 = {"Ffmpeg41x86", ZAV_FFMPEG41_X86_EXE,
                                   "scripts/setup installs it from npm where the machine runs 32-bit code"};

std::wstring ffmpeg_exe(const FfmpegClient& ffmpeg) {
    return windows_path(ffmpeg.build_path);
}
bool ffmpeg_present(const FfmpegClient& ffmpeg) {
    return GetFileAttributesW(ffmpeg_exe(ffmpeg).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// An empty range counts as grey, so a caller must check the size as well to notice a capture
// without frames.
bool all_grey(const std::uint8_t* bytes, std::size_t size) {
    return std::all_of(bytes, bytes + size, [](std::uint8_t b) { return b == 127; });
}

// Only a name is made here, not a file. The process id separates test programs running at once,
// and the interlocked counter separates the objects within one.
TempFile::TempFile(const std::wstring& suffix) {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    static LONG counter = 0;
    path = std::wstring(folder, length) + L"zav-client-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(InterlockedIncrement(&counter)) + suffix;
    // A leftover from an earlier process with the same id must not pass for the new output.
    DeleteFileW(path.c_str());
}

TempFile::~TempFile() {
    DeleteFileW(path.c_str());
}

std::vector<std::uint8_t> read_file(const std::wstring& path) {
    std::vector<std::uint8_t> data;
    // Sharing is for reading only, so the open fails while another process still holds the file
    // for writing. Read a capture after its client has ended.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return data;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        data.resize(static_cast<std::size_t>(size.QuadPart));
        std::size_t done = 0;
        DWORD got = 0;
        // One ReadFile may deliver less than was asked, so the loop goes on from what it has. If
        // the file ends early or a read fails, the bytes read so far are kept and the rest is cut
        // off.
        while (done < data.size() &&
               ReadFile(file, data.data() + done, static_cast<DWORD>(data.size() - done), &got, nullptr) && got > 0)
            done += got;
        data.resize(done);
    }
    CloseHandle(file);
    return data;
}

ForwarderRun::~ForwarderRun() {
    if (process_.Running()) process_.Wait(0);
}

std::vector<std::wstring> forwarder_command(std::size_t profile, int duration_ms, FrameFit fit) {
    return forwarder_command(test_camera::kMainCamera, profile, duration_ms, fit);
}

std::vector<std::wstring> forwarder_command(const test_camera::Device& camera, std::size_t profile, int duration_ms,
                                            FrameFit fit) {
    // `profile` indexes camera.formats unchecked, so it must be a valid position there. The
    // instance given after -i has to stay the one that instance0_ready and NewestFrame open.
    std::vector<std::wstring> command{forwarder_exe(),
                                      L"-c",
                                      camera.name,
                                      L"-p",
                                      std::to_wstring(profile),
                                      L"-i",
                                      L"0",
                                      L"-d",
                                      std::to_wstring(duration_ms)};
    if (camera.formats[profile].format == PixelFormat::MJPEG) command.push_back(L"--decode-mjpeg");
    if (fit == FrameFit::Crop) command.insert(command.end(), {L"--fit", L"crop"});
    return command;
}

bool instance0_ready() {
    // Opened anew on each call, so that a queue created between two polls of Start is found.
    const QueueHandle queue(frame_queue_open(0));
    return frame_queue_state(queue.get()) == FrameQueueState::Ready;
}

bool ForwarderRun::Start(std::size_t profile, std::string& error, FrameFit fit) {
    return Start(test_camera::kMainCamera, profile, error, fit);
}

bool ForwarderRun::Start(const test_camera::Device& camera, std::size_t profile, std::string& error, FrameFit fit) {
    // Long enough for any one test; the destructor ends it sooner.
    if (!process_.Start(forwarder_command(camera, profile, 120'000, fit))) {
        error = "zav-vcam.exe did not start";
        return false;
    }
    // 400 polls of 50 ms make the 20 s; time spent in the calls themselves is not counted. Any
    // Ready queue of instance 0 ends the wait, so no other writer may be using it.
    for (int waited_ms = 0; waited_ms < 20000; waited_ms += 50) {
        if (instance0_ready()) return true;
        // A forwarder that gave up is reported at once with its own output, instead of as a
        // timeout.
        if (!process_.Running()) {
            const ProcessResult ended = process_.Wait(0);
            error = "zav-vcam.exe ended with " + std::to_string(ended.exit_code) + ": " + ended.out + ended.err;
            return false;
        }
        Sleep(50);
    }
    error = "the queue of instance 0 did not turn Ready within 20 s";
    return false;
}

std::int64_t ForwarderRun::NewestFrame() {
    FrameQueue* queue = frame_queue_open(0);
    if (queue == nullptr) return -1;
    // The state comes first, as in every reader: the handle takes its slots
    // only once it has seen the block Ready.
    if (frame_queue_state(queue) != FrameQueueState::Ready) {
        frame_queue_close(queue);
        return -1;
    }
    const FrameQueueInfo info = frame_queue_info(queue);
    FrameScaler scaler;
    // Source and target sizes are equal because the picture is thrown away: the read is made only
    // for its time stamp.
    frame_scaler_init(scaler, ScalerTargetFormat::NV12, info.width, info.height, info.width, info.height);
    std::vector<std::uint8_t> frame(pixel_format_frame_size(PixelFormat::NV12, info.width, info.height));
    std::int64_t timestamp = -1;
    // The interval is tested first because it is the divisor below. With an interval of 333333, a
    // stamp of 3333330 gives frame 10.
    const bool read = info.interval > 0 && frame_queue_read(queue, scaler, frame.data(), frame.size(), &timestamp);
    frame_queue_close(queue);
    return read ? timestamp / info.interval : -1;
}

std::vector<std::uint8_t> expected_frame(std::size_t profile, PixelFormat format, std::int32_t width,
                                         std::int32_t height, std::int64_t k, FrameFit fit) {
    const test_camera::Format& source = test_camera::kMainFormats[profile];
    std::vector<std::uint8_t> nv12;
    if (source.format == PixelFormat::MJPEG) {
        // The camera's cycle repeats: each picture is encoded and decoded once
        // (1080p takes tens of milliseconds under Wine).
        static std::map<std::pair<std::size_t, std::int64_t>, std::vector<std::uint8_t>> decoded;
        // The key needs no target format, size or fit, since the cached picture is the NV12 at
        // source size, before scaling. An empty entry means not decoded yet, so a failed decode is
        // tried again on the next call.
        std::vector<std::uint8_t>& cached = decoded[{profile, k % kTestJpegCycle}];
        if (cached.empty()) {
            const std::vector<std::uint8_t> jpeg =
                test_pattern_jpeg(source.width, source.height, k % kTestJpegCycle, TestJpegOptions{});
            cached = test_jpeg_reference_nv12(jpeg, source.width, source.height);
        }
        if (cached.empty()) return {};
        nv12 = cached;
    } else {
        // The picture stored top row first: what every camera, bottom-up or
        // not, must reach the apps as.
        if (source.format != PixelFormat::YUY2 && source.format != PixelFormat::RGB24) return {};
        std::vector<std::uint8_t> camera(test_pattern_size(source.format, source.width, source.height));
        test_pattern_fill(source.format, source.width, source.height, k, camera.data());
        if (!convert_frame_to_nv12(nv12_source_kind(source.format), camera.data(), camera.size(), source.width,
                                   source.height, nv12))
            return {};
    }
    FrameScaler scaler;
    frame_scaler_init(scaler, scaler_target(format), width, height, source.width, source.height);
    // The fit is not among the arguments of the init call, so it has to be set between that and
    // the scaling.
    scaler.fit = fit;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(frame_scaler_target_size(scaler)));
    frame_scaler_scale(scaler, out.data(), nv12.data());
    return out;
}

// Takes the smallest k that fits each frame. MJPEG pictures repeat every kTestJpegCycle frames, so
// there a number may be whole cycles below the camera's real one.
std::vector<std::int64_t> match_forwarded_frames(std::size_t profile, PixelFormat format, std::int32_t width,
                                                 std::int32_t height, const std::vector<std::uint8_t>& data,
                                                 std::int64_t first_k, std::int64_t max_step, std::string& error,
                                                 FrameFit fit) {
    const std::size_t size = pixel_format_frame_size(format, width, height);
    // Neighbouring frames search overlapping ranges, so each expected picture is built once and
    // kept until the search has passed it.
    std::map<std::int64_t, std::vector<std::uint8_t>> cache;
    auto expected = [&](std::int64_t k) -> const std::vector<std::uint8_t>& {
        auto found = cache.find(k);
        if (found == cache.end())
            found = cache.emplace(k, expected_frame(profile, format, width, height, k, fit)).first;
        return found->second;
    };
    std::vector<std::int64_t> numbers;
    std::int64_t k = first_k;
    for (std::size_t at = 0; at + size <= data.size(); at += size) {
        const std::uint8_t* frame = data.data() + at;
        // The first frame may come well after the forwarder's newest one at
        // the time the client started; later ones follow closely.
        const std::int64_t last = k + (numbers.empty() ? 900 : max_step);
        bool found = false;
        for (; k <= last; ++k) {
            const std::vector<std::uint8_t>& want = expected(k);
            // The size is compared first, so an empty expected picture counts as a mismatch and
            // std::equal stays inside the captured frame.
            if (want.size() == size && std::equal(want.begin(), want.end(), frame)) {
                found = true;
                break;
            }
        }
        if (!found) {
            error = "frame " + std::to_string(numbers.size()) + " is no pattern frame from " +
                    std::to_string(numbers.empty() ? first_k : numbers.back()) + " to " + std::to_string(last);
            return numbers;
        }
        // k is not advanced, so a repeated picture matches the same number again. The numbers may
        // stand still but never go back.
        numbers.push_back(k);
        // Only frames at or after this one may follow; drop what is behind.
        cache.erase(cache.begin(), cache.lower_bound(k));
    }
    return numbers;
}
