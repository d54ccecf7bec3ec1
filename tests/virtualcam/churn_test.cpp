// A long-running client that opens and closes the virtual cameras over and
// over (a video-call app switching cameras all day) while a forwarder
// writes: nothing may pile up in its process, and the module must still
// unload at the end.
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>

#include "tests/virtualcam/camera_graph.h"
#include "tests/virtualcam/camera_module.h"

namespace {

// GetProcessHandleCount answers 0 under Wine; kernel handles are small
// multiples of four, so probing them counts the open ones as well.
std::size_t open_handle_count() {
    std::size_t count = 0;
    for (std::uintptr_t value = 4; value < 0x10000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

std::size_t thread_count() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    std::size_t count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    }
    CloseHandle(snapshot);
    return count;
}

// Wine leaves PrivateUsage at 0; the committed bytes are PagefileUsage.
std::size_t committed_bytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PagefileUsage;
}

struct Usage {
    std::size_t handles;
    std::size_t threads;
    std::size_t bytes;
};

Usage usage_now() {
    return {open_handle_count(), thread_count(), committed_bytes()};
}

// One graph and one sink for the whole test: Wine's filter graph manager
// itself keeps a handle of every graph ever made, which would hide what the
// cameras leave. Each cycle adds a new camera, runs, stops and lets it go.
class ChurnGraph {
public:
    bool build() {
        if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph_))) ||
            FAILED(graph_.As(&control_))) {
            return false;
        }
        DShow::SinkFilterOptions options;
        options.accept = [](const AM_MEDIA_TYPE&) { return true; };
        options.on_sample = [this](const DShow::SinkSample&) { log_.add_count(); };
        sink_ = DShow::SinkFilter::Create(std::move(options));
        return sink_ && SUCCEEDED(graph_->AddFilter(sink_.Get(), L"sink"));
    }
    ~ChurnGraph() {
        if (sink_) sink_->Shutdown();
    }

    void cycle(const CameraModule& module, int instance, const DShow::VideoFormat& format) {
        ComPtr<IBaseFilter> camera = module.create_camera(instance);
        ASSERT_TRUE(camera);
        ComPtr<IPin> pin = output_pin(camera.Get());
        ASSERT_EQ(set_pin_format(pin.Get(), format), S_OK);
        ASSERT_EQ(graph_->AddFilter(camera.Get(), L"camera"), S_OK);
        ASSERT_EQ(graph_->ConnectDirect(pin.Get(), sink_->InputPin(), nullptr), S_OK);
        const std::size_t before = log_.count();
        ASSERT_EQ(control_->Run(), S_OK);
        ASSERT_TRUE(log_.wait_for_count(before + 1));
        ASSERT_EQ(control_->Stop(), S_OK);
        ASSERT_EQ(graph_->RemoveFilter(camera.Get()), S_OK);
    }

private:
    struct Counter {
        void add_count() {
            {
                std::lock_guard<std::mutex> guard(lock);
                ++samples;
            }
            arrived.notify_all();
        }
        std::size_t count() {
            std::lock_guard<std::mutex> guard(lock);
            return samples;
        }
        bool wait_for_count(std::size_t wanted) {
            std::unique_lock<std::mutex> guard(lock);
            return arrived.wait_for(guard, std::chrono::seconds(10), [&] { return samples >= wanted; });
        }
        std::mutex lock;
        std::condition_variable arrived;
        std::size_t samples = 0;
    };

    ComPtr<IGraphBuilder> graph_;
    ComPtr<IMediaControl> control_;
    ComPtr<DShow::SinkFilter> sink_;
    Counter log_;
};

void one_cycle(ChurnGraph& graph, const CameraModule& module, int cycle) {
    using DShow::VideoFormat;
    const VideoFormat formats[] = {
        {PixelFormat::NV12, 640, 480, 333'333},
        {PixelFormat::I420, 1280, 720, 333'333},
        {PixelFormat::YUY2, 320, 240, 166'666},
    };
    graph.cycle(module, cycle % 2, formats[cycle % 3]);
}

TEST(VirtualCameraChurn, ThousandCyclesLeaveNothingBehind) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    CameraModule module;
    ASSERT_TRUE(module.load());
    TestWriter writer(0, 640, 480, 333'333, 600'000, 0, 3);
    ASSERT_TRUE(writer.ready());

    // The first cycles settle what a process sets up once (Wine's DirectShow,
    // the placeholder picture, the timer resolution).
    std::optional<ChurnGraph> graph;
    graph.emplace();
    ASSERT_TRUE(graph->build());
    for (int cycle = 0; cycle < 20; ++cycle) ASSERT_NO_FATAL_FAILURE(one_cycle(*graph, module, cycle));
    ASSERT_EQ(module.can_unload_after_release(), S_OK);
    const Usage before = usage_now();
    constexpr int kCycles = 1'000;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE(testing::Message() << "cycle " << cycle);
        ASSERT_NO_FATAL_FAILURE(one_cycle(*graph, module, cycle));
    }
    ASSERT_EQ(module.can_unload_after_release(), S_OK);
    const Usage after = usage_now();
    std::printf("after %d cycles: handles %zu -> %zu, threads %zu -> %zu, committed bytes %zu -> %zu\n", kCycles,
                before.handles, after.handles, before.threads, after.threads, before.bytes, after.bytes);
    // A leak of one handle, thread or frame buffer a cycle would show as a
    // thousand; a little slack stays for what Wine's own threads come and go.
    EXPECT_LE(after.handles, before.handles + 8);
    EXPECT_LE(after.threads, before.threads + 2);
    EXPECT_LE(after.bytes, before.bytes + 8 * 1024 * 1024);

    graph.reset();
    ASSERT_EQ(module.can_unload_after_release(), S_OK);
    module.unload();
    EXPECT_EQ(GetModuleHandleW(ZAV_MODULE_FILE_NAME), nullptr) << "the module stayed loaded";
    CoUninitialize();
}

}  // namespace
