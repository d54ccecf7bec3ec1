#include "virtualcam/virtualcam_factory.h"

#include <strmif.h>

#include "virtualcam/instance_identity.h"
#include "virtualcam/module_state.h"
#include "virtualcam/virtualcam_filter.h"

ZavVirtualCamFactory::ZavVirtualCamFactory(REFCLSID clsid) : clsid_(clsid) {}

STDMETHODIMP ZavVirtualCamFactory::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) {
        return E_NOINTERFACE;
    }
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) ZavVirtualCamFactory::AddRef() {
    return static_cast<ULONG>(reference_count_.fetch_add(1) + 1);
}

STDMETHODIMP_(ULONG) ZavVirtualCamFactory::Release() {
    const LONG count = reference_count_.fetch_sub(1) - 1;
    if (count == 0) {
        delete this;
    }
    return static_cast<ULONG>(count);
}

STDMETHODIMP ZavVirtualCamFactory::CreateInstance(IUnknown* outer, REFIID riid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (outer != nullptr) {
        return E_NOINTERFACE;  // the filter cannot be aggregated
    }
    // Other interfaces of the filter are reached through its QueryInterface.
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IBaseFilter)) {
        return E_NOINTERFACE;
    }
    const std::int32_t instance = instance_from_clsid(clsid_);
    if (instance < 0) {
        return E_NOINTERFACE;
    }
    ZavVirtualCamFilter* filter = nullptr;
    const HRESULT hr = ZavVirtualCamFilter::Create(instance, &filter);
    if (FAILED(hr)) {
        return hr;
    }
    // One pointer serves as IUnknown and IBaseFilter; its one reference is
    // the caller's.
    *out = static_cast<IBaseFilter*>(filter);
    return S_OK;
}

STDMETHODIMP ZavVirtualCamFactory::LockServer(BOOL lock) {
    if (lock) {
        module_object_count.fetch_add(1);
    } else {
        module_object_count.fetch_sub(1);
    }
    return S_OK;
}
