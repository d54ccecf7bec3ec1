// The video input devices as DirectShow lists them, and opening one by its
// friendly name. Windows only; COM must be initialised on the calling thread.
#pragma once

#include <dshow.h>
#include <wrl/client.h>

#include <string>
#include <vector>

struct VideoInputDevice {
    std::wstring name;  // friendly name; empty when the device has none
    Microsoft::WRL::ComPtr<IMoniker> moniker;
};

// The devices in the system's order. S_OK, S_FALSE for an empty category
// (the list is then empty), or the failure of the enumeration.
HRESULT list_video_input_devices(std::vector<VideoInputDevice>& devices);

// The first device whose friendly name equals `name` exactly; null if none.
const VideoInputDevice* find_video_input_device(const std::vector<VideoInputDevice>& devices, const std::wstring& name);
