#include "dshow/filter_registration.h"

#include <wrl/client.h>

#include "common/win/trace.h"

#include <cstdio>
#include <cwchar>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace DShow {
namespace {

// Registration tools show no more than a failed result; the trace says which
// call failed and on which key. Key names are ASCII (class identifiers and
// fixed names), so they go into the common trace's narrow text as they are.
HRESULT traced_call(const std::wstring& what, HRESULT hr) {
    char text[300];
    std::snprintf(text, sizeof text, "%ls", what.c_str());
    return traced(text, hr);
}

HRESULT last_error() {
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

struct KeyCloser {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using ScopedKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

// "CLSID\{...}", below HKEY_CLASSES_ROOT.
std::wstring class_key_name(REFCLSID clsid) {
    wchar_t text[39] = {};
    StringFromGUID2(clsid, text, 39);
    return std::wstring(L"CLSID\\") + text;
}

// The module's full path. A path cut short would register a server that no
// client can load, so one that does not fit even the longest buffer fails.
HRESULT module_path(HMODULE module, std::wstring& path) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return traced_call(L"GetModuleFileNameW", last_error());
        }
        if (length < buffer.size()) {
            path.assign(buffer.data(), length);
            return S_OK;
        }
        if (buffer.size() >= 32768) {
            return traced_call(L"GetModuleFileNameW (path too long)", HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Creates or opens HKEY_CLASSES_ROOT\`name` for writing.
HRESULT create_key(const std::wstring& name, ScopedKey& key) {
    HKEY opened = nullptr;
    const LSTATUS status =
        RegCreateKeyExW(HKEY_CLASSES_ROOT, name.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr);
    if (status != ERROR_SUCCESS) {
        return traced_call(L"RegCreateKeyExW " + name, HRESULT_FROM_WIN32(status));
    }
    key.reset(opened);
    return S_OK;
}

// A REG_SZ value (`value` null: the key's default value) of the open key
// HKEY_CLASSES_ROOT\`key_name`.
HRESULT set_string(HKEY key, const std::wstring& key_name, const wchar_t* value, const wchar_t* data) {
    const auto bytes = static_cast<DWORD>((std::wcslen(data) + 1) * sizeof(wchar_t));
    const LSTATUS status = RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(data), bytes);
    if (status != ERROR_SUCCESS) {
        return traced_call(L"RegSetValueExW " + key_name + L" " + (value != nullptr ? value : L"(default)"),
                           HRESULT_FROM_WIN32(status));
    }
    return S_OK;
}

HRESULT write_class_keys(const FilterRegistration& filter, const std::wstring& path) {
    const std::wstring class_key = class_key_name(filter.clsid);
    const std::wstring server_key = class_key + L"\\InprocServer32";
    ScopedKey key;
    ScopedKey server;
    HRESULT hr = create_key(class_key, key);
    if (SUCCEEDED(hr)) hr = set_string(key.get(), class_key, nullptr, filter.name);
    if (SUCCEEDED(hr)) hr = create_key(server_key, server);
    if (SUCCEEDED(hr)) hr = set_string(server.get(), server_key, nullptr, path.c_str());
    // "Both": a client in a multithreaded apartment gets the filter in its
    // own apartment (with "Apartment" such a client hung).
    if (SUCCEEDED(hr)) hr = set_string(server.get(), server_key, L"ThreadingModel", L"Both");
    return hr;
}

HRESULT create_mapper(Microsoft::WRL::ComPtr<IFilterMapper2>& mapper) {
    const HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mapper));
    return FAILED(hr) ? traced_call(L"CoCreateInstance(CLSID_FilterMapper2)", hr) : hr;
}

// An entry that is not there any more has nothing left to remove.
bool absent(HRESULT hr) {
    return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

}  // namespace

REGFILTER2 filter_description(DWORD merit, std::span<const REGFILTERPINS> pins) {
    REGFILTER2 filter{1, merit, {}};
    filter.cPins = static_cast<ULONG>(pins.size());
    filter.rgPins = pins.data();
    return filter;
}

REGFILTER2 filter_description(DWORD merit, std::span<const REGFILTERPINS2> pins) {
    REGFILTER2 filter{2, merit, {}};
    filter.cPins2 = static_cast<ULONG>(pins.size());
    filter.rgPins2 = pins.data();
    return filter;
}

HRESULT register_filters(std::span<const FilterRegistration> filters, HMODULE module) {
    std::wstring path;
    HRESULT hr = module_path(module, path);
    if (FAILED(hr)) return hr;
    Microsoft::WRL::ComPtr<IFilterMapper2> mapper;
    hr = create_mapper(mapper);
    if (FAILED(hr)) return hr;
    for (const FilterRegistration& filter : filters) {
        hr = write_class_keys(filter, path);
        if (SUCCEEDED(hr)) {
            // No instance name: the entry is keyed by the CLSID, so
            // unregistering needs nothing but the CLSID.
            hr = mapper->RegisterFilter(filter.clsid, filter.name, nullptr, &CLSID_VideoInputDeviceCategory, nullptr,
                                        filter.filter);
            if (FAILED(hr)) traced_call(L"IFilterMapper2::RegisterFilter " + class_key_name(filter.clsid), hr);
        }
        if (FAILED(hr)) {
            // Entries before this one were written whole, this one perhaps
            // in part: a device whose class cannot be loaded must not stay
            // listed, so everything goes.
            unregister_filters(filters);
            return hr;
        }
    }
    return S_OK;
}

HRESULT unregister_filters(std::span<const FilterRegistration> filters) {
    Microsoft::WRL::ComPtr<IFilterMapper2> mapper;
    HRESULT result = create_mapper(mapper);
    const auto keep_first = [&result](HRESULT hr) {
        if (SUCCEEDED(result)) result = hr;
    };
    for (const FilterRegistration& filter : filters) {
        const std::wstring class_key = class_key_name(filter.clsid);
        if (mapper) {
            const HRESULT hr = mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, nullptr, filter.clsid);
            if (FAILED(hr) && !absent(hr))
                keep_first(traced_call(L"IFilterMapper2::UnregisterFilter " + class_key, hr));
        }
        const HRESULT hr = HRESULT_FROM_WIN32(RegDeleteTreeW(HKEY_CLASSES_ROOT, class_key.c_str()));
        if (FAILED(hr) && !absent(hr)) keep_first(traced_call(L"RegDeleteTreeW " + class_key, hr));
    }
    return result;
}

}  // namespace DShow
