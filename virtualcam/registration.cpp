#include "virtualcam/registration.h"

#include <dshow.h>
#include <wrl/client.h>

#include <cwchar>
#include <string>
#include <vector>

#include "virtualcam/instance_identity.h"
#include "virtualcam/module_state.h"

namespace {

// The filter mapper's category and media types, from their published values
// (the I420 subtype is not declared by every SDK).
constexpr GUID video_input_device_category = {
    0x860BB310, 0x5D01, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
constexpr GUID media_type_video = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID subtype_nv12 = {0x3231564E, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID subtype_i420 = {0x30323449, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID subtype_yuy2 = {0x32595559, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID filter_mapper2_clsid = {0xCDA42200, 0xBD88, 0x11D0, {0xBD, 0x4E, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
constexpr GUID filter_mapper2_iid = {0xB79BB0B0, 0x33C1, 0x11D1, {0xAB, 0xE1, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75}};
constexpr GUID null_guid = {};

constexpr DWORD merit_do_not_use = 0x00200000;

// "CLSID\{...}" for the class keys.
void class_key_name(REFCLSID clsid, wchar_t (&key)[260]) {
    wchar_t text[39] = {};
    StringFromGUID2(clsid, text, 39);
    std::swprintf(key, 260, L"CLSID\\%ls", text);
    key[259] = L'\0';
}

// The module's full path. Empty when it cannot be had whole: a path cut
// short would register a server that no client can load.
std::wstring module_path() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(module_handle, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        if (length < buffer.size()) {
            return std::wstring(buffer.data(), length);
        }
        if (buffer.size() >= 32768) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
}

class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() {
        if (key_ != nullptr) {
            RegCloseKey(key_);
        }
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    HKEY* receive() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

}  // namespace

bool register_com_class(REFCLSID clsid, const wchar_t* name, const wchar_t* path) {
    wchar_t key_name[260];
    class_key_name(clsid, key_name);
    RegistryKey class_key;
    if (RegCreateKeyW(HKEY_CLASSES_ROOT, key_name, class_key.receive()) != ERROR_SUCCESS) {
        return false;
    }
    RegSetValueW(class_key.get(), nullptr, REG_SZ, name, 0);
    RegistryKey server_key;
    if (RegCreateKeyW(class_key.get(), L"InprocServer32", server_key.receive()) != ERROR_SUCCESS) {
        return false;
    }
    RegSetValueW(server_key.get(), nullptr, REG_SZ, path, 0);
    static constexpr wchar_t threading_model[] = L"Both";
    RegSetValueExW(server_key.get(), L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(threading_model),
                   sizeof threading_model);
    return true;
}

bool unregister_com_class(REFCLSID clsid) {
    wchar_t key_name[260];
    class_key_name(clsid, key_name);
    return RegDeleteTreeW(HKEY_CLASSES_ROOT, key_name) == ERROR_SUCCESS;
}

bool register_com_classes(bool register_classes) {
    const std::wstring path = module_path();
    if (path.empty()) {
        return false;
    }
    bool all = true;
    for (std::int32_t n = 0; n < instance_count; ++n) {
        const CLSID clsid = instance_clsid(n);
        wchar_t name[64];
        camera_friendly_name(n, name);
        const bool done = register_classes ? register_com_class(clsid, name, path.c_str()) : unregister_com_class(clsid);
        all = all && done;
    }
    return all;
}

bool register_filters(bool register_filters) {
    Microsoft::WRL::ComPtr<IFilterMapper2> mapper;
    if (FAILED(CoCreateInstance(filter_mapper2_clsid, nullptr, CLSCTX_INPROC_SERVER, filter_mapper2_iid,
                                reinterpret_cast<void**>(mapper.GetAddressOf())))) {
        return false;
    }
    const REGPINTYPES media_types[3] = {
        {&media_type_video, &subtype_nv12},
        {&media_type_video, &subtype_i420},
        {&media_type_video, &subtype_yuy2},
    };
    REGFILTERPINS pin{};
    pin.strName = nullptr;
    pin.bRendered = FALSE;
    pin.bOutput = TRUE;
    pin.bZero = FALSE;
    pin.bMany = FALSE;
    pin.clsConnectsToFilter = &null_guid;
    pin.strConnectsToPin = nullptr;
    pin.nMediaTypes = 3;
    pin.lpMediaType = media_types;
    REGFILTER2 filter{};
    filter.dwVersion = 1;
    filter.dwMerit = merit_do_not_use;
    filter.cPins = 1;
    filter.rgPins = &pin;

    bool all = true;
    for (std::int32_t n = 0; n < instance_count; ++n) {
        const CLSID clsid = instance_clsid(n);
        HRESULT hr;
        if (register_filters) {
            wchar_t name[64];
            camera_friendly_name(n, name);
            IMoniker* moniker = nullptr;
            hr = mapper->RegisterFilter(clsid, name, &moniker, &video_input_device_category, nullptr, &filter);
            if (moniker != nullptr) {
                moniker->Release();
            }
        } else {
            hr = mapper->UnregisterFilter(&video_input_device_category, nullptr, clsid);
        }
        all = all && SUCCEEDED(hr);
    }
    return all;
}
