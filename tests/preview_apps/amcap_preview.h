// A preview window built the way AMCap-style capture apps build it: the
// device moniker bound and added to a graph that an ICaptureGraphBuilder2
// manages; the capture pin's IAMStreamConfig (FindInterface, interleaved
// first, then video) set to the chosen size; a video renderer added by the
// app; RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, camera, NULL,
// renderer), which puts a Smart Tee in front of a camera without a preview
// pin; the renderer's IVideoWindow placed and shown; Run. Windows only.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <string>

#include "common/win/graph_clock.h"
#include "dshow/media_type.h"

namespace preview {

using Microsoft::WRL::ComPtr;

enum class PreviewRenderer {
    Vmr9,           // VMR-9, windowed: takes NV12 and YUY2
    VideoRenderer,  // the default Video Renderer: RGB only (Wine has no YUV decoder to put in front)
};

struct PreviewRequest {
    const wchar_t* camera = nullptr;
    // The format set on the pin: VMR-9 draws NV12 and YUY2, the Video
    // Renderer XRGB (RGB32) and RGB24.
    PixelFormat format = PixelFormat::NV12;
    int width = 0;
    int height = 0;
    PreviewRenderer renderer = PreviewRenderer::Vmr9;
    // The video window's size; the renderer scales the picture to it.
    int window_width = 0;
    int window_height = 0;
};

// Stops its graph when it goes.
struct AmcapPreview {
    AmcapPreview() = default;
    ~AmcapPreview();
    AmcapPreview(const AmcapPreview&) = delete;
    AmcapPreview& operator=(const AmcapPreview&) = delete;

    GraphClockHold clock;  // first, so that it lets go last
    ComPtr<ICaptureGraphBuilder2> builder;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IBaseFilter> camera;
    ComPtr<IAMStreamConfig> stream_config;
    ComPtr<IBaseFilter> renderer;
    ComPtr<IVideoWindow> video_window;
    DShow::VideoFormat format{};  // what was set on the pin
    std::string failed_step;      // the step whose HRESULT start_amcap_preview returned
};

// Builds, shows and runs it: the video window borderless at the top left
// corner of the screen. S_OK, or the HRESULT of `failed_step`.
HRESULT start_amcap_preview(const PreviewRequest& request, AmcapPreview* preview);

// Stops the graph and hides the video window, as the app does before it
// tears the graph down.
HRESULT stop_amcap_preview(AmcapPreview* preview);

}  // namespace preview
