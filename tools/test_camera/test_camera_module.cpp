// The exports of zav-test-camera.dll.
#include <windows.h>
#include <objbase.h>

#include "common/win/com_scope.h"
#include "tools/test_camera/test_camera_factory.h"
#include "tools/test_camera/test_camera_filter.h"
#include "tools/test_camera/test_camera_registration.h"

namespace {

// The DLL's own handle, not the host process's, so registration records the path of this module.
HMODULE this_module = nullptr;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        this_module = instance;
        // DllMain does no work per thread, so the thread attach and detach calls are switched off.
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // out is already null here, so both early returns below leave the caller with a null pointer.
    const test_camera::Device* device = test_camera::device_of(clsid);
    if (device == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
    const Microsoft::WRL::ComPtr<IClassFactory> factory = test_camera::create_factory(*device);
    if (!factory) return E_OUTOFMEMORY;
    // The caller's reference comes from QueryInterface. The local ComPtr drops its own on return,
    // so a refused interface leaves no reference behind.
    return factory->QueryInterface(riid, out);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return test_camera::module_object_count.load() == 0 ? S_OK : S_FALSE;
}

// Registration tools may call us with or without COM; ComScope undoes only
// its own initialisation.
extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    const ComScope com(ComScope::Apartment::MultiThreaded);
    return test_camera::register_devices(this_module);
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    const ComScope com(ComScope::Apartment::MultiThreaded);
    return test_camera::unregister_devices();
}
