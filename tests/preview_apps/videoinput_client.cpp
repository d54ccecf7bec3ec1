#include "tests/preview_apps/videoinput_client.h"

#include <cstdlib>
#include <utility>

#include "common/win/com_util.h"
#include "common/win/sample_grabber.h"
#include "tests/preview_apps/app_camera.h"

namespace preview {
namespace {

using DShow::fourcc_subtype;
using DShow::make_fourcc;
using DShow::TaskMemMediaType;

// videoInput's mediaSubtypes, in its order: after the requested subtype,
// it tries the requested size in each of these.
const GUID kVideoInputSubtypes[] = {
    MEDIASUBTYPE_RGB24,
    MEDIASUBTYPE_RGB32,
    MEDIASUBTYPE_RGB555,
    MEDIASUBTYPE_RGB565,
    fourcc_subtype(make_fourcc('Y', 'U', 'Y', '2')),
    fourcc_subtype(make_fourcc('Y', 'V', 'Y', 'U')),
    fourcc_subtype(make_fourcc('Y', 'U', 'Y', 'V')),
    fourcc_subtype(make_fourcc('I', 'Y', 'U', 'V')),
    fourcc_subtype(make_fourcc('U', 'Y', 'V', 'Y')),
    fourcc_subtype(make_fourcc('Y', 'V', '1', '2')),
    fourcc_subtype(make_fourcc('Y', 'V', 'U', '9')),
    fourcc_subtype(make_fourcc('Y', '4', '1', '1')),
    fourcc_subtype(make_fourcc('Y', '4', '1', 'P')),
    fourcc_subtype(make_fourcc('Y', '2', '1', '1')),
    fourcc_subtype(make_fourcc('A', 'Y', 'U', 'V')),
    fourcc_subtype(make_fourcc('Y', '8', '0', '0')),
    fourcc_subtype(make_fourcc('Y', '8', ' ', ' ')),
    fourcc_subtype(make_fourcc('G', 'R', 'E', 'Y')),
    fourcc_subtype(make_fourcc('M', 'J', 'P', 'G')),
    fourcc_subtype(make_fourcc('H', '2', '6', '4')),
};

BITMAPINFOHEADER* header_of(AM_MEDIA_TYPE* type) {
    if (type == nullptr || type->pbFormat == nullptr || type->cbFormat < sizeof(VIDEOINFOHEADER)) return nullptr;
    return &reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->bmiHeader;
}

// setSizeAndSubtype: the size and subtype go into the type the pin gave at
// the start (the rest of its header, bit count and compression included,
// stays as the pin's default had it), with lSampleSize at three bytes a
// pixel whatever the subtype; on refusal the pin's current type is set back.
bool set_size_and_subtype(IAMStreamConfig* config, AM_MEDIA_TYPE* type, int width, int height, const GUID& subtype) {
    AM_MEDIA_TYPE* previous_raw = nullptr;
    if (config->GetFormat(&previous_raw) != S_OK) return false;
    const TaskMemMediaType previous(previous_raw);
    BITMAPINFOHEADER* header = header_of(type);
    if (header == nullptr) return false;
    header->biWidth = width;
    header->biHeight = height;
    type->formattype = FORMAT_VideoInfo;
    type->majortype = MEDIATYPE_Video;
    type->subtype = subtype;
    type->lSampleSize = static_cast<ULONG>(width * height * 3);
    if (config->SetFormat(type) == S_OK) return true;
    config->SetFormat(previous.get());
    return false;
}

// findClosestSizeAndSubtype's walk of one dimension, `min` to `max` in `step`s: the value
// closest to `wanted`, the first of equals, and whether it is exact.
int closest_step(int min, int max, int step, int wanted, bool* exact) {
    int best = 999999;
    for (int v = min; v <= max; v += step) {
        if (v == wanted) {
            *exact = true;
            best = v;
        } else if (std::abs(wanted - v) < std::abs(wanted - best)) {
            best = v;
        }
    }
    return best;
}

// findClosestSizeAndSubtype: entries whose granularity is below 1 are
// skipped; within an entry every size from the minimum to the maximum in
// granularity steps counts; an exact size ends the walk, else the entry
// with the least summed distance wins.
bool find_closest_size(IAMStreamConfig* config, int width, int height, int* width_out, int* height_out,
                       GUID* subtype_out) {
    int count = 0;
    int size = 0;
    if (FAILED(config->GetNumberOfCapabilities(&count, &size)) || size != sizeof(VIDEO_STREAM_CONFIG_CAPS))
        return false;
    int near_w = 9999999;
    int near_h = 9999999;
    bool found = false;
    for (int i = 0; i < count; ++i) {
        VIDEO_STREAM_CONFIG_CAPS caps{};
        AM_MEDIA_TYPE* raw = nullptr;
        if (FAILED(config->GetStreamCaps(i, &raw, reinterpret_cast<BYTE*>(&caps)))) continue;
        const TaskMemMediaType type(raw);
        const int step_x = caps.OutputGranularityX;
        const int step_y = caps.OutputGranularityY;
        if (step_x < 1 || step_y < 1) continue;
        bool exact_x = false;
        bool exact_y = false;
        const int best_w = closest_step(caps.MinOutputSize.cx, caps.MaxOutputSize.cx, step_x, width, &exact_x);
        const int best_h = closest_step(caps.MinOutputSize.cy, caps.MaxOutputSize.cy, step_y, height, &exact_y);
        if (exact_x && exact_y) {
            *width_out = width;
            *height_out = height;
            *subtype_out = type->subtype;
            return true;
        }
        if (std::abs(width - best_w) + std::abs(height - best_h) <
            std::abs(width - near_w) + std::abs(height - near_h)) {
            near_w = best_w;
            near_h = best_h;
            *width_out = near_w;
            *height_out = near_h;
            *subtype_out = type->subtype;
            found = true;
        }
    }
    return found;
}

HRESULT fail(VideoInputCapture* capture, const char* step, HRESULT hr) {
    capture->failed_step = step;
    return hr;
}

}  // namespace

std::size_t grabber_frame_bytes(const GUID& subtype, int width, int height) {
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (IsEqualGUID(subtype, MEDIASUBTYPE_RGB32)) return pixels * 4;
    if (IsEqualGUID(subtype, fourcc_subtype(make_fourcc('Y', 'U', 'Y', '2')))) return pixels * 2;
    return pixels * 3;
}

HRESULT start_video_input(const VideoInputRequest& request, VideoInputCapture* capture) {
    VideoInputCapture& c = *capture;
    // getDevice: the moniker of the category's device, bound to its filter,
    // added under its own name.
    const char* step = nullptr;
    HRESULT hr = make_capture_builder_graph(request.camera, request.camera,
                                            {&c.builder, &c.graph, &c.control, &c.camera}, &step);
    if (FAILED(hr)) return fail(capture, step, hr);

    // A webcam has no preview pin; videoInput then configures the capture pin.
    GUID mode = PIN_CATEGORY_CAPTURE;
    ComPtr<IAMStreamConfig> preview_config;
    if (SUCCEEDED(c.builder->FindInterface(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, c.camera.Get(), IID_IAMStreamConfig,
                                           reinterpret_cast<void**>(preview_config.GetAddressOf()))))
        mode = PIN_CATEGORY_PREVIEW;
    hr = c.builder->FindInterface(&mode, &MEDIATYPE_Video, c.camera.Get(), IID_IAMStreamConfig,
                                  reinterpret_cast<void**>(c.stream_config.GetAddressOf()));
    if (FAILED(hr)) return fail(capture, "FindInterface(IAMStreamConfig)", hr);

    AM_MEDIA_TYPE* current_raw = nullptr;
    hr = c.stream_config->GetFormat(&current_raw);
    if (FAILED(hr)) return fail(capture, "GetFormat", hr);
    const TaskMemMediaType current(current_raw);
    const BITMAPINFOHEADER* header = header_of(current.get());
    if (header == nullptr) return fail(capture, "GetFormat's VIDEOINFOHEADER", E_UNEXPECTED);
    c.width = header->biWidth;
    c.height = header->biHeight;
    c.subtype = current->subtype;

    // The requested subtype, then every subtype of its list at the requested
    // size, then the closest size the caps walk finds.
    if (set_size_and_subtype(c.stream_config.Get(), current.get(), request.width, request.height, request.subtype)) {
        c.size_set = true;
        c.subtype = request.subtype;
    }
    for (const GUID& subtype : kVideoInputSubtypes) {
        if (c.size_set) break;
        if (set_size_and_subtype(c.stream_config.Get(), current.get(), request.width, request.height, subtype)) {
            c.size_set = true;
            c.subtype = subtype;
        }
    }
    if (c.size_set) {
        c.width = request.width;
        c.height = request.height;
    } else {
        int width = -1;
        int height = -1;
        GUID subtype = GUID_NULL;
        if (find_closest_size(c.stream_config.Get(), request.width, request.height, &width, &height, &subtype) &&
            set_size_and_subtype(c.stream_config.Get(), current.get(), width, height, subtype)) {
            c.size_set = true;
            c.width = width;
            c.height = height;
            c.subtype = subtype;
        }
    }

    ComPtr<IBaseFilter> grabber_filter;
    hr = CoCreateInstance(kClsidSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&grabber_filter));
    if (FAILED(hr)) return fail(capture, "CoCreateInstance(SampleGrabber)", hr);
    hr = c.graph->AddFilter(grabber_filter.Get(), L"Sample Grabber");
    if (FAILED(hr)) return fail(capture, "AddFilter(Sample Grabber)", hr);
    hr = grabber_filter->QueryInterface(kIidSampleGrabber, reinterpret_cast<void**>(c.grabber.GetAddressOf()));
    if (FAILED(hr)) return fail(capture, "ISampleGrabber", hr);
    c.grabber->SetOneShot(FALSE);
    c.grabber->SetBufferSamples(FALSE);
    c.callback =
        DShow::adopt_reference(new FrameCallback(grabber_frame_bytes(request.grabber_subtype, c.width, c.height)));
    hr = c.grabber->SetCallback(c.callback.Get(), 0);  // 0: SampleCB
    if (FAILED(hr)) return fail(capture, "SetCallback", hr);
    // Only major type, subtype and format type: the grabber takes any size.
    AM_MEDIA_TYPE wanted{};
    wanted.majortype = MEDIATYPE_Video;
    wanted.subtype = request.grabber_subtype;
    wanted.formattype = FORMAT_VideoInfo;
    hr = c.grabber->SetMediaType(&wanted);
    if (FAILED(hr)) return fail(capture, "SetMediaType", hr);

    ComPtr<IBaseFilter> renderer;
    hr = CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&renderer));
    if (FAILED(hr)) return fail(capture, "CoCreateInstance(NullRenderer)", hr);
    hr = c.graph->AddFilter(renderer.Get(), L"NullRenderer");
    if (FAILED(hr)) return fail(capture, "AddFilter(NullRenderer)", hr);
    hr = c.builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, c.camera.Get(), grabber_filter.Get(),
                                 renderer.Get());
    if (FAILED(hr)) return fail(capture, "RenderStream", hr);

    // "run as fast as possible": no reference clock.
    ComPtr<IMediaFilter> media_filter;
    if (SUCCEEDED(c.graph.As(&media_filter))) media_filter->SetSyncSource(nullptr);
    hr = c.control->Run();
    if (FAILED(hr)) return fail(capture, "Run", hr);
    return S_OK;
}

VideoInputCapture::~VideoInputCapture() {
    stop_video_input(this);
}

HRESULT stop_video_input(VideoInputCapture* capture) {
    HRESULT hr = S_OK;
    if (capture->control) hr = capture->control->Stop();
    if (capture->grabber) capture->grabber->SetCallback(nullptr, 0);
    return hr;
}

}  // namespace preview
