// What the browser-style and the call-engine-style clients do alike: a graph
// of a new camera object and the app's sink, the caps entry they open (its
// type with the app's rate written in, SetFormat, then ConnectDirect with no
// type, so the pin must connect with the type it was set to), and the
// teardown both apps do (stop, take both filters out). Each step that can
// hang runs under a deadline. Windows only; COM must be initialised.
#pragma once

#include <dshow.h>
#include <wrl/client.h>

#include <string>

#include "dshow/media_type.h"
#include "tests/app_stacks/app_sink.h"

namespace app_stacks {

// Visits the devices of the video input category with their property bags
// until `visit` returns false.
template <class Visit>
void for_each_video_input(Visit visit);

class AppCapture {
public:
    virtual ~AppCapture();
    AppCapture(const AppCapture&) = delete;
    AppCapture& operator=(const AppCapture&) = delete;

    // Ends streaming the app's way: S_OK, or the HRESULT of the step that
    // failed_step() names.
    virtual HRESULT StopStreaming() = 0;

    // The type handed to SetFormat, as the camera's caps entry gave it with
    // the app's rate written in.
    const DShow::VideoFormat& set_format() const { return set_format_; }
    const std::string& failed_step() const { return failed_step_; }

    AppSink& sink() { return *sink_.Get(); }
    IBaseFilter* camera() { return camera_.Get(); }
    IPin* capture_pin() { return capture_pin_.Get(); }
    IMediaControl* control() { return control_.Get(); }

protected:
    AppCapture() = default;

    // Records the failed step; a success code other than S_OK gives E_FAIL.
    HRESULT fail(const char* step, HRESULT hr);
    // A new graph with `camera` and a sink of `habits`, added under the
    // names the app gives them (null: the graph names them); the capture
    // pin by its category.
    HRESULT build_graph(Microsoft::WRL::ComPtr<IBaseFilter> camera, const wchar_t* camera_name,
                        const SinkHabits& habits, const wchar_t* sink_name);
    // Opens caps entry `position`: its type, with `interval` written in when
    // it is positive, goes to the sink as the format to expect and to
    // SetFormat; then ConnectDirect with no type.
    HRESULT set_and_connect(int position, REFERENCE_TIME interval);

    Microsoft::WRL::ComPtr<IBaseFilter> camera_;
    Microsoft::WRL::ComPtr<IPin> capture_pin_;
    Microsoft::WRL::ComPtr<AppSink> sink_;
    Microsoft::WRL::ComPtr<IGraphBuilder> graph_;
    Microsoft::WRL::ComPtr<IMediaControl> control_;
    DShow::VideoFormat set_format_;
    std::string failed_step_;
};

// The capture pin as both apps find it: the first output pin whose
// IKsPropertySet names PIN_CATEGORY_CAPTURE.
Microsoft::WRL::ComPtr<IPin> capture_category_pin(IBaseFilter* filter);

template <class Visit>
void for_each_video_input(Visit visit) {
    Microsoft::WRL::ComPtr<ICreateDevEnum> enumerator;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&enumerator)))) {
        return;
    }
    Microsoft::WRL::ComPtr<IEnumMoniker> monikers;
    if (enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) != S_OK) return;
    monikers->Reset();
    for (Microsoft::WRL::ComPtr<IMoniker> moniker; monikers->Next(1, &moniker, nullptr) == S_OK; moniker.Reset()) {
        Microsoft::WRL::ComPtr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)))) continue;
        if (!visit(moniker.Get(), bag.Get())) return;
    }
}

}  // namespace app_stacks
