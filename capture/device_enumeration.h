// Walking the video input devices and reading a capture pin's formats:
// shared by ListVideoDevices and the capture graph. Windows only.
#pragma once

#include <dshow.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "capture/capture_kit.h"
#include "dshow/media_type.h"

namespace DShow {

struct DeviceMoniker {
    Microsoft::WRL::ComPtr<IMoniker> moniker;
    std::wstring name;        // FriendlyName; empty where the device has none
    std::wstring path;        // DevicePath, else the moniker's display name
    CLSID clsid = GUID_NULL;  // the "CLSID" property; GUID_NULL where missing or unreadable
};

// Every device of the video input category in the system's order (S_FALSE
// from the enumerator is an empty category, and gives S_OK). The failure when
// the category could not be enumerated; `devices` then holds what was found.
HRESULT enumerate_video_devices(std::vector<DeviceMoniker>* devices);

// The pin whose category is capture; else the first output pin that
// answers IAMStreamConfig. Null when there is neither.
Microsoft::WRL::ComPtr<IPin> find_capture_pin(IBaseFilter* filter);

// One entry of IAMStreamConfig::GetStreamCaps, read as the kit lists it.
struct StreamCap {
    FormatCaps caps;
    VideoFormat own;  // the size and interval of the entry's media type
    MediaType type;
};

// Every entry that holds a readable video media type, in the pin's order;
// entries that fail or hold anything else are left out. The failure of
// GetNumberOfCapabilities when the number of entries could not be had.
HRESULT read_stream_caps(IAMStreamConfig* config, std::vector<StreamCap>* caps);

}  // namespace DShow
