/*
 * Loads the test camera DLL once and reaches it only through its exported functions, so a filter
 * comes from the class factory with no registry lookup. The pin and its stream configuration are
 * then found from the filter, each step passing a null pointer on when the one before it failed.
 * The remaining helpers build media types and expected pattern frames to compare with what a
 * filter answers or delivers.
 */
#include "tests/dshow/camera_loader.h"

#include <string>
#include <vector>

#include "tools/test_camera/test_pattern.h"

using Microsoft::WRL::ComPtr;

namespace test_support {
namespace {

// A failed load is remembered too: the static keeps null, and later calls return it without
// another try.
HMODULE camera_module() {
    // Loaded once per test process and kept: DllCanUnloadNow is asked, the
    // module is never unloaded under a test.
    static HMODULE module = LoadLibraryA((std::string("Z:") + ZAV_TEST_CAMERA_DLL).c_str());
    return module;
}

// The casts check nothing, so Function must match the export's real signature and calling
// convention. Null means that the module or the export was not found.
template <typename Function>
Function camera_export(const char* name) {
    HMODULE module = camera_module();
    return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace

// Null on failure at any step, so callers assert on the result before using it.
ComPtr<IBaseFilter> create_camera(const test_camera::Device& device) {
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const auto get_class_object = camera_export<GetClassObject>("DllGetClassObject");
    ComPtr<IClassFactory> factory;
    ComPtr<IBaseFilter> filter;
    if (get_class_object && SUCCEEDED(get_class_object(test_camera::to_guid(device.clsid), IID_PPV_ARGS(&factory)))) {
        factory->CreateInstance(nullptr, IID_PPV_ARGS(&filter));
    }
    return filter;
}

// A module that could not be loaded answers E_FAIL, so a check for S_OK fails instead of passing
// with nothing tested.
HRESULT camera_module_can_unload() {
    using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();
    const auto can_unload = camera_export<CanUnloadNow>("DllCanUnloadNow");
    return can_unload ? can_unload() : E_FAIL;
}

ComPtr<IPin> capture_pin(IBaseFilter* filter) {
    ComPtr<IPin> pin;
    if (filter) filter->FindPin(L"Capture", &pin);
    return pin;
}

ComPtr<IAMStreamConfig> stream_config(IBaseFilter* filter) {
    ComPtr<IAMStreamConfig> config;
    const ComPtr<IPin> pin = capture_pin(filter);
    if (pin) pin.As(&config);
    return config;
}

DShow::MediaType video_type(PixelFormat format, std::int32_t width, std::int32_t height, std::int64_t interval) {
    DShow::MediaType type;
    DShow::build_video_media_type(format, width, height, interval, &type);
    return type;
}

DShow::MediaType video_type(const test_camera::Format& format) {
    return video_type(format.format, format.width, format.height, format.interval);
}

// Only the format block is new; the other fields, such as the subtype, are copied from the
// VIDEOINFOHEADER type. The negative biHeight is what marks the rows as top-down. raw points into
// this stack frame and must not outlive the call.
DShow::MediaType top_down_info2_type(PixelFormat format, std::int32_t width, std::int32_t height,
                                     std::int64_t interval) {
    const DShow::MediaType info = video_type(format, width, height, interval);
    if (info->pbFormat == nullptr) return info;
    VIDEOINFOHEADER2 info2{};
    info2.bmiHeader = reinterpret_cast<const VIDEOINFOHEADER*>(info->pbFormat)->bmiHeader;
    info2.bmiHeader.biHeight = -height;
    info2.AvgTimePerFrame = interval;
    AM_MEDIA_TYPE raw = info.get();
    raw.formattype = FORMAT_VideoInfo2;
    raw.cbFormat = sizeof(info2);
    raw.pbFormat = reinterpret_cast<BYTE*>(&info2);
    return DShow::MediaType(raw);
}

// The last argument of the fill is true for bottom-up rows, hence the negation.
std::vector<std::uint8_t> pattern_frame(const DShow::VideoFormat& format, std::int64_t k) {
    std::vector<std::uint8_t> frame(test_pattern_size(format.format, format.width, format.height));
    test_pattern_fill(format.format, format.width, format.height, k, frame.data(), !format.top_down);
    return frame;
}

}  // namespace test_support
