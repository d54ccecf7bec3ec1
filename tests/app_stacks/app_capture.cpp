/*
 * Finds a camera's capture pin, builds a DirectShow graph of camera and sink, connects the two in
 * one caps entry's format and takes the graph apart again. build_graph has to succeed before
 * set_and_connect, which uses the pin, sink and graph it stored. Failed steps go through fail, and
 * whatever was built by then stays in the members until the destructor.
 */
#include "tests/app_stacks/app_capture.h"

#include <cstring>

#include "tests/step_deadline.h"

using Microsoft::WRL::ComPtr;
using test_steps::StepDeadline;

namespace app_stacks {
namespace {

bool pin_has_category(IPin* pin, REFGUID category) {
    ComPtr<IKsPropertySet> properties;
    if (FAILED(pin->QueryInterface(IID_PPV_ARGS(&properties)))) return false;
    GUID found{};
    DWORD returned = 0;
    const HRESULT hr =
        properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &found, sizeof found, &returned);
    // The size is checked too, so a partly filled GUID is never compared.
    return SUCCEEDED(hr) && returned == sizeof found && found == category;
}

// Writes the app's rate into a type's format block.
void write_interval(AM_MEDIA_TYPE& type, REFERENCE_TIME interval) {
    const std::size_t at = type.formattype == FORMAT_VideoInfo2 ? offsetof(VIDEOINFOHEADER2, AvgTimePerFrame)
                                                                : offsetof(VIDEOINFOHEADER, AvgTimePerFrame);
    const std::size_t needed =
        type.formattype == FORMAT_VideoInfo2 ? sizeof(VIDEOINFOHEADER2) : sizeof(VIDEOINFOHEADER);
    // A missing or short format block is left alone, and the type keeps the rate it came with.
    if (type.pbFormat == nullptr || type.cbFormat < needed) return;
    std::memcpy(type.pbFormat + at, &interval, sizeof interval);
}

}  // namespace

ComPtr<IPin> capture_category_pin(IBaseFilter* filter) {
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
    pins->Reset();
    // Next ends with S_FALSE, a success code, so only S_OK means that a pin was delivered.
    for (ComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Reset()) {
        PIN_DIRECTION direction = PINDIR_INPUT;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT &&
            pin_has_category(pin.Get(), PIN_CATEGORY_CAPTURE)) {
            return pin;
        }
    }
    return nullptr;
}

AppCapture::~AppCapture() {
    // As both apps' destructors: stop, then take both filters out. The
    // graph's last Release ends its clock, where Wine 8 could hang.
    const StepDeadline deadline("tear the graph down");
    // The members are tested because build_graph can return with only some of them set.
    if (control_) control_->Stop();
    if (graph_) {
        if (sink_) graph_->RemoveFilter(sink_.Get());
        if (camera_) graph_->RemoveFilter(camera_.Get());
    }
    // Both pointers hold the same graph. They are released here rather than by the member
    // destructors, which run after the deadline object is gone.
    control_.Reset();
    graph_.Reset();
    capture_pin_.Reset();
    sink_.Reset();
    camera_.Reset();
}

HRESULT AppCapture::fail(const char* step, HRESULT hr) {
    failed_step_ = step;
    // S_FALSE, for instance, gets here from the steps that demand exactly S_OK. Returned as it is,
    // it would pass a caller's FAILED test.
    return FAILED(hr) ? hr : E_FAIL;
}

HRESULT AppCapture::build_graph(ComPtr<IBaseFilter> camera, const wchar_t* camera_name, const SinkHabits& habits,
                                const wchar_t* sink_name) {
    camera_ = std::move(camera);
    if (!camera_) return fail("camera object", E_FAIL);
    capture_pin_ = capture_category_pin(camera_.Get());
    if (!capture_pin_) return fail("capture pin by IKsPropertySet category", E_FAIL);
    sink_ = AppSink::Create(habits);
    if (!sink_) return fail("sink", E_OUTOFMEMORY);
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph_));
    if (FAILED(hr)) return fail("FilterGraph", hr);
    hr = graph_.As(&control_);
    if (FAILED(hr)) return fail("IMediaControl", hr);
    hr = graph_->AddFilter(camera_.Get(), camera_name);
    if (FAILED(hr)) return fail("AddFilter camera", hr);
    hr = graph_->AddFilter(sink_.Get(), sink_name);
    if (FAILED(hr)) return fail("AddFilter sink", hr);
    return S_OK;
}

HRESULT AppCapture::set_and_connect(int position, REFERENCE_TIME interval) {
    const StepDeadline deadline("set the format and connect");
    ComPtr<IAMStreamConfig> config;
    HRESULT hr = capture_pin_.As(&config);
    if (FAILED(hr)) return fail("IAMStreamConfig", hr);
    AM_MEDIA_TYPE* raw = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    hr = config->GetStreamCaps(position, &raw, reinterpret_cast<BYTE*>(&caps));
    // Wrapped before hr is looked at, so the early returns need no cleanup of their own; raw is
    // still null if the call set nothing.
    const DShow::TaskMemMediaType type(raw);
    if (hr != S_OK || !type) return fail("GetStreamCaps of the chosen entry", hr);
    // The rate goes in before parsing, so set_format_, the sink and SetFormat all get the same
    // interval.
    if (interval > 0) write_interval(*type, interval);
    if (!DShow::parse_video_media_type(*type, &set_format_)) return fail("chosen media type", E_FAIL);
    // The sink has to know the format before ConnectDirect offers it a type.
    sink_->ExpectFormat(set_format_);
    hr = config->SetFormat(type.get());
    if (FAILED(hr)) return fail("SetFormat", hr);
    hr = graph_->ConnectDirect(capture_pin_.Get(), sink_->InputPin(), nullptr);
    if (hr != S_OK) return fail("ConnectDirect", hr);
    return S_OK;
}

}  // namespace app_stacks
