// The source module's exported entry points (named in its .def file), its
// class factory and its registration: each instance's source as a COM class
// under HKEY_CLASSES_ROOT\CLSID, in-process, threading model "Both". The
// sources are not DirectShow devices: the camera pipeline finds them through
// the virtual-camera registration (zav-mf-cameras), not a device category.
#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <cwchar>
#include <string>

#include "common/win/trace.h"
#include "dshow/com_object.h"
#include "mfcamera/mf_com.h"
#include "mfcamera/mf_media_source.h"
#include "mfcamera/mf_source_identity.h"
#include "virtualcam/instance_identity.h"

// While this is above zero DllCanUnloadNow answers S_FALSE, which keeps COM from unloading code
// that is still in use. Atomic because COM may call in from several threads.
std::atomic<std::int32_t> mf_module_object_count{0};

namespace {

// Set when the process attaches. GetModuleFileNameW needs it to name this module: a null handle
// would give the host program's path instead.
HMODULE this_module = nullptr;

// Class factory bound to one camera instance: DllGetClassObject picks the instance from the
// requested class identifier, and CreateInstance makes a source for that same instance.
class SourceFactory final : public DShow::ComObject<IClassFactory> {
public:
    explicit SourceFactory(std::int32_t instance) : instance_(instance) {}

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        // The smart pointer keeps its own reference across QueryInterface. On success the caller's
        // reference keeps the source alive; if the interface is not supported, leaving the
        // function drops the local reference and the error is returned.
        Microsoft::WRL::ComPtr<ZavMediaSource> source = ZavMediaSource::Create(instance_);
        if (!source) return E_OUTOFMEMORY;
        return source->QueryInterface(riid, out);
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        if (lock) {
            mf_module_object_count.fetch_add(1);
        } else {
            mf_module_object_count.fetch_sub(1);
        }
        return S_OK;
    }

private:
    // Private, so code outside the class cannot put a factory on the stack or delete it through a
    // SourceFactory pointer.
    ~SourceFactory() override = default;
    const std::int32_t instance_;
};

std::wstring class_key(std::int32_t instance) {
    // A GUID in braces takes 38 characters plus the terminating null, so 40 is enough.
    wchar_t clsid[40];
    return std::wstring(L"CLSID\\") + mf_source_clsid_string(instance, clsid);
}

HRESULT set_string(HKEY key, const wchar_t* name, const std::wstring& value) {
    // The registry wants the size in bytes including the terminating null: "Both" is (4 + 1) * 2 =
    // 10 bytes.
    const LSTATUS status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

HRESULT write_string(const std::wstring& key_name, const wchar_t* name, const std::wstring& value) {
    HKEY key = nullptr;
    // Opens the key if it exists and creates it otherwise, so registering again overwrites the old
    // values.
    LSTATUS status =
        RegCreateKeyExW(HKEY_CLASSES_ROOT, key_name.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return traced("RegCreateKeyExW of a source class", HRESULT_FROM_WIN32(status));
    const HRESULT hr = set_string(key, name, value);
    RegCloseKey(key);
    return traced("RegSetValueExW of a source class", hr);
}

// Goes on to the remaining instances after a failure and returns the first error. A key that is
// not there counts as removed, so unregistering twice succeeds.
HRESULT unregister_sources() {
    HRESULT first = S_OK;
    for (std::int32_t n = 0; n < instance_count; ++n) {
        const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, class_key(n).c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && SUCCEEDED(first)) {
            first = traced("RegDeleteTreeW of a source class", HRESULT_FROM_WIN32(status));
        }
    }
    return first;
}

HRESULT register_sources() {
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(this_module, path, MAX_PATH + 1);
    // A path that does not fit is cut and the returned length equals the buffer size, MAX_PATH +
    // 1. The second test catches that, so a truncated path is never registered.
    if (length == 0 || length > MAX_PATH) return traced("GetModuleFileNameW of the source module", E_FAIL);
    for (std::int32_t n = 0; n < instance_count; ++n) {
        wchar_t name[64];
        const std::wstring key = class_key(n);
        // A null value name writes the key's default value: the friendly name here, the server's
        // path under InprocServer32.
        HRESULT hr = write_string(key, nullptr, camera_friendly_name(n, name));
        if (SUCCEEDED(hr)) hr = write_string(key + L"\\InprocServer32", nullptr, path);
        if (SUCCEEDED(hr)) hr = write_string(key + L"\\InprocServer32", L"ThreadingModel", L"Both");
        if (FAILED(hr)) {
            // Removes the keys of all instances, including any from an earlier registration. Its
            // own result is dropped so that the caller sees the error that stopped the
            // registration.
            unregister_sources();  // all or nothing
            return hr;
        }
    }
    return S_OK;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        this_module = instance;
        // DllMain does nothing for threads, so the notifications at each thread's start and end
        // are turned off.
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Negative means that the identifier belongs to none of the instances.
    const std::int32_t instance = mf_source_instance_from_clsid(rclsid);
    if (instance < 0) return CLASS_E_CLASSNOTAVAILABLE;
    Microsoft::WRL::ComPtr<SourceFactory> factory = DShow::make_com_object([&] { return new SourceFactory(instance); });
    if (!factory) return E_OUTOFMEMORY;
    return factory->QueryInterface(riid, out);
}

STDAPI DllCanUnloadNow() {
    return mf_module_object_count.load() == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer() {
    return register_sources();
}

STDAPI DllUnregisterServer() {
    return unregister_sources();
}

}  // extern "C"
