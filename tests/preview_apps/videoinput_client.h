// A capture built the way the videoInput library builds one
// (ofTheo/videoInput, videoInput.cpp: setupDevice -> start), the DirectShow
// capture that older OpenCV (modules/videoio/src/cap_dshow.cpp, a copy of
// it) and openFrameworks use. Step by step: the device by its place in the
// video input category, the capture pin's IAMStreamConfig through
// ICaptureGraphBuilder2::FindInterface, the requested size written into the
// pin's current media type and set (requested subtype first, then its list
// of subtypes, then the closest size its caps walk finds), a Sample Grabber
// told to take RGB24, a Null Renderer, RenderStream(PIN_CATEGORY_PREVIEW)
// (which puts a Smart Tee in front of a camera without a preview pin), no
// reference clock, Run. Windows only.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <qedit.h>
#include <wrl/client.h>

#include <string>

#include "dshow/media_type.h"
#include "tests/preview_apps/frame_callback.h"

namespace preview {

using Microsoft::WRL::ComPtr;

struct VideoInputRequest {
    const wchar_t* camera = nullptr;
    int width = 0;
    int height = 0;
    GUID subtype = MEDIASUBTYPE_RGB24;  // setRequestedMediaSubType; RGB24 unless the app asks otherwise
    // What the grabber is told to take: RGB24 in videoInput; OpenCV's copy
    // leaves a few formats unconverted and then asks for the pin's own.
    GUID grabber_subtype = MEDIASUBTYPE_RGB24;
};

// Stops its graph when it goes, as stopDevice would.
struct VideoInputCapture {
    VideoInputCapture() = default;
    ~VideoInputCapture();
    VideoInputCapture(const VideoInputCapture&) = delete;
    VideoInputCapture& operator=(const VideoInputCapture&) = delete;

    ComPtr<ICaptureGraphBuilder2> builder;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IBaseFilter> camera;
    ComPtr<IAMStreamConfig> stream_config;  // videoInput lets it go after setup; tests keep it
    ComPtr<ISampleGrabber> grabber;
    ComPtr<FrameCallback> callback;
    // What setSizeAndSubtype ended with: the size and subtype set, or the
    // pin's default when nothing could be set.
    int width = 0;
    int height = 0;
    GUID subtype = GUID_NULL;
    bool size_set = false;
    std::string failed_step;  // the step whose HRESULT start_video_input returned
};

// Builds and runs it. S_OK, or the HRESULT of the step in `failed_step`.
HRESULT start_video_input(const VideoInputRequest& request, VideoInputCapture* capture);

// videoInput's stopDevice: Stop, then the callback goes.
HRESULT stop_video_input(VideoInputCapture* capture);

// Bytes one frame of the grabber's subtype holds, as the app sizes its
// buffer: 3 a pixel for RGB24, 2 for YUY2.
std::size_t grabber_frame_bytes(const GUID& subtype, int width, int height);

}  // namespace preview
