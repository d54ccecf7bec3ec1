// The module's exported entry points (named in zav-virtualcam-module64.def).
#include <windows.h>
#include <unknwn.h>

#include "common/win/com_scope.h"
#include "virtualcam/instance_identity.h"
#include "virtualcam/module_state.h"
#include "virtualcam/registration.h"
#include "virtualcam/virtualcam_factory.h"

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        module_handle = instance;
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (!IsEqualIID(riid, IID_IClassFactory) && !IsEqualIID(riid, IID_IUnknown)) {
        return E_NOINTERFACE;
    }
    if (instance_from_clsid(rclsid) < 0) {
        return E_INVALIDARG;
    }
    Microsoft::WRL::ComPtr<ZavVirtualCamFactory> factory = ZavVirtualCamFactory::Create(rclsid);
    if (!factory) {
        return E_OUTOFMEMORY;
    }
    *out = static_cast<IClassFactory*>(factory.Detach());
    return S_OK;
}

STDAPI DllCanUnloadNow() {
    return module_object_count.load() == 0 ? S_OK : S_FALSE;
}

// The module's published results are S_OK or E_FAIL for registering and S_OK
// for unregistering, whatever happened; the call that failed is traced with
// its own result.
STDAPI DllRegisterServer() {
    const ComScope com(ComScope::Apartment::SingleThreaded);
    return SUCCEEDED(register_instances()) ? S_OK : E_FAIL;
}

STDAPI DllUnregisterServer() {
    const ComScope com(ComScope::Apartment::SingleThreaded);
    unregister_instances();
    return S_OK;
}

STDAPI DllInstall(BOOL install, LPCWSTR) {
    return install ? DllRegisterServer() : DllUnregisterServer();
}

}  // extern "C"
