// zav-vcam-client: opens a video input device, receives samples through a
// graph of our own and reports what arrived. Runs on the main thread alone;
// the sink's handler runs on the source's streaming thread.
#include <windows.h>
#include <dshow.h>
#include <shellapi.h>
#include <wrl/client.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/win/com_scope.h"
#include "common/win/text_conversion.h"
#include "tools/vcam_client/capture_run.h"
#include "tools/vcam_client/client_exit.h"
#include "tools/vcam_client/client_options.h"
#include "tools/vcam_client/client_report.h"
#include "tools/vcam_client/device_list.h"
#include "tools/vcam_client/frame_files.h"

using Microsoft::WRL::ComPtr;

namespace {

// Hands the code back so that a caller can print the error and return in one statement; callers
// that carry on ignore the result.
int report_error(int code, const std::string& message) {
    std::fprintf(stderr, "error: %s\n", message.c_str());
    return code;
}

int list_devices() {
    std::vector<VideoInputDevice> devices;
    const HRESULT hr = list_video_input_devices(devices);
    if (FAILED(hr)) return report_error(kExitGraphFailed, "the video input devices could not be listed");
    // An empty list is an answer and not an error: the exit code stays 0.
    if (devices.empty()) std::printf("no video input devices\n");
    for (std::size_t i = 0; i < devices.size(); ++i)
        std::printf("[%zu] %s\n", i, utf8_from_wide(devices[i].name).c_str());
    return kExitOk;
}

// Gives the names in quotes, as in devices: "A" "B", so that spaces inside a name can be told from
// those between names.
std::string device_names(const std::vector<VideoInputDevice>& devices) {
    if (devices.empty()) return "there are none";
    std::string names = "devices:";
    for (const VideoInputDevice& device : devices) names += " \"" + utf8_from_wide(device.name) + "\"";
    return names;
}

// Finds the camera by name, opens it, runs the capture, and then prints the report and writes the
// files. Returns the process's exit code.
int capture(const ClientOptions& options) {
    std::vector<VideoInputDevice> devices;
    if (FAILED(list_video_input_devices(devices)))
        return report_error(kExitGraphFailed, "the video input devices could not be listed");
    const VideoInputDevice* device = find_video_input_device(devices, wide_from_utf8(options.camera));
    if (device == nullptr)
        return report_error(kExitDeviceNotFound,
                            "camera \"" + options.camera + "\" not found (" + device_names(devices) + ")");
    ComPtr<IBaseFilter> source;
    // Binding the moniker creates the device's filter. It belongs to no graph yet, as run_capture
    // requires.
    const HRESULT hr = device->moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                                     reinterpret_cast<void**>(source.GetAddressOf()));
    if (FAILED(hr) || !source) return report_error(kExitGraphFailed, "camera \"" + options.camera + "\" did not open");

    CaptureRequest request;
    request.format = options.format;
    request.width = options.width;
    request.height = options.height;
    request.frames = options.frames;
    request.timeout_ms = options.timeout_ms;
    // Samples are copied out only when there is a file to write; otherwise the handler is spared
    // the copy.
    request.keep_sample = !options.png_path.empty() || !options.raw_path.empty();
    request.save_index = options.save_index;
    request.check_grey = options.expect_grey;
    CaptureOutcome outcome;
    run_capture(source.Get(), request, outcome);
    // Too few samples is the one failure that goes on from here, since those that did arrive can
    // still be reported, checked and saved. Every other one ends with its error alone.
    if (outcome.code != kExitOk && outcome.code != kExitTooFewSamples) return report_error(outcome.code, outcome.error);

    std::fputs(format_capture_report(options.camera, outcome, options.expect_grey).c_str(), stdout);
    // The report is complete before any failure is told; the first failure
    // found decides the exit code, the later ones are still reported.
    int code = outcome.code;
    if (code != kExitOk) report_error(code, outcome.error);
    if (options.expect_grey && !outcome.grey) {
        report_error(kExitCheckFailed, "not every byte is 127");
        // An earlier failure keeps its code: with too few samples and a byte that is not 127, both
        // errors are printed and the exit code is 5, not 6.
        if (code == kExitOk) code = kExitCheckFailed;
    }
    // The index stays -1 when the wanted sample never came, for example with --frame 20 when only
    // 12 samples arrived.
    const bool have_kept = outcome.kept_index >= 0;
    // Captures by reference because a failure has to change `code`. A missing sample and a failed
    // write both end in the error below; success returns before it.
    auto save = [&](const std::string& path, bool png) {
        std::string error;
        if (!have_kept) {
            error = "no sample " + std::to_string(options.save_index) + " arrived to save";
        } else {
            // The format kept with the sample is used, not that of the connection or of the last
            // sample, because the type can change during the stream.
            const DShow::VideoFormat& f = outcome.kept_format;
            const bool saved =
                png ? save_png_file(wide_from_utf8(path), f.format, outcome.kept_bytes.data(),
                                    outcome.kept_bytes.size(), f.width, f.height, error)
                    : save_raw_file(wide_from_utf8(path), outcome.kept_bytes.data(), outcome.kept_bytes.size(), error);
            if (saved) {
                std::printf("%s: %s (sample %lld, %s %dx%d, %zu bytes)\n", png ? "png" : "raw", path.c_str(),
                            static_cast<long long>(outcome.kept_index), client_format_name(f.format), f.width, f.height,
                            outcome.kept_bytes.size());
                return;
            }
        }
        report_error(kExitSaveFailed, (png ? "PNG " : "raw file ") + path + ": " + error);
        if (code == kExitOk) code = kExitSaveFailed;
    };
    // The two files are independent: a PNG that fails does not keep the raw file from being tried,
    // and the exit code is the same for either.
    if (!options.png_path.empty()) save(options.png_path, true);
    if (!options.raw_path.empty()) save(options.raw_path, false);
    return code;
}

}  // namespace

int main() {
    const std::vector<std::string> arguments = utf8_command_line();
    std::vector<const char*> argv;
    // These pointers refer into `arguments`, which must stay alive and unchanged while argv is in
    // use.
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    const ClientOptions options = parse_client_options(static_cast<int>(argv.size()), argv.data());
    // After a wrong command line the usage goes to stderr with exit code 1; when asked for, it
    // goes to stdout with 0. Neither path needs COM, so both return before it is initialised.
    if (!options.ok) {
        std::fprintf(stderr, "error: %s\n", options.error.c_str());
        std::fputs(client_usage_text, stderr);
        return kExitCommandLine;
    }
    if (options.mode == ClientMode::Help) {
        std::fputs(client_usage_text, stdout);
        return kExitOk;
    }
    // Must outlive every COM object. The devices and the source are locals of the functions called
    // below, so they are released before this scope ends.
    const ComScope com(ComScope::Apartment::MultiThreaded);
    if (!com.initialised()) return report_error(kExitGraphFailed, "COM did not initialise");
    const int code = options.mode == ClientMode::ListDevices ? list_devices() : capture(options);
    std::fflush(stdout);
    return code;
}
