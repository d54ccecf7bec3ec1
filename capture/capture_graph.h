// What one CaptureDevice holds: a filter graph with the camera's filter,
// whose capture pin is connected straight to our sink (no Smart Tee, so the
// camera delivers into the sink's samples as it negotiated them). The
// device's operations (capture_graph.cpp) work on it. Windows only.
#pragma once

#include <dshow.h>
#include <wrl/client.h>

#include "capture/capture_kit.h"
#include "capture/sink_filter.h"
#include "dshow/media_type.h"

namespace DShow {

// Created and driven by the device's thread; only the sink's handler runs
// on the streaming thread.
struct CaptureGraph {
    CaptureGraph();   // `created` tells whether the graph could be had
    ~CaptureGraph();  // stops capture, shuts the sink down, removes the filters
    CaptureGraph(const CaptureGraph&) = delete;
    CaptureGraph& operator=(const CaptureGraph&) = delete;

    HRESULT created = E_FAIL;
    Microsoft::WRL::ComPtr<IGraphBuilder> graph;
    Microsoft::WRL::ComPtr<IMediaControl> control;
    Microsoft::WRL::ComPtr<IMediaEventEx> events;  // the graph's queue of filter events
    Microsoft::WRL::ComPtr<SinkFilter> sink;
    bool sink_in_graph = false;

    Microsoft::WRL::ComPtr<IBaseFilter> device;
    Microsoft::WRL::ComPtr<IPin> capture_pin;
    Microsoft::WRL::ComPtr<IAMStreamConfig> stream_config;
    MediaType chosen_type;
    bool connected = false;
    bool running = false;
    bool device_lost = false;  // an event since Start told that the camera went away

    // The kit's own record. The device's thread writes it only while
    // nothing streams; while streaming only the sink's handler touches it,
    // and Stop waits for the handler to return.
    VideoConfig config;
};

}  // namespace DShow
