// Loads the module the way COM would (LoadLibrary and its exports) and makes
// filters of it, for the tests of the module's objects.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dshow/media_type.h"

using Microsoft::WRL::ComPtr;

// {C3A9D3C4-6BB8-4D9E-B22E-0A49A34A7E7A} + instance, written out here so the
// tests do not take them from the code under test.
inline CLSID camera_clsid(std::uint8_t last_byte) {
    return CLSID{0xC3A9D3C4, 0x6BB8, 0x4D9E, {0xB2, 0x2E, 0x0A, 0x49, 0xA3, 0x4A, 0x7E, last_byte}};
}
inline const CLSID camera0_clsid = camera_clsid(0x7A);
inline const CLSID camera1_clsid = camera_clsid(0x7B);

struct CameraModule {
    using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    using NoArgumentFn = HRESULT(WINAPI*)();
    using InstallFn = HRESULT(WINAPI*)(BOOL, LPCWSTR);

    HMODULE library = nullptr;
    GetClassObjectFn get_class_object = nullptr;
    NoArgumentFn can_unload_now = nullptr;
    NoArgumentFn register_server = nullptr;
    NoArgumentFn unregister_server = nullptr;
    InstallFn install = nullptr;

    // False when the file or one of its exports is missing.
    bool load();
    void unload();

    // DllCanUnloadNow's answer once the module's objects are gone: the filter
    // graph may release its filters a little later on a thread of its own,
    // so S_FALSE is only final after a few seconds.
    HRESULT can_unload_after_release() const;

    // A filter of `instance` through the module's own factory; null on failure.
    ComPtr<IBaseFilter> create_camera(int instance) const;
};

// The filter's one output pin.
ComPtr<IPin> output_pin(IBaseFilter* filter);

// The pin's offered list (IAMStreamConfig caps, in order) and current format.
std::vector<DShow::VideoFormat> offered_formats(IPin* pin);
bool current_format(IPin* pin, DShow::VideoFormat* format);
HRESULT set_pin_format(IPin* pin, const DShow::VideoFormat& format);

// Formats a pin of the camera must take (its three formats at even sizes)
// and refuse (other formats, odd sizes), whichever way a client asks.
struct ProducibleCase {
    DShow::VideoFormat format;
    bool produced;
};

inline const ProducibleCase kProducibleCases[] = {
    {{PixelFormat::I420, 1280, 720, 333'333}, true}, {{PixelFormat::I420, 640, 480, 400'000}, true},
    {{PixelFormat::YUY2, 640, 480, 400'000}, true},  {{PixelFormat::YUY2, 320, 240, 333'333}, true},
    {{PixelFormat::NV12, 320, 240, 333'333}, true},  {{PixelFormat::RGB24, 640, 480, 333'333}, true},
    {{PixelFormat::XRGB, 320, 240, 666'666}, true},  {{PixelFormat::ARGB, 640, 480, 333'333}, false},
    {{PixelFormat::YV12, 640, 480, 333'333}, false}, {{PixelFormat::UYVY, 640, 480, 333'333}, false},
    {{PixelFormat::NV12, 641, 480, 333'333}, false}, {{PixelFormat::NV12, 642, 481, 333'333}, false},
    {{PixelFormat::YUY2, 640, 479, 333'333}, false},
};

// After a client's request of `c.format` that answered `hr`: a produced
// format succeeded and is the pin's current one; another failed and left
// `before` current.
void expect_taken_or_refused(IPin* pin, const ProducibleCase& c, HRESULT hr, const DShow::VideoFormat& before);

// Runs a queue writer process (vcam_test_writer) and waits for its queue to
// be Ready. A writer still running when the test is done is ended.
class TestWriter {
public:
    // mode: the writer's last words ("abandon": it ends without closing its
    // queue, as one that crashed; "hostile <field> <ms>"; "flat-out"; see
    // vcam_test_writer.cpp).
    TestWriter(int instance, std::int32_t width, std::int32_t height, std::int64_t interval, std::uint32_t write_ms,
               std::uint32_t stall_ms, std::uint32_t seed, const std::wstring& mode = {});
    ~TestWriter();
    TestWriter(const TestWriter&) = delete;
    TestWriter& operator=(const TestWriter&) = delete;

    // True once the instance's queue was seen Ready (waits up to 10 s).
    bool ready() const { return ready_; }
    // Waits for the writer to end; its exit code, or -1.
    int wait();

private:
    PROCESS_INFORMATION process_{};
    bool ready_ = false;
};
