// One test camera device: a source filter on the kit's base that offers the
// device's formats and, while running, delivers the test pattern at the
// current format's interval from a frame thread of its own, failing the way
// the device's Fault says.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include <wrl/client.h>

#include "common/win/win_handles.h"
#include "dshow/output_filter.h"
#include "tools/test_camera/test_camera_devices.h"

namespace test_camera {

// Live filters and server locks of the module, for DllCanUnloadNow.
extern std::atomic<long> module_object_count;

class TestCameraFilter final : public DShow::OutputFilter {
public:
    // Null when out of memory.
    static Microsoft::WRL::ComPtr<TestCameraFilter> Create(const Device& device);

    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;

    HRESULT CheckSetFormat(const DShow::VideoFormat& requested) override;
    HRESULT CheckConnect(const DShow::VideoFormat& format) override;

private:
    explicit TestCameraFilter(const Device& device);
    ~TestCameraFilter() override;

    void start_streaming();
    void frame_thread_main();
    void report_device_lost();

    const Device& device_;
    UniqueHandle stop_event_;   // manual reset; set while no stream should run
    std::thread frame_thread_;  // runs between Run and Stop
};

}  // namespace test_camera
