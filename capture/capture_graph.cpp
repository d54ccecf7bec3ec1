#include "capture/capture_graph.h"

#include <memory>
#include <utility>
#include <vector>

#include "capture/capture_device_format.h"
#include "capture/capture_graph_media.h"
#include "capture/device_enumeration.h"

namespace DShow {
namespace {

using Microsoft::WRL::ComPtr;

// How long Start waits for a graph whose Run said the change is still
// under way (S_FALSE) to tell how it ended.
constexpr LONG kStartSettleMs = 5000;

bool names_device(const VideoConfig& config, const DeviceMoniker& device) {
    if (config.name.empty() && config.path.empty()) return false;
    return (config.name.empty() || config.name == device.name) &&
           (config.path.empty() || config.path == device.path);
}

}  // namespace

CaptureGraph::CaptureGraph() {
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&graph_))) ||
        FAILED(graph_.As(&control_))) {
        graph_.Reset();
        control_.Reset();
    }
}

CaptureGraph::~CaptureGraph() {
    Stop();
    if (sink_) {
        // The graph may hold the sink beyond us; its handler points here.
        sink_->Shutdown();
    }
    RemoveDevice();
    if (sink_in_graph_) graph_->RemoveFilter(sink_.Get());
}

bool CaptureGraph::IsReady() const { return graph_ && control_; }

bool CaptureGraph::SetVideoConfig(VideoConfig* config) {
    if (!config || !IsReady() || running_) return false;
    RemoveDevice();

    std::vector<DeviceMoniker> devices;
    enumerate_video_devices(&devices);
    const DeviceMoniker* device = nullptr;
    for (const DeviceMoniker& candidate : devices) {
        if (names_device(*config, candidate)) {
            device = &candidate;
            break;
        }
    }
    if (!device) return false;

    ComPtr<IBaseFilter> filter;
    if (FAILED(device->moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&filter))) ||
        FAILED(graph_->AddFilter(filter.Get(), device->name.c_str()))) {
        return false;
    }
    device_ = std::move(filter);
    capture_pin_ = find_capture_pin(device_.Get());
    if (capture_pin_) capture_pin_.As(&stream_config_);

    const bool chosen = capture_pin_ && (config->useDefaultFormat ? ChooseDefaultType()
                                                                  : ChooseRequestedType(*config));
    if (!chosen || !write_delivered_format(*chosen_type_.get(), config)) {
        RemoveDevice();
        return false;
    }
    config_ = *config;
    return true;
}

// The device's current format, else the first its pin offers.
bool CaptureGraph::ChooseDefaultType() {
    AM_MEDIA_TYPE* raw = nullptr;
    if (stream_config_ && SUCCEEDED(stream_config_->GetFormat(&raw)) && raw) {
        const TaskMemMediaType current(raw);
        VideoFormat format;
        if (parse_video_media_type(*current, &format)) return chosen_type_.Assign(*current);
    }
    ComPtr<IEnumMediaTypes> types;
    if (FAILED(capture_pin_->EnumMediaTypes(&types)) || !types) return false;
    for (;;) {
        AM_MEDIA_TYPE* next = nullptr;
        if (types->Next(1, &next, nullptr) != S_OK || !next) return false;
        const TaskMemMediaType offered(next);
        VideoFormat format;
        if (parse_video_media_type(*offered, &format)) return chosen_type_.Assign(*offered);
    }
}

bool CaptureGraph::ChooseRequestedType(const VideoConfig& request) {
    std::vector<StreamCap> caps;
    if (!stream_config_ || !read_stream_caps(stream_config_.Get(), &caps)) return false;
    std::vector<FormatCandidate> candidates;
    candidates.reserve(caps.size());
    for (const StreamCap& entry : caps) {
        candidates.push_back({entry.caps, entry.own.width, entry.own.height, entry.own.interval});
    }
    FormatRequest wanted;
    wanted.format = request.requestedFormat != PixelFormat::Any ? request.requestedFormat
                                                                : request.deliveredFormat;
    wanted.width = request.width;
    wanted.height = request.height < 0 ? -request.height : request.height;
    wanted.interval = request.frameInterval;
    const std::optional<FormatChoice> choice = choose_capture_format(candidates, wanted);
    if (!choice) return false;

    MediaType type = caps[choice->index].type;
    if (!resize_video_media_type(&type, choice->width, choice->height, choice->interval)) {
        return false;
    }
    if (FAILED(stream_config_->SetFormat(type.get()))) return false;
    chosen_type_ = std::move(type);
    return true;
}

bool CaptureGraph::ConnectFilters() {
    if (!IsReady() || !capture_pin_ || running_) return false;
    if (connected_) return true;
    if (!sink_) {
        SinkFilterOptions options;
        options.filter_name = L"Capture sink";
        options.offered_types.push_back(chosen_type_);
        // A camera may change its type while running; the record follows.
        options.accept = [](const AM_MEDIA_TYPE&) { return true; };
        // The callback gets short frames too: its owner counts them, so a
        // user sees frames arrive and be dropped rather than none at all.
        options.drop_short_samples = false;
        options.on_sample = [this](const SinkSample& sample) { OnSample(sample); };
        sink_ = SinkFilter::Create(std::move(options));
        if (!sink_) return false;
    }
    if (!sink_in_graph_) {
        if (FAILED(graph_->AddFilter(sink_.Get(), L"Capture sink"))) return false;
        sink_in_graph_ = true;
    }
    // The chosen type rides along, so the camera connects in exactly the
    // format SetFormat gave it.
    if (FAILED(graph_->ConnectDirect(capture_pin_.Get(), sink_->InputPin(), chosen_type_.get()))) {
        return false;
    }
    // What the camera agreed to is what it will deliver.
    MediaType connection;
    if (SUCCEEDED(sink_->InputPin()->ConnectionMediaType(connection.get()))) {
        write_delivered_format(*connection.get(), &config_);
    }
    connected_ = true;
    return true;
}

StartResult CaptureGraph::Start() {
    if (!IsReady() || !connected_) return StartResult::Failed;
    if (running_) return StartResult::Ok;
    HRESULT hr = control_->Run();
    if (hr == S_FALSE) {
        // Some filters finish their change later; a failure then shows only
        // through the graph's state.
        OAFilterState state = State_Stopped;
        const HRESULT settled = control_->GetState(kStartSettleMs, &state);
        if (FAILED(settled)) hr = settled;
    }
    if (FAILED(hr)) {
        Stop();
        return hr == HRESULT_FROM_WIN32(ERROR_GEN_FAILURE) ? StartResult::DeviceInUse
                                                           : StartResult::Failed;
    }
    running_ = true;
    return StartResult::Ok;
}

void CaptureGraph::Stop() {
    if (!IsReady()) return;
    control_->Stop();
    // Our own stop as well, in case the graph's failed half way: it makes
    // the sink refuse samples and waits for a handler call in progress.
    if (sink_) sink_->Stop();
    running_ = false;
}

void CaptureGraph::RemoveDevice() {
    if (device_) graph_->RemoveFilter(device_.Get());  // disconnects its pins
    // Ours too, should the graph have left that side connected.
    if (sink_) sink_->InputPin()->Disconnect();
    stream_config_.Reset();
    capture_pin_.Reset();
    device_.Reset();
    chosen_type_.Reset();
    connected_ = false;
}

void CaptureGraph::OnSample(const SinkSample& sample) {
    if (sample.media_type_changed) write_delivered_format(*sample.media_type, &config_);
    if (!sample.has_start_time) return;
    if (config_.callback) {
        config_.callback(config_, sample.data, sample.length, sample.start_time, sample.stop_time, 0);
    }
}

}  // namespace DShow
