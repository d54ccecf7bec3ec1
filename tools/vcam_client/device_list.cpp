/*
 * Walks DirectShow's video input category and pairs each moniker with its friendly name, so that a
 * camera can then be looked up by name in the finished list without asking the system again.
 */
#include "tools/vcam_client/device_list.h"

#include "common/win/scoped_variant.h"

using Microsoft::WRL::ComPtr;

namespace {

// An unreadable name gives an empty string, not an error, so the device stays in the list.
std::wstring friendly_name_of(IMoniker* moniker) {
    ComPtr<IPropertyBag> bag;
    if (FAILED(
            moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(bag.GetAddressOf()))))
        return {};
    ScopedVariant name;
    if (FAILED(bag->Read(L"FriendlyName", name.get(), nullptr))) return {};
    return name.text();
}

}  // namespace

HRESULT list_video_input_devices(std::vector<VideoInputDevice>& devices) {
    devices.clear();
    ComPtr<ICreateDevEnum> enumerator;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                  reinterpret_cast<void**>(enumerator.GetAddressOf()));
    if (FAILED(hr)) return hr;
    ComPtr<IEnumMoniker> monikers;
    hr = enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.GetAddressOf(), 0);
    // S_FALSE and no enumerator: the category is empty.
    if (hr != S_OK || !monikers) return FAILED(hr) ? hr : S_FALSE;
    for (;;) {
        ComPtr<IMoniker> moniker;
        // Next answers S_OK only when it delivered the one moniker asked for; any other result
        // ends the walk.
        if (monikers->Next(1, moniker.GetAddressOf(), nullptr) != S_OK) break;
        devices.push_back({friendly_name_of(moniker.Get()), moniker});
    }
    return devices.empty() ? S_FALSE : S_OK;
}

// The result points into `devices`, so it is valid only while that vector lives unchanged. Of two
// devices with the same name the first wins.
const VideoInputDevice* find_video_input_device(const std::vector<VideoInputDevice>& devices,
                                                const std::wstring& name) {
    for (const VideoInputDevice& device : devices) {
        if (device.name == name) return &device;
    }
    return nullptr;
}
