// CaptureDevice's operations over its CaptureGraph. Each failure returns the
// HRESULT of the call that failed and leaves a trace naming that call.
#include "capture/capture_graph.h"

#include <memory>
#include <utility>
#include <vector>

#include "capture/capture_device_format.h"
#include "capture/capture_graph_media.h"
#include "capture/device_enumeration.h"
#include "common/win/trace.h"

namespace DShow {
namespace {

using Microsoft::WRL::ComPtr;

// How long Start waits for a graph whose Run said the change is still
// under way (S_FALSE) to tell how it ended.
constexpr LONG kStartSettleMs = 5000;

bool names_device(const VideoConfig& config, const DeviceMoniker& device) {
    if (config.name.empty() && config.path.empty()) return false;
    return (config.name.empty() || config.name == device.name) && (config.path.empty() || config.path == device.path);
}

void stop_graph(CaptureGraph& g) {
    if (FAILED(g.created)) return;
    const HRESULT hr = g.control->Stop();
    if (FAILED(hr)) trace_failure("IMediaControl::Stop of the capture graph", hr);
    // Our own stop as well, in case the graph's failed half way: it makes
    // the sink refuse samples and waits for a handler call in progress.
    if (g.sink) g.sink->Stop();
    g.running = false;
}

void remove_device(CaptureGraph& g) {
    if (g.device) g.graph->RemoveFilter(g.device.Get());  // disconnects its pins
    // Ours too, should the graph have left that side connected.
    if (g.sink) g.sink->InputPin()->Disconnect();
    g.stream_config.Reset();
    g.capture_pin.Reset();
    g.device.Reset();
    g.chosen_type.Reset();
    g.connected = false;
}

// The device's current format, else the first its pin offers.
HRESULT choose_default_type(CaptureGraph& g) {
    AM_MEDIA_TYPE* raw = nullptr;
    if (g.stream_config && SUCCEEDED(g.stream_config->GetFormat(&raw)) && raw) {
        const TaskMemMediaType current(raw);
        VideoFormat format;
        if (parse_video_media_type(*current, &format)) {
            return g.chosen_type.Assign(*current) ? S_OK : traced("copying the camera's media type", E_OUTOFMEMORY);
        }
    }
    ComPtr<IEnumMediaTypes> types;
    const HRESULT hr = g.capture_pin->EnumMediaTypes(&types);
    if (FAILED(hr) || !types) return traced("IPin::EnumMediaTypes of the camera", FAILED(hr) ? hr : E_POINTER);
    for (;;) {
        AM_MEDIA_TYPE* next = nullptr;
        if (types->Next(1, &next, nullptr) != S_OK || !next) return VFW_E_NO_ACCEPTABLE_TYPES;
        const TaskMemMediaType offered(next);
        VideoFormat format;
        if (parse_video_media_type(*offered, &format)) {
            return g.chosen_type.Assign(*offered) ? S_OK : traced("copying the camera's media type", E_OUTOFMEMORY);
        }
    }
}

HRESULT choose_requested_type(CaptureGraph& g, const VideoConfig& request) {
    if (!g.stream_config) return VFW_E_NO_INTERFACE;  // no IAMStreamConfig: nothing to choose from
    std::vector<StreamCap> caps;
    HRESULT hr = read_stream_caps(g.stream_config.Get(), &caps);
    if (FAILED(hr)) return hr;
    std::vector<FormatCandidate> candidates;
    candidates.reserve(caps.size());
    for (const StreamCap& entry : caps) {
        candidates.push_back({entry.caps, entry.own.width, entry.own.height, entry.own.interval});
    }
    FormatRequest wanted;
    wanted.format = request.requestedFormat != PixelFormat::Any ? request.requestedFormat : request.deliveredFormat;
    wanted.width = request.width;
    wanted.height = request.height < 0 ? -request.height : request.height;
    wanted.interval = request.frameInterval;
    const std::optional<FormatChoice> choice = choose_capture_format(candidates, wanted);
    if (!choice) return VFW_E_NO_ACCEPTABLE_TYPES;  // the pin offers no video type at all

    MediaType type = caps[choice->index].type;
    if (!resize_video_media_type(&type, choice->width, choice->height, choice->interval)) {
        return VFW_E_INVALIDMEDIATYPE;
    }
    hr = g.stream_config->SetFormat(type.get());
    if (FAILED(hr)) return traced("IAMStreamConfig::SetFormat of the camera", hr);
    g.chosen_type = std::move(type);
    return S_OK;
}

// Whether one of the graph's events means the camera is gone for this run.
// The graph holds the camera and our sink only, so an abort is the camera's.
bool tells_device_lost(long code, LONG_PTR param2) {
    switch (code) {
    case EC_DEVICE_LOST: return param2 == 0;  // 1 is the device coming back
    case EC_ERRORABORT:
    case EC_ERRORABORTEX: return true;
    default: return false;
    }
}

// Empties the graph's event queue without waiting; the device's thread.
void take_events(CaptureGraph& g) {
    long code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    while (g.events->GetEvent(&code, &param1, &param2, 0) == S_OK) {
        if (tells_device_lost(code, param2)) g.device_lost = true;
        g.events->FreeEventParams(code, param1, param2);
    }
}

void on_sample(CaptureGraph& g, const SinkSample& sample) {  // streaming thread
    if (sample.media_type_changed) write_delivered_format(*sample.media_type, &g.config);
    if (!sample.has_start_time) return;
    if (g.config.callback) {
        g.config.callback(g.config, sample.data, sample.length, sample.start_time, sample.stop_time, 0);
    }
}

}  // namespace

CaptureGraph::CaptureGraph() {
    created = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
    if (FAILED(created)) {
        trace_failure("CoCreateInstance CLSID_FilterGraph", created);
    } else if (FAILED(created = graph.As(&control))) {
        trace_failure("QueryInterface IMediaControl of the filter graph", created);
    } else if (FAILED(created = graph->QueryInterface(IID_IMediaEventEx,  // mingw-w64 gives it no __uuidof
                                                      reinterpret_cast<void**>(events.GetAddressOf())))) {
        trace_failure("QueryInterface IMediaEventEx of the filter graph", created);
    }
    if (FAILED(created)) {
        graph.Reset();
        control.Reset();
        events.Reset();
    }
}

CaptureGraph::~CaptureGraph() {
    stop_graph(*this);
    if (sink) {
        // The graph may hold the sink beyond us; its handler points here.
        sink->Shutdown();
    }
    if (FAILED(created)) return;
    remove_device(*this);
    if (sink_in_graph) graph->RemoveFilter(sink.Get());
}

CaptureDevice::CaptureDevice(bool createGraph) {
    if (createGraph) graph_ = std::make_unique<CaptureGraph>();
}

CaptureDevice::~CaptureDevice() = default;

bool CaptureDevice::IsReady() const {
    return graph_ && SUCCEEDED(graph_->created);
}

HRESULT CaptureDevice::SetVideoConfig(VideoConfig* config) {
    if (!config) return E_POINTER;
    // A device made without a graph builds it on first use.
    if (!graph_) graph_ = std::make_unique<CaptureGraph>();
    CaptureGraph& g = *graph_;
    if (FAILED(g.created)) return g.created;
    if (g.running) return VFW_E_WRONG_STATE;
    remove_device(g);

    std::vector<DeviceMoniker> devices;
    // A failed enumeration has been traced; what it found still counts.
    enumerate_video_devices(&devices);
    const DeviceMoniker* device = nullptr;
    for (const DeviceMoniker& candidate : devices) {
        if (names_device(*config, candidate)) {
            device = &candidate;
            break;
        }
    }
    if (!device) return VFW_E_NOT_FOUND;

    ComPtr<IBaseFilter> filter;
    HRESULT hr = device->moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&filter));
    if (FAILED(hr)) return traced("IMoniker::BindToObject of the camera", hr);
    hr = g.graph->AddFilter(filter.Get(), device->name.c_str());
    if (FAILED(hr)) return traced("IGraphBuilder::AddFilter of the camera", hr);
    g.device = std::move(filter);
    g.capture_pin = find_capture_pin(g.device.Get());
    if (!g.capture_pin) {
        remove_device(g);
        return VFW_E_NOT_FOUND;  // no output pin to capture from
    }
    g.capture_pin.As(&g.stream_config);

    hr = config->useDefaultFormat ? choose_default_type(g) : choose_requested_type(g, *config);
    if (SUCCEEDED(hr) && !write_delivered_format(*g.chosen_type.get(), config)) hr = VFW_E_INVALIDMEDIATYPE;
    if (FAILED(hr)) {
        remove_device(g);
        return hr;
    }
    g.config = *config;
    return S_OK;
}

HRESULT CaptureDevice::ConnectFilters() {
    if (!IsReady() || !graph_->capture_pin) return VFW_E_NOT_CONNECTED;
    CaptureGraph& g = *graph_;
    if (g.running) return VFW_E_WRONG_STATE;
    if (g.connected) return S_OK;
    if (!g.sink) {
        SinkFilterOptions options;
        options.filter_name = L"Capture sink";
        options.offered_types.push_back(g.chosen_type);
        // A camera may change its type while running; the record follows.
        options.accept = [](const AM_MEDIA_TYPE&) { return true; };
        // The callback gets short frames too: its owner counts them, so a
        // user sees frames arrive and be dropped rather than none at all.
        options.drop_short_samples = false;
        options.on_sample = [&g](const SinkSample& sample) { on_sample(g, sample); };
        g.sink = SinkFilter::Create(std::move(options));
        if (!g.sink) return traced("creating the capture sink", E_OUTOFMEMORY);
    }
    HRESULT hr = S_OK;
    if (!g.sink_in_graph) {
        hr = g.graph->AddFilter(g.sink.Get(), L"Capture sink");
        if (FAILED(hr)) return traced("IGraphBuilder::AddFilter of the capture sink", hr);
        g.sink_in_graph = true;
    }
    // The chosen type rides along, so the camera connects in exactly the
    // format SetFormat gave it.
    hr = g.graph->ConnectDirect(g.capture_pin.Get(), g.sink->InputPin(), g.chosen_type.get());
    if (FAILED(hr)) return traced("IGraphBuilder::ConnectDirect camera to capture sink", hr);
    // What the camera agreed to is what it will deliver.
    MediaType connection;
    if (SUCCEEDED(g.sink->InputPin()->ConnectionMediaType(connection.get()))) {
        write_delivered_format(*connection.get(), &g.config);
    }
    g.connected = true;
    return S_OK;
}

HRESULT CaptureDevice::Start() {
    if (!IsReady() || !graph_->connected) return VFW_E_NOT_CONNECTED;
    CaptureGraph& g = *graph_;
    if (g.running) return S_OK;
    // What the last run left in the queue belongs to it: a loss then does
    // not end this one.
    take_events(g);
    g.device_lost = false;
    HRESULT hr = g.control->Run();
    if (FAILED(hr)) {
        trace_failure("IMediaControl::Run of the capture graph", hr);
    } else if (hr == S_FALSE) {
        // Some filters finish their change later; a failure then shows only
        // through the graph's state.
        OAFilterState state = State_Stopped;
        const HRESULT settled = g.control->GetState(kStartSettleMs, &state);
        if (FAILED(settled)) {
            trace_failure("IMediaControl::GetState of the starting capture graph", settled);
            hr = settled;
        }
    }
    if (FAILED(hr)) {
        stop_graph(g);
        return hr;
    }
    g.running = true;
    return S_OK;
}

void CaptureDevice::Stop() {
    if (graph_) stop_graph(*graph_);
}

bool CaptureDevice::DeviceLost() {
    if (!IsReady()) return false;
    take_events(*graph_);
    return graph_->device_lost;
}

}  // namespace DShow
