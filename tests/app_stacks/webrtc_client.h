// A video-call engine's DirectShow capture, step by step as WebRTC's
// modules/video_capture/windows does it: the device list and capability map
// of device_info_ds.cc (on a camera object of its own, released after), the
// choice of device_info_impl.cc, and video_capture_ds.cc's Init (a new
// object, GetStreamCaps at a kept position, SetFormat, a null-type
// ConnectDirect, Pause), StartCapture (Run) and StopCapture (Pause), with a
// sink that behaves as sink_filter_ds.cc. Windows only; COM must be
// initialised on the thread.
#pragma once

#include <dshow.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "dshow/media_type.h"
#include "tests/app_stacks/app_capture.h"
#include "tests/app_stacks/app_sink.h"

namespace app_stacks {

struct WebRtcDevice {
    std::wstring name;  // "Description", else "FriendlyName"
    std::wstring id;    // "DevicePath", else the name
};

// The devices the engine lists, Video for Windows drivers left out.
std::vector<WebRtcDevice> webrtc_devices();

// One entry of the capability map.
struct WebRtcCapability {
    int position = 0;  // of GetStreamCaps
    int width = 0;
    int height = 0;
    int max_fps = 0;
    PixelFormat type = PixelFormat::Unknown;
    // The camera answered IAMVideoControl::GetFrameRateList: the engine
    // writes the rate it wants into the type it sets.
    bool rate_control = false;
};

// Lists the capabilities of the camera whose id starts with `id`, on an
// object made for it and released before this returns. S_OK, or the
// HRESULT of the failed step (E_FAIL when no device matches).
HRESULT webrtc_capability_map(const std::wstring& id, std::vector<WebRtcCapability>* out);

struct WebRtcRequest {
    int width = 640;
    int height = 480;
    int max_fps = 30;
};

// The engine's choice: the last entry of exactly the asked size at the
// asked rate or faster, else the one closest in height, then width. -1
// for an empty map.
int webrtc_best_capability(const std::vector<WebRtcCapability>& map, const WebRtcRequest& request);

// The sink's habits: the engine's subtypes (no NV12), QueryAccept answers
// inverted, an allocator of its own, a type a sample brings followed.
SinkHabits webrtc_sink_habits();

class WebRtcCapture final : public AppCapture {
public:
    WebRtcCapture() = default;

    // Opens a new object of the camera, builds the graph and sets the
    // output from the kept `map`, then pauses (the engine holds the camera
    // from then on). S_OK or the failed step's HRESULT (see failed_step()).
    HRESULT Init(const std::wstring& id, const std::vector<WebRtcCapability>& map, const WebRtcRequest& request);
    HRESULT StartCapture();  // Run
    HRESULT StopCapture();   // Pause, as the engine stops

    HRESULT StopStreaming() override { return StopCapture(); }

    const WebRtcCapability& chosen() const { return chosen_; }

private:
    WebRtcCapability chosen_;
};

}  // namespace app_stacks
