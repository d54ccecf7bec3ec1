// The graph behind one CaptureDevice: a filter graph holding the camera's
// filter with its capture pin connected straight to our sink (no Smart Tee,
// so the camera delivers into the sink's samples as it negotiated them).
// Windows only.
#pragma once

#include <dshow.h>
#include <wrl/client.h>

#include "capture/capture_kit.h"
#include "dshow/media_type.h"
#include "capture/sink_filter.h"

namespace DShow {

// Created and driven by one thread, in the order of CaptureDevice's
// operations; only the sink's handler runs on the streaming thread.
class CaptureGraph {
public:
    CaptureGraph();
    ~CaptureGraph();
    CaptureGraph(const CaptureGraph&) = delete;
    CaptureGraph& operator=(const CaptureGraph&) = delete;

    bool IsReady() const;
    bool SetVideoConfig(VideoConfig* config);
    bool ConnectFilters();
    StartResult Start();
    void Stop();

private:
    bool ChooseDefaultType();
    bool ChooseRequestedType(const VideoConfig& request);
    void RemoveDevice();
    void OnSample(const SinkSample& sample);  // streaming thread

    Microsoft::WRL::ComPtr<IGraphBuilder> graph_;
    Microsoft::WRL::ComPtr<IMediaControl> control_;
    Microsoft::WRL::ComPtr<SinkFilter> sink_;
    bool sink_in_graph_ = false;

    Microsoft::WRL::ComPtr<IBaseFilter> device_;
    Microsoft::WRL::ComPtr<IPin> capture_pin_;
    Microsoft::WRL::ComPtr<IAMStreamConfig> stream_config_;
    MediaType chosen_type_;
    bool connected_ = false;
    bool running_ = false;

    // The kit's own record. The main thread writes it only while nothing
    // streams; while streaming only OnSample touches it, and Stop waits for
    // OnSample to return.
    VideoConfig config_;
};

}  // namespace DShow
