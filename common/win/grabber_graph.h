// The graph players and preview windows build behind a camera: camera ->
// Sample Grabber -> Null Renderer, connected directly, with the graph's own
// reference clock kept, so the renderer presents each sample at its stream
// time. The measuring tool and the tests build it the same way. Windows only.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <qedit.h>
#include <wrl/client.h>

#include "common/win/graph_clock.h"

struct GrabberGraph {
    GraphClockHold clock;  // first, so that it lets go last
    Microsoft::WRL::ComPtr<IGraphBuilder> graph;
    Microsoft::WRL::ComPtr<ISampleGrabber> grabber;  // its callback is the caller's to clear after Stop
    Microsoft::WRL::ComPtr<IMediaControl> control;
};

// Builds it around `camera` (a filter with one output pin), the grabber
// calling `callback`'s SampleCB with every sample. `type` is the media type
// to connect the camera's pin with; null lets the pin propose its own. The
// HRESULT of the first call that failed, else S_OK; `out` is complete only
// on S_OK.
HRESULT build_grabber_graph(IBaseFilter* camera, ISampleGrabberCB* callback, const AM_MEDIA_TYPE* type,
                            GrabberGraph* out);

// The filter's first pin of that direction; null when it has none.
Microsoft::WRL::ComPtr<IPin> first_pin(IBaseFilter* filter, PIN_DIRECTION wanted);
