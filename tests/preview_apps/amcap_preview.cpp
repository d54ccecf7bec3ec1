#include "tests/preview_apps/amcap_preview.h"

#include "tests/preview_apps/app_camera.h"

namespace preview {
namespace {

HRESULT fail(AmcapPreview* preview, const char* step, HRESULT hr) {
    preview->failed_step = step;
    return hr;
}

// The format the app's dialog would end with: the first caps entry of the
// wanted subtype whose size range holds the wanted size, with that size
// written into its media type (width and height, image size).
HRESULT choose_format(IAMStreamConfig* config, PixelFormat wanted, int width, int height, DShow::MediaType* chosen) {
    int count = 0;
    int size = 0;
    HRESULT hr = config->GetNumberOfCapabilities(&count, &size);
    if (FAILED(hr)) return hr;
    if (size != sizeof(VIDEO_STREAM_CONFIG_CAPS)) return E_UNEXPECTED;
    for (int i = 0; i < count; ++i) {
        VIDEO_STREAM_CONFIG_CAPS caps{};
        AM_MEDIA_TYPE* raw = nullptr;
        if (config->GetStreamCaps(i, &raw, reinterpret_cast<BYTE*>(&caps)) != S_OK) continue;
        const DShow::TaskMemMediaType type(raw);
        DShow::VideoFormat format;
        if (!DShow::parse_video_media_type(*type, &format) || format.format != wanted) continue;
        if (width < caps.MinOutputSize.cx || width > caps.MaxOutputSize.cx || height < caps.MinOutputSize.cy ||
            height > caps.MaxOutputSize.cy)
            continue;
        DShow::MediaType built;
        if (!DShow::build_video_media_type(wanted, width, height, format.interval, &built)) continue;
        *chosen = built;
        return S_OK;
    }
    return VFW_E_NO_ACCEPTABLE_TYPES;
}

}  // namespace

AmcapPreview::~AmcapPreview() {
    stop_amcap_preview(this);
}

HRESULT start_amcap_preview(const PreviewRequest& request, AmcapPreview* preview) {
    AmcapPreview& p = *preview;
    const char* step = nullptr;
    HRESULT hr = make_capture_builder_graph(request.camera, L"Video Capture",
                                            {&p.builder, &p.graph, &p.control, &p.camera}, &step);
    if (FAILED(hr)) return fail(preview, step, hr);

    // Interleaved first: a DV camera's one pin carries audio and video.
    hr = p.builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, p.camera.Get(), IID_IAMStreamConfig,
                                  reinterpret_cast<void**>(p.stream_config.GetAddressOf()));
    if (FAILED(hr)) {
        hr = p.builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, p.camera.Get(), IID_IAMStreamConfig,
                                      reinterpret_cast<void**>(p.stream_config.GetAddressOf()));
    }
    if (FAILED(hr)) return fail(preview, "FindInterface(IAMStreamConfig)", hr);
    DShow::MediaType chosen;
    hr = choose_format(p.stream_config.Get(), request.format, request.width, request.height, &chosen);
    if (FAILED(hr)) return fail(preview, "a caps entry of the format at the size", hr);
    hr = p.stream_config->SetFormat(chosen.get());
    if (FAILED(hr)) return fail(preview, "SetFormat", hr);
    DShow::parse_video_media_type(*chosen.get(), &p.format);

    const CLSID& renderer_clsid =
        request.renderer == PreviewRenderer::Vmr9 ? CLSID_VideoMixingRenderer9 : CLSID_VideoRenderer;
    hr = CoCreateInstance(renderer_clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&p.renderer));
    if (FAILED(hr)) return fail(preview, "CoCreateInstance(renderer)", hr);
    hr = p.graph->AddFilter(p.renderer.Get(), L"Video Renderer");
    if (FAILED(hr)) return fail(preview, "AddFilter(renderer)", hr);
    hr = p.builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, p.camera.Get(), nullptr, p.renderer.Get());
    if (FAILED(hr)) return fail(preview, "RenderStream", hr);

    // The app would make the video window a child of its own. Under Wine 8
    // on Xvfb a child window drawn through OpenGL (the VMR-9's) shows
    // nothing, so the window stays top level, borderless at the top left
    // corner.
    // mingw-w64 declares IVideoWindow without its __uuidof.
    hr = p.graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(p.video_window.GetAddressOf()));
    if (FAILED(hr)) return fail(preview, "IVideoWindow", hr);
    hr = p.video_window->put_WindowStyle(WS_POPUP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS);
    if (FAILED(hr)) return fail(preview, "put_WindowStyle", hr);
    hr = p.video_window->SetWindowPosition(0, 0, request.window_width, request.window_height);
    if (FAILED(hr)) return fail(preview, "SetWindowPosition", hr);
    hr = p.video_window->put_Visible(OATRUE);
    if (FAILED(hr)) return fail(preview, "put_Visible", hr);

    hr = p.clock.hold(p.graph.Get());
    if (FAILED(hr)) return fail(preview, "hold the graph's clock", hr);
    hr = p.control->Run();
    if (FAILED(hr)) return fail(preview, "Run", hr);
    return S_OK;
}

HRESULT stop_amcap_preview(AmcapPreview* preview) {
    HRESULT hr = S_OK;
    if (preview->control) hr = preview->control->Stop();
    if (preview->video_window) preview->video_window->put_Visible(OAFALSE);
    return hr;
}

}  // namespace preview
