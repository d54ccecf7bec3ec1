// A filter graph of one virtual camera connected straight to a sink that
// keeps every sample it receives, as a client's capture graph would be.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "dshow/media_type.h"
#include "capture/sink_filter.h"
#include "tests/virtualcam/camera_module.h"

struct ReceivedSample {
    DShow::VideoFormat format;  // from the media type the bytes are in
    std::vector<std::uint8_t> bytes;  // empty once the log forgets pictures
    bool grey = false;                 // every byte 127: the placeholder
    bool has_times = false;
    std::int64_t start = 0;
    std::int64_t stop = 0;
    ULONGLONG received_ms = 0;  // GetTickCount64 at arrival
};

class SampleLog {
public:
    void add(const DShow::SinkSample& sample);
    // Waits until at least `count` samples have arrived in all (15 s at most).
    bool wait_for(std::size_t count);
    std::size_t count();
    std::vector<ReceivedSample> snapshot();
    // Holds the delivery thread in its Receive for `ms` once the sample
    // numbered `at` (from 0) has arrived, as a busy app does.
    void hold_at(std::size_t at, DWORD ms);
    // From now on keeps of each sample all but its bytes: a client that runs
    // through a long test would otherwise hold gigabytes of pictures.
    void forget_pictures();

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<ReceivedSample> samples_;
    std::vector<std::pair<std::size_t, DWORD>> holds_;
    bool keep_pictures_ = true;
};

class CameraGraph {
public:
    CameraGraph() = default;
    ~CameraGraph();
    CameraGraph(const CameraGraph&) = delete;
    CameraGraph& operator=(const CameraGraph&) = delete;

    // Adds a camera of `instance` made by `module` and a sink; sets the pin's
    // format first when one is given; connects the two pins directly. A sink
    // that does not take format changes answers QueryAccept with S_FALSE for
    // every type but the one it connected with, as many apps' sinks do.
    bool build(const CameraModule& module, int instance, std::optional<DShow::VideoFormat> format = std::nullopt,
               bool takes_format_changes = true);
    HRESULT run();
    HRESULT pause();
    HRESULT stop();
    IPin* camera_pin() { return camera_pin_.Get(); }

    SampleLog log;

private:
    ComPtr<IGraphBuilder> graph_;
    ComPtr<IMediaControl> control_;
    ComPtr<IBaseFilter> camera_;
    ComPtr<IPin> camera_pin_;
    ComPtr<DShow::SinkFilter> sink_;
    std::optional<DShow::VideoFormat> connected_;  // the one type a sink without changes takes
};

// The module loaded the way COM would, in a multithreaded apartment, for
// one test; at the end every filter of the module must be gone before the
// module may go.
class ModuleTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ASSERT_TRUE(module_.load());
    }
    void TearDown() override {
        ASSERT_EQ(module_.can_unload_after_release(), S_OK);
        module_.unload();
        CoUninitialize();
    }

    CameraModule module_;
};

// True when every byte is 127.
bool is_grey(const std::vector<std::uint8_t>& bytes);
