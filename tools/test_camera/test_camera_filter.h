// One test camera device: a source filter on the kit's base that offers the
// device's formats and, while running, delivers the test pattern at the
// current format's interval from a frame thread of its own, failing the way
// the device's Fault says.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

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
    bool prepare_jpegs(std::int32_t width, std::int32_t height);
    bool deliver_jpeg(const DShow::SampleBuffer& sample, std::int64_t k);

    const Device& device_;
    // One cycle of MJPEG frames at jpeg_width_ x jpeg_height_; the frame
    // thread's alone.
    std::vector<std::vector<std::uint8_t>> jpegs_;
    std::int32_t jpeg_width_ = 0;
    std::int32_t jpeg_height_ = 0;
    UniqueHandle stop_event_;   // manual reset; set while no stream should run
    std::thread frame_thread_;  // runs between Run and Stop
};

}  // namespace test_camera
