/*
 * Finds a filter's pin by direction and builds a capture graph that runs camera, sample grabber
 * and null renderer in a row. Each setup step runs only while hr is still a success, so the first
 * failure is what the caller gets. The order matters: the filters join the graph before their pins
 * are connected, and the camera's side is connected before the renderer's.
 */
#include "common/win/grabber_graph.h"

#include <utility>

#include "common/win/sample_grabber.h"

using Microsoft::WRL::ComPtr;

ComPtr<IPin> first_pin(IBaseFilter* filter, PIN_DIRECTION wanted) {
    ComPtr<IEnumPins> pins;
    if (filter == nullptr || FAILED(filter->EnumPins(&pins))) return nullptr;
    ComPtr<IPin> pin;
    // ReleaseAndGetAddressOf drops the pin of the previous round before Next writes the new one.
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted) return pin;
    }
    return nullptr;
}

namespace {

// ConnectDirect of two pins, E_POINTER when either is missing.
HRESULT connect(IGraphBuilder* graph, IPin* out, IPin* in, const AM_MEDIA_TYPE* type) {
    if (out == nullptr || in == nullptr) return E_POINTER;
    return graph->ConnectDirect(out, in, type);
}

}  // namespace

HRESULT build_grabber_graph(IBaseFilter* camera, ISampleGrabberCB* callback, const AM_MEDIA_TYPE* type,
                            GrabberGraph* out) {
    if (camera == nullptr || out == nullptr) return E_POINTER;
    // Filled locally and moved to `out` at the end, so a failed build leaves the caller's struct
    // untouched.
    GrabberGraph built;
    ComPtr<IBaseFilter> grabber;
    ComPtr<IBaseFilter> renderer;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&built.graph));
    if (SUCCEEDED(hr)) {
        hr = CoCreateInstance(kClsidSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(grabber.GetAddressOf()));
    }
    if (SUCCEEDED(hr)) {
        hr = CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(renderer.GetAddressOf()));
    }
    if (SUCCEEDED(hr)) {
        hr = grabber->QueryInterface(kIidSampleGrabber, reinterpret_cast<void**>(built.grabber.GetAddressOf()));
    }
    // 0 selects SampleCB, which gets the media sample itself; 1 would select BufferCB and a copied
    // buffer.
    if (SUCCEEDED(hr)) hr = built.grabber->SetCallback(callback, 0);
    if (SUCCEEDED(hr)) hr = built.graph->AddFilter(camera, L"camera");
    if (SUCCEEDED(hr)) hr = built.graph->AddFilter(grabber.Get(), L"grabber");
    if (SUCCEEDED(hr)) hr = built.graph->AddFilter(renderer.Get(), L"renderer");
    if (SUCCEEDED(hr)) {
        hr = connect(built.graph.Get(), first_pin(camera, PINDIR_OUTPUT).Get(),
                     first_pin(grabber.Get(), PINDIR_INPUT).Get(), type);
    }
    if (SUCCEEDED(hr)) {
        // With a null type the two pins settle the format between them; `type` applies to the
        // camera's connection only.
        hr = connect(built.graph.Get(), first_pin(grabber.Get(), PINDIR_OUTPUT).Get(),
                     first_pin(renderer.Get(), PINDIR_INPUT).Get(), nullptr);
    }
    if (SUCCEEDED(hr)) hr = built.graph.As(&built.control);
    if (SUCCEEDED(hr)) hr = built.clock.hold(built.graph.Get());
    if (FAILED(hr)) {
        // The grabber must not call back into a callback the caller will
        // not expect to be called any more.
        if (built.grabber) built.grabber->SetCallback(nullptr, 0);
        return hr;
    }
    *out = std::move(built);
    return S_OK;
}
