/*
 * Wires one camera filter straight to a sink, runs the graph and records what the sink receives. A
 * successful build has to come before run, pause or stop, which use the control interface it
 * fetches. While the graph runs, the sink's callback passes samples to SampleLog::add on the
 * delivering thread, and the test's thread waits for a count or takes a copy; one mutex guards the
 * list they share. Run, Pause, Stop and the teardown are each put under a deadline.
 */
#include "tests/virtualcam/camera_graph.h"

#include <algorithm>
#include <chrono>

#include "tests/step_deadline.h"
#include "virtualcam/produced_formats.h"

void SampleLog::add(const DShow::SinkSample& sample) {
    ReceivedSample received;
    if (sample.media_type != nullptr) {
        DShow::parse_video_media_type(*sample.media_type, &received.format);
    }
    // An empty sample is not grey, though all_of is true for no bytes.
    received.grey = sample.length > 0 &&
                    std::all_of(sample.data, sample.data + sample.length, [](std::uint8_t b) { return b == 127; });
    bool keep_picture = true;
    {
        // Only the flag is read under the lock; the picture is copied outside it, so a large frame
        // does not keep the test's thread waiting.
        std::lock_guard<std::mutex> guard(lock_);
        keep_picture = keep_pictures_;
    }
    if (keep_picture) {
        received.bytes.assign(sample.data, sample.data + sample.length);
    }
    received.has_times = sample.has_start_time && sample.has_stop_time;
    received.start = sample.start_time;
    received.stop = sample.stop_time;
    received.received_ms = GetTickCount64();
    DWORD hold = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        samples_.push_back(std::move(received));
        for (const auto& [at, ms] : holds_) {
            // Samples count from 0: a hold at 10 applies when the list has grown to 11. The sleep
            // comes after the lock is released and waiters are woken, so the test can go on
            // reading the log meanwhile.
            if (at + 1 == samples_.size()) hold = ms;
        }
    }
    arrived_.notify_all();
    if (hold != 0) {
        Sleep(hold);
    }
}

void SampleLog::forget_pictures() {
    std::lock_guard<std::mutex> guard(lock_);
    keep_pictures_ = false;
}

void SampleLog::hold_at(std::size_t at, DWORD ms) {
    std::lock_guard<std::mutex> guard(lock_);
    holds_.emplace_back(at, ms);
}

bool SampleLog::wait_for(std::size_t count) {
    std::unique_lock<std::mutex> guard(lock_);
    return arrived_.wait_for(guard, std::chrono::seconds(15), [&] { return samples_.size() >= count; });
}

std::size_t SampleLog::count() {
    std::lock_guard<std::mutex> guard(lock_);
    return samples_.size();
}

std::vector<ReceivedSample> SampleLog::snapshot() {
    std::lock_guard<std::mutex> guard(lock_);
    return samples_;
}

CameraGraph::~CameraGraph() {
    const test_steps::StepDeadline deadline("tear the graph down");
    // The sink's callbacks point into this object, so streaming ends and the sink is shut down
    // before the members go. The null checks cover a build that failed halfway.
    if (control_) {
        control_->Stop();
    }
    if (sink_) {
        sink_->Shutdown();
    }
    control_.Reset();
    graph_.Reset();
}

bool CameraGraph::build(const CameraModule& module, int instance, std::optional<DShow::VideoFormat> format,
                        bool takes_format_changes) {
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph_))) ||
        FAILED(graph_.As(&control_))) {
        return false;
    }
    camera_ = module.create_camera(instance);
    if (!camera_) {
        return false;
    }
    camera_pin_ = output_pin(camera_.Get());
    if (!camera_pin_ || (format && FAILED(set_pin_format(camera_pin_.Get(), *format)))) {
        return false;
    }
    DShow::SinkFilterOptions options;
    options.accept = [this, takes_format_changes](const AM_MEDIA_TYPE& type) {
        DShow::VideoFormat parsed;
        if (!DShow::parse_video_media_type(type, &parsed) ||
            !usable_output_format(parsed.format, parsed.width, parsed.height)) {
            return false;
        }
        if (takes_format_changes) {
            return true;
        }
        // The first usable type asked about becomes the only one taken from then on.
        if (!connected_) {
            connected_ = parsed;
        }
        return parsed == *connected_;
    };
    options.on_sample = [this](const DShow::SinkSample& sample) { log.add(sample); };
    sink_ = DShow::SinkFilter::Create(std::move(options));
    if (!sink_) {
        return false;
    }
    return SUCCEEDED(graph_->AddFilter(camera_.Get(), L"camera")) &&
           SUCCEEDED(graph_->AddFilter(sink_.Get(), L"sink")) &&
           SUCCEEDED(graph_->ConnectDirect(camera_pin_.Get(), sink_->InputPin(), nullptr));
}

HRESULT CameraGraph::run() {
    return test_steps::within_deadline("Run", [&] { return control_->Run(); });
}

HRESULT CameraGraph::pause() {
    return test_steps::within_deadline("Pause", [&] { return control_->Pause(); });
}

HRESULT CameraGraph::stop() {
    return test_steps::within_deadline("Stop", [&] { return control_->Stop(); });
}

bool is_grey(const std::vector<std::uint8_t>& bytes) {
    return !bytes.empty() && std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 127; });
}
