#include "tools/test_camera/test_camera_registration.h"

#include <dshow.h>
#include <wrl/client.h>

#include <cwchar>
#include <string>

#include "tools/test_camera/test_camera_devices.h"

using Microsoft::WRL::ComPtr;

namespace test_camera {
namespace {

std::wstring clsid_key(const Device& device) {
    wchar_t text[40] = {};
    StringFromGUID2(to_guid(device.clsid), text, 40);
    return std::wstring(L"CLSID\\") + text;
}

LSTATUS set_string(HKEY key, const wchar_t* name, const wchar_t* value) {
    const DWORD bytes = static_cast<DWORD>((std::wcslen(value) + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes);
}

HRESULT write_class_keys(const Device& device, const wchar_t* module_path) {
    const std::wstring key_name = clsid_key(device);
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, key_name.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                     nullptr);
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    status = set_string(key, nullptr, device.name);
    HKEY server = nullptr;
    if (status == ERROR_SUCCESS) {
        status = RegCreateKeyExW(key, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, &server, nullptr);
    }
    if (status == ERROR_SUCCESS) {
        status = set_string(server, nullptr, module_path);
        // "Both": a client in a multithreaded apartment must get the filter
        // in its own apartment.
        if (status == ERROR_SUCCESS) status = set_string(server, L"ThreadingModel", L"Both");
        RegCloseKey(server);
    }
    RegCloseKey(key);
    return HRESULT_FROM_WIN32(status);
}

HRESULT register_in_category(IFilterMapper2* mapper, const Device& device) {
    const REGPINTYPES pin_type{&MEDIATYPE_Video, &GUID_NULL};
    REGFILTERPINS2 pin{};
    pin.dwFlags = REG_PINFLAG_B_OUTPUT;
    pin.cInstances = 1;
    pin.nMediaTypes = 1;
    pin.lpMediaType = &pin_type;
    pin.clsPinCategory = &PIN_CATEGORY_CAPTURE;
    REGFILTER2 filter{};
    filter.dwVersion = 2;
    filter.dwMerit = MERIT_DO_NOT_USE;
    filter.cPins2 = 1;
    filter.rgPins2 = &pin;
    // No instance name: the entry is keyed by the CLSID, so unregistering
    // needs nothing but the CLSID.
    return mapper->RegisterFilter(to_guid(device.clsid), device.name, nullptr, &CLSID_VideoInputDeviceCategory,
                                  nullptr, &filter);
}

}  // namespace

HRESULT register_devices(const wchar_t* module_path) {
    ComPtr<IFilterMapper2> mapper;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mapper));
    if (FAILED(hr)) return hr;
    for (const Device* device : kDevices) {
        hr = write_class_keys(*device, module_path);
        if (FAILED(hr)) return hr;
        hr = register_in_category(mapper.Get(), *device);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT unregister_devices() {
    ComPtr<IFilterMapper2> mapper;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mapper));
    HRESULT result = hr;
    for (const Device* device : kDevices) {
        if (mapper) mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, nullptr, to_guid(device->clsid));
        const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, clsid_key(*device).c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && SUCCEEDED(result)) {
            result = HRESULT_FROM_WIN32(status);
        }
    }
    return result;
}

}  // namespace test_camera
