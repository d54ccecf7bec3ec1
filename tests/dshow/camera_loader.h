// Test helpers: test camera filters created straight
// from zav-test-camera.dll (no registration needed), and media types.
#pragma once

#include <dshow.h>
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <cstdint>
#include <vector>

#include "common/win/com_scope.h"
#include "dshow/media_type.h"
#include "tools/test_camera/test_camera_devices.h"

namespace test_support {

// A new filter of the device, from the DLL's own class factory.
Microsoft::WRL::ComPtr<IBaseFilter> create_camera(const test_camera::Device& device);
// The DLL's DllCanUnloadNow: S_OK once every object and lock is gone.
HRESULT camera_module_can_unload();

// A fixture declares this after its COM scope and before its COM pointers, so
// that it is destroyed after every one of them: the test fails if any object
// of the camera module outlives it.
struct CameraModuleUnloadCheck {
    ~CameraModuleUnloadCheck() { EXPECT_EQ(camera_module_can_unload(), S_OK) << "a camera object outlived the test"; }
};

Microsoft::WRL::ComPtr<IPin> capture_pin(IBaseFilter* filter);
Microsoft::WRL::ComPtr<IAMStreamConfig> stream_config(IBaseFilter* filter);

// The media type the kit builds for a format (VIDEOINFOHEADER).
DShow::MediaType video_type(PixelFormat format, std::int32_t width, std::int32_t height, std::int64_t interval);
DShow::MediaType video_type(const test_camera::Format& format);
// The same frame as video_type, described by a top-down VIDEOINFOHEADER2.
DShow::MediaType top_down_info2_type(PixelFormat format, std::int32_t width, std::int32_t height,
                                     std::int64_t interval);

// The pattern frame k of a format, as the test camera fills it.
std::vector<std::uint8_t> pattern_frame(const DShow::VideoFormat& format, std::int64_t k);

}  // namespace test_support
