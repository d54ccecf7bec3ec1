// zav-frame-road: measures the road of a frame from a writer of the queue to
// a DirectShow client of the virtual camera, in one process pair on one
// clock (QueryPerformanceCounter):
//
//   zav-frame-road measure <module.dll> <width>x<height> <nv12|i420|yuy2> <client fps>
//                  [--writer-fps F] [--header-fps F] [--offset-ppm P] [--frames N] [--idle]
//   zav-frame-road write <instance> <width> <height> <fps> <header fps> <offset ppm> <ms>
//
// "measure" starts "write" as a child (unless --idle: no writer, the
// placeholder at the camera's own ticks), loads the module from the given
// path, builds camera -> Sample Grabber -> Null Renderer with the graph's
// clock, and prints one line of figures. The writer follows only the block
// layout and the queue's publication events; it stamps each frame with its
// number and its counter at publication in the first luma bytes.
#include <windows.h>
#include <dshow.h>
#include <qedit.h>
#include <wrl/client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "dshow/media_type.h"
#include "frame_queue/frame_queue.h"
#include "tools/frame_road/road_figures.h"
#include "common/win/com_scope.h"
#include "common/win/grabber_graph.h"
#include "common/win/sample_grabber.h"
#include "common/win/win_handles.h"
#include "virtualcam/frame_clock.h"

using Microsoft::WRL::ComPtr;

namespace {

// Instance 1's class identifier: the measurements leave instance 0 to users.
const CLSID kClsidCamera1 = {0xC3A9D3C4, 0x6BB8, 0x4D9E, {0xB2, 0x2E, 0x0A, 0x49, 0xA3, 0x4A, 0x7E, 0x7B}};
constexpr std::int32_t kInstance = 1;

// The stamp in the first 16 luma bytes: a marker, the frame number, the
// counter. Luma bytes pass unchanged through the camera at the writer's size.
constexpr std::uint32_t kMarker = 0x5a415652;  // "RVAZ"

double counter_us() {
    return static_cast<double>(performance_clock_now()) / 10.0;
}

double filetime_ms(const FILETIME& t) {
    ULARGE_INTEGER v;
    v.LowPart = t.dwLowDateTime;
    v.HighPart = t.dwHighDateTime;
    return static_cast<double>(v.QuadPart) / 10'000.0;
}

double process_cpu_ms(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return filetime_ms(kernel) + filetime_ms(user);
}

// Under Wine both counts move in steps of the kernel's clock tick (10 ms):
// over the hundreds of frames of a run that is a few microseconds a frame.
double thread_cpu_ms(HANDLE thread) {
    FILETIME created, exited, kernel, user;
    if (thread == nullptr || !GetThreadTimes(thread, &created, &exited, &kernel, &user)) return 0;
    return filetime_ms(kernel) + filetime_ms(user);
}

// ---- writer ---------------------------------------------------------------

int write_frames(int argc, char** argv) {
    if (argc != 9) return 2;
    const auto instance = static_cast<std::int32_t>(std::atoi(argv[2]));
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    const double fps = std::atof(argv[5]);
    const double header_fps = std::atof(argv[6]);
    const double offset_ppm = std::atof(argv[7]);
    const DWORD run_ms = static_cast<DWORD>(std::atol(argv[8]));
    if (width < 16 || height < 2 || width % 2 || height % 2 || fps <= 0 || header_fps <= 0) return 2;
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 3 / 2, 128);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(x + y);
    QueueHandle queue(frame_queue_create(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                         static_cast<std::int64_t>(10'000'000.0 / header_fps + 0.5),
                                         FrameQueueFormat::NV12, static_cast<std::uint32_t>(frame.size()), instance));
    if (!queue) return 3;
    // The writer keeps its pace with the waits of the camera's timer ticks.
    FrameClock clock;
    const UniqueHandle never(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // The writer's clock runs `offset_ppm` off the nominal rate.
    const double period = 10'000'000.0 / fps * (1.0 + offset_ppm / 1e6);
    const double start = static_cast<double>(performance_clock_now());
    std::uint32_t number = 0;
    const std::uint8_t* chroma = frame.data() + static_cast<std::size_t>(width) * height;
    for (;;) {
        const double due = start + period * number;
        clock.wait_until(static_cast<std::uint64_t>(due), never.get(), nullptr);
        if (performance_clock_now() - start > run_ms * 10'000.0) break;
        ++number;
        const double now = counter_us();
        std::memcpy(frame.data(), &kMarker, 4);
        std::memcpy(frame.data() + 4, &number, 4);
        std::memcpy(frame.data() + 8, &now, 8);
        frame_queue_write(queue.get(), frame.data(), chroma, static_cast<std::uint32_t>(width),
                          static_cast<std::uint32_t>(width), static_cast<std::int64_t>(number));
    }
    queue.reset();  // Stopped before the figures are printed
    std::printf("%u %.3f\n", number, process_cpu_ms(GetCurrentProcess()));
    return 0;
}

// ---- client ---------------------------------------------------------------

class Recorder final : public StackSampleGrabberCallback {
public:
    Recorder(PixelFormat format, std::size_t keep) : format_(format) { samples_.reserve(keep); }
    // Runs on the camera's frame thread, inside its delivery.
    STDMETHODIMP SampleCB(double, IMediaSample* sample) override {
        RoadSample s;
        s.arrival = counter_us();
        if (!delivering_thread_) {
            // Kept so that the CPU of the camera's thread can be told from the rest of the process.
            HANDLE thread = nullptr;
            DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread,
                            THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0);
            delivering_thread_.reset(thread);
        }
        BYTE* data = nullptr;
        if (sample != nullptr && SUCCEEDED(sample->GetPointer(&data)) && sample->GetActualDataLength() >= 32) {
            std::uint8_t luma[16];
            // YUY2 interleaves: luma is every second byte.
            const int step = format_ == PixelFormat::YUY2 ? 2 : 1;
            for (int i = 0; i < 16; ++i) luma[i] = data[i * step];
            std::uint32_t marker = 0;
            std::memcpy(&marker, luma, 4);
            if (marker == kMarker) {
                std::memcpy(&s.frame, luma + 4, 4);
                std::memcpy(&s.published, luma + 8, 8);
                s.stamped = true;
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (samples_.size() < samples_.capacity()) samples_.push_back(s);
        return S_OK;
    }
    STDMETHODIMP BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

    std::vector<RoadSample> snapshot() {
        std::lock_guard<std::mutex> lock(mutex_);
        return samples_;
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return samples_.size();
    }
    // The thread that delivers: set by the first sample, before count() is non-zero.
    HANDLE delivering_thread() {
        std::lock_guard<std::mutex> lock(mutex_);
        return delivering_thread_.get();
    }

private:
    const PixelFormat format_;
    UniqueHandle delivering_thread_;
    std::mutex mutex_;
    std::vector<RoadSample> samples_;
};

struct MeasureOptions {
    std::wstring module;
    int width = 1280;
    int height = 720;
    PixelFormat format = PixelFormat::NV12;
    const char* format_name = "nv12";
    double client_fps = 30;
    double writer_fps = 0;  // 0: the client's
    double header_fps = 0;  // 0: the writer's
    double offset_ppm = 0;
    int frames = 400;
    bool idle = false;
};

bool parse_measure(int argc, char** argv, MeasureOptions& o) {
    if (argc < 6) return false;
    o.module.assign(argv[2], argv[2] + std::strlen(argv[2]));
    if (std::sscanf(argv[3], "%dx%d", &o.width, &o.height) != 2) return false;
    o.format_name = argv[4];
    if (std::strcmp(argv[4], "nv12") == 0)
        o.format = PixelFormat::NV12;
    else if (std::strcmp(argv[4], "i420") == 0)
        o.format = PixelFormat::I420;
    else if (std::strcmp(argv[4], "yuy2") == 0)
        o.format = PixelFormat::YUY2;
    else
        return false;
    o.client_fps = std::atof(argv[5]);
    for (int i = 6; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (std::strcmp(argv[i], "--idle") == 0)
            o.idle = true;
        else if (std::strcmp(argv[i], "--writer-fps") == 0 && has_value)
            o.writer_fps = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--header-fps") == 0 && has_value)
            o.header_fps = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--offset-ppm") == 0 && has_value)
            o.offset_ppm = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--frames") == 0 && has_value)
            o.frames = std::atoi(argv[++i]);
        else
            return false;
    }
    if (o.writer_fps <= 0) o.writer_fps = o.client_fps;
    if (o.header_fps <= 0) o.header_fps = o.writer_fps;
    return o.client_fps > 0 && o.frames > 10;
}

int measure(const MeasureOptions& o) {
    // Warm-up samples are dropped: the graph's start and the first lock.
    const int warmup = 30;
    const double run_s = (o.frames + warmup) / o.client_fps + 3.0;

    UniqueHandle writer_process;
    if (!o.idle) {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        wchar_t command[1024];
        std::swprintf(command, 1024, L"\"%ls\" write %d %d %d %.4f %.4f %.1f %lu", self, kInstance, o.width, o.height,
                      o.writer_fps, o.header_fps, o.offset_ppm, static_cast<unsigned long>(run_s * 1000 + 2000));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        wchar_t out_path[MAX_PATH];
        GetTempPathW(MAX_PATH, out_path);
        wcscat_s(out_path, L"zav-frame-road-writer.txt");
        const UniqueHandle out(
            CreateFileW(out_path, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr));
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out.get();
        startup.hStdError = out.get();
        PROCESS_INFORMATION writer{};
        if (!CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &writer)) {
            std::fprintf(stderr, "error: the writer did not start\n");
            return 3;
        }
        CloseHandle(writer.hThread);  // the process is all that is waited for
        writer_process.reset(writer.hProcess);
        // The queue is Ready once the first frame is out.
        for (int i = 0; i < 300; ++i) {
            const QueueHandle q(frame_queue_open(kInstance));
            const bool ready = frame_queue_state(q.get()) == FrameQueueState::Ready;
            if (ready) break;
            Sleep(10);
        }
    }

    HMODULE library = LoadLibraryW(o.module.c_str());
    if (library == nullptr) {
        std::fprintf(stderr, "error: the module did not load\n");
        return 4;
    }
    using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    auto get_class_object =
        reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(library, "DllGetClassObject")));
    double client_cpu = 0;
    double frame_thread_cpu = 0;
    std::vector<RoadSample> samples;
    {
        ComPtr<IClassFactory> factory;
        ComPtr<IBaseFilter> camera;
        if (get_class_object == nullptr ||
            FAILED(
                get_class_object(kClsidCamera1, IID_IClassFactory, reinterpret_cast<void**>(factory.GetAddressOf()))) ||
            FAILED(
                factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(camera.GetAddressOf())))) {
            std::fprintf(stderr, "error: no camera from the module\n");
            return 4;
        }
        Recorder recorder(o.format, static_cast<std::size_t>(o.frames + warmup));
        ComPtr<IPin> camera_pin = first_pin(camera.Get(), PINDIR_OUTPUT);
        ComPtr<IAMStreamConfig> config;
        DShow::MediaType type;
        GrabberGraph graph;
        if (!camera_pin || FAILED(camera_pin.As(&config)) ||
            !DShow::build_video_media_type(o.format, o.width, o.height,
                                           static_cast<std::int64_t>(10'000'000.0 / o.client_fps + 0.5), &type) ||
            FAILED(config->SetFormat(type.get())) ||
            FAILED(build_grabber_graph(camera.Get(), &recorder, type.get(), &graph))) {
            std::fprintf(stderr, "error: the camera did not connect in that format\n");
            return 5;
        }
        IMediaControl* control = graph.control.Get();
        if (FAILED(control->Run())) {
            std::fprintf(stderr, "error: the graph did not run\n");
            return 5;
        }
        // CPU of this process from the first measured sample on: the main
        // thread only polls every 50 ms; the rest is the camera's frame
        // thread (our work and the Sample Grabber's and the renderer's
        // Receive, which run on it) and the graph's own threads (its clock).
        double cpu_start = 0;
        double thread_cpu_start = 0;
        std::size_t count_start = 0;
        const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(run_s * 1000);
        while (GetTickCount64() < deadline) {
            const std::size_t n = recorder.count();
            if (count_start == 0 && n >= static_cast<std::size_t>(warmup)) {
                cpu_start = process_cpu_ms(GetCurrentProcess());
                thread_cpu_start = thread_cpu_ms(recorder.delivering_thread());
                count_start = n;
            }
            if (n >= static_cast<std::size_t>(o.frames + warmup)) break;
            Sleep(50);
        }
        samples = recorder.snapshot();
        const std::size_t measured = samples.size() - count_start;
        if (measured > 0 && count_start > 0) {
            client_cpu = (process_cpu_ms(GetCurrentProcess()) - cpu_start) / static_cast<double>(measured);
            frame_thread_cpu =
                (thread_cpu_ms(recorder.delivering_thread()) - thread_cpu_start) / static_cast<double>(measured);
        }
        control->Stop();
        graph.grabber->SetCallback(nullptr, 0);
    }

    double writer_cpu = 0;
    if (!o.idle) {
        WaitForSingleObject(writer_process.get(), 60'000);
        wchar_t out_path[MAX_PATH];
        GetTempPathW(MAX_PATH, out_path);
        wcscat_s(out_path, L"zav-frame-road-writer.txt");
        FILE* f = _wfopen(out_path, L"r");
        unsigned written = 0;
        double cpu = 0;
        if (f != nullptr && std::fscanf(f, "%u %lf", &written, &cpu) == 2 && written > 0) writer_cpu = cpu / written;
        if (f != nullptr) std::fclose(f);
    }
    if (samples.size() <= static_cast<std::size_t>(warmup) + 10) {
        std::fprintf(stderr, "error: only %zu samples arrived\n", samples.size());
        return 6;
    }
    samples.erase(samples.begin(), samples.begin() + warmup);
    const RoadFigures f = road_figures(samples, 1'000'000.0 / o.client_fps);
    std::printf(
        "%dx%d %s client %.0f fps, writer %s: writer CPU %.3f ms/frame, client CPU %.3f ms/frame "
        "(frame thread %.3f), latency median %.2f p95 %.2f max %.2f ms, jitter p50 %.2f p99 %.2f ms "
        "(writer p99 %.2f, camera p50 %.2f p99 %.2f), %zu samples, %d skipped, %d repeated\n",
        o.width, o.height, o.format_name, o.client_fps,
        o.idle
            ? "none"
            : (std::to_string(o.writer_fps).substr(0, 5) + " fps (header " + std::to_string(o.header_fps).substr(0, 5) +
               ", " + std::to_string(static_cast<int>(o.offset_ppm)) + " ppm)")
                  .c_str(),
        writer_cpu, client_cpu, frame_thread_cpu, f.latency_median, f.latency_p95, f.latency_max, f.jitter_p50,
        f.jitter_p99, f.writer_jitter_p99, f.camera_jitter_p50, f.camera_jitter_p99, f.samples, f.skipped, f.repeated);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "write") == 0) return write_frames(argc, argv);
    MeasureOptions options;
    if (argc < 2 || std::strcmp(argv[1], "measure") != 0 || !parse_measure(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: zav-frame-road measure <module.dll> <W>x<H> <nv12|i420|yuy2> <client fps>\n"
                     "         [--writer-fps F] [--header-fps F] [--offset-ppm P] [--frames N] [--idle]\n");
        return 2;
    }
    const ComScope com(ComScope::Apartment::MultiThreaded);
    if (!com.initialised()) return 5;
    return measure(options);
}
