/*
 * Sets up the capture graph a preview starts from and runs the forwarder process that feeds its
 * camera. make_capture_builder_graph creates the builder and graph, then binds the named camera
 * through open_camera and adds it. InstanceForwarder::Start launches the process and polls
 * newest_forwarded_frame until a frame can be read from the instance's queue. Started forwarders
 * stand in one process-wide list, which the crash filter walks to end them before this process
 * terminates.
 */
#include "tests/preview_apps/app_camera.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "frame_queue/frame_queue.h"
#include "pixels/frame_scaler.h"
#include "tests/dshow/video_input_category.h"
#include "tests/end_to_end/e2e_support.h"

namespace preview {
namespace {

// The forwarders this process runs, for the crash handler.
std::mutex running_lock;
// Non-owning pointers: an object enters once its process has started and leaves in its destructor,
// so it must keep its address in between.
std::vector<InstanceForwarder*> running;

LONG WINAPI end_on_crash(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD* record = exception != nullptr ? exception->ExceptionRecord : nullptr;
    std::fprintf(stderr, "crashed: exception 0x%08lX at %p\n",
                 record != nullptr ? static_cast<unsigned long>(record->ExceptionCode) : 0ul,
                 record != nullptr ? record->ExceptionAddress : nullptr);
    std::fflush(stderr);
    // No lock: the crashed thread may hold it. The list is only read.
    for (InstanceForwarder* forwarder : running) forwarder->End();
    // Ends the process without running destructors, which is why the forwarders are ended by hand
    // above.
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void end_process_on_crash() {
    SetUnhandledExceptionFilter(end_on_crash);
}

// Gives VFW_E_NOT_FOUND when no device matches the name, otherwise the result of the bind; `hr`
// may be null.
ComPtr<IBaseFilter> open_camera(const wchar_t* name, HRESULT* hr) {
    const std::vector<test_support::CategoryDevice> devices = test_support::video_input_devices();
    const test_support::CategoryDevice* device = test_support::find_device(devices, name);
    ComPtr<IBaseFilter> filter;
    HRESULT result = VFW_E_NOT_FOUND;
    if (device != nullptr) result = device->moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&filter));
    if (hr != nullptr) *hr = result;
    return SUCCEEDED(result) ? filter : nullptr;
}

// Each step runs only if the one before it succeeded, so `hr` and `failed_step` describe the first
// failure. `failed_step` is left untouched on success, and objects made before a failure stay in
// the caller's pointers.
HRESULT make_capture_builder_graph(const wchar_t* camera_name, const wchar_t* name_in_graph,
                                   const CaptureBuilderGraph& out, const char** failed_step) {
    HRESULT hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(out.builder->ReleaseAndGetAddressOf()));
    if (FAILED(hr)) {
        *failed_step = "CoCreateInstance(CaptureGraphBuilder2)";
    } else if (FAILED(hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_PPV_ARGS(out.graph->ReleaseAndGetAddressOf())))) {
        *failed_step = "CoCreateInstance(FilterGraph)";
    } else if (FAILED(hr = (*out.builder)->SetFiltergraph(out.graph->Get()))) {
        *failed_step = "SetFiltergraph";
    } else if (FAILED(hr = out.graph->As(out.control))) {
        *failed_step = "IMediaControl";
    } else if (*out.camera = open_camera(camera_name, &hr); FAILED(hr)) {
        *failed_step = "the camera's moniker, bound to its filter";
    } else if (FAILED(hr = (*out.graph)->AddFilter(out.camera->Get(), name_in_graph))) {
        *failed_step = "AddFilter(camera)";
    }
    return hr;
}

std::int64_t newest_forwarded_frame(int instance) {
    const QueueHandle queue(frame_queue_open(instance));
    // The state comes first, as in every reader: the handle takes its slots
    // only once it has seen the block Ready.
    if (!queue || frame_queue_state(queue.get()) != FrameQueueState::Ready) return -1;
    const FrameQueueInfo info = frame_queue_info(queue.get());
    // Also keeps the division at the end from dividing by zero.
    if (info.interval <= 0) return -1;
    FrameScaler scaler;
    // Source and target sizes are equal, so the read keeps the queue's own picture size.
    frame_scaler_init(scaler, ScalerTargetFormat::NV12, info.width, info.height, info.width, info.height);
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(frame_scaler_target_size(scaler)));
    std::int64_t timestamp = -1;
    if (!frame_queue_read(queue.get(), scaler, frame.data(), frame.size(), &timestamp)) return -1;
    // Integer division turns the time into a frame number: timestamp 1000000 at interval 333333
    // gives 3.
    return timestamp / info.interval;
}

InstanceForwarder::~InstanceForwarder() {
    {
        // Leaves the list before the object goes, so the crash filter cannot reach a destroyed
        // forwarder; the lock is released before End.
        std::lock_guard<std::mutex> hold(running_lock);
        running.erase(std::remove(running.begin(), running.end(), this), running.end());
    }
    End();
}

void InstanceForwarder::End() {
    if (process_.Running()) process_.Wait(0);
}

bool InstanceForwarder::Start(int instance, std::size_t profile, std::string& error) {
    instance_ = instance;
    // Long enough for any one test; the destructor ends it sooner.
    std::vector<std::wstring> command = forwarder_command(profile, 120'000);
    // Stopping one short of the end guarantees that a matched "-i" has a following argument to
    // overwrite.
    for (std::size_t i = 0; i + 1 < command.size(); ++i) {
        if (command[i] == L"-i") command[i + 1] = std::to_wstring(instance);
    }
    if (!process_.Start(command)) {
        error = "zav-vcam.exe did not start";
        return false;
    }
    {
        // Listed before the wait below, so a crash during the wait still ends the process.
        std::lock_guard<std::mutex> hold(running_lock);
        running.push_back(this);
    }
    // Up to 400 polls 50 ms apart; only the sleeps are counted, so the real wait can be longer. On
    // a timeout the process is left to the destructor.
    for (int waited_ms = 0; waited_ms < 20000; waited_ms += 50) {
        if (newest_forwarded_frame(instance) >= 0) return true;
        // An early exit is reported at once with its code and output, instead of using up the
        // wait.
        if (!process_.Running()) {
            const ProcessResult ended = process_.Wait(0);
            error = "zav-vcam.exe ended with " + std::to_string(ended.exit_code) + ": " + ended.out + ended.err;
            return false;
        }
        Sleep(50);
    }
    error = "the queue of instance " + std::to_string(instance) + " did not turn Ready within 20 s";
    return false;
}

std::int64_t InstanceForwarder::NewestFrame() const {
    return newest_forwarded_frame(instance_);
}

}  // namespace preview
