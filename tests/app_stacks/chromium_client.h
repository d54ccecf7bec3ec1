// A browser's DirectShow capture, step by step as Chromium's
// media/capture/video/win does it: the device list of
// video_capture_device_factory_win.cc, the capability list and Init of
// video_capture_device_win.cc, the choice of capability_list_win.cc, and
// AllocateAndStart with a sink that behaves as sink_input_pin_win.cc and
// pin_base_win.cc. Windows only; COM must be initialised on the thread.
#pragma once

#include <dshow.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "dshow/media_type.h"
#include "tests/app_stacks/app_capture.h"
#include "tests/app_stacks/app_sink.h"

namespace app_stacks {

struct ChromiumDevice {
    std::wstring name;  // "Description", else "FriendlyName"
    std::wstring id;    // "DevicePath", else the name
    Microsoft::WRL::ComPtr<IMoniker> moniker;
};

// The video input devices a browser lists, blocked adapters left out.
std::vector<ChromiumDevice> chromium_list_devices();

// One entry of the capability list: a position of GetStreamCaps and one of
// its rates.
struct ChromiumCapability {
    int index = 0;
    PixelFormat format = PixelFormat::Unknown;
    int width = 0;
    int height = 0;  // biHeight as the camera gave it
    float frame_rate = 0;
};

struct ChromiumRequest {
    int width = 640;
    int height = 480;
    float frame_rate = 30;
};

// The capability a browser opens for `request`: closest height, then width,
// then rate, then its pixel format preference. Null for an empty list.
const ChromiumCapability* chromium_best_capability(const std::vector<ChromiumCapability>& capabilities,
                                                   const ChromiumRequest& request);

// The sink's habits: FORMAT_VideoInfo only, QueryAccept always S_FALSE, no
// allocator, the connection's size for every frame, short samples refused.
SinkHabits chromium_sink_habits();

class ChromiumCapture final : public AppCapture {
public:
    ChromiumCapture() = default;

    // Binds the device, finds its capture pin, builds the graph with the
    // sink and lists the capabilities. The HRESULT of the first failed step
    // (then failed_step() names it); E_FAIL for an empty capability list.
    HRESULT Init(const ChromiumDevice& device);
    // Chooses, sets the format, connects with a null type, pauses and runs.
    HRESULT AllocateAndStart(const ChromiumRequest& request);
    // Stops the graph and disconnects both pins.
    HRESULT StopAndDeAllocate();

    HRESULT StopStreaming() override { return StopAndDeAllocate(); }

    const std::vector<ChromiumCapability>& capabilities() const { return capabilities_; }
    // The chosen entry (after AllocateAndStart).
    const ChromiumCapability& chosen() const { return chosen_; }
    bool has_video_control() const { return has_video_control_; }

private:
    Microsoft::WRL::ComPtr<ICaptureGraphBuilder2> capture_builder_;
    std::vector<ChromiumCapability> capabilities_;
    ChromiumCapability chosen_;
    bool has_video_control_ = false;
    bool capturing_ = false;
};

}  // namespace app_stacks
