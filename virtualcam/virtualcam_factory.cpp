/*
 * Makes camera filters for COM clients. A factory keeps the class identifier it was created with,
 * and CreateInstance maps that to an instance number and hands out a new filter. LockServer moves
 * the same count that DllCanUnloadNow reads.
 */
#include "virtualcam/virtualcam_factory.h"

#include <strmif.h>

#include "virtualcam/instance_identity.h"
#include "virtualcam/module_state.h"
#include "virtualcam/virtualcam_filter.h"

Microsoft::WRL::ComPtr<ZavVirtualCamFactory> ZavVirtualCamFactory::Create(REFCLSID clsid) {
    // The lambda is written inside a member so that it can reach the private constructor.
    return DShow::make_com_object([&] { return new ZavVirtualCamFactory(clsid); });
}

ZavVirtualCamFactory::ZavVirtualCamFactory(REFCLSID clsid) : clsid_(clsid) {}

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
    // The constructor accepts any identifier, so an unknown one is only refused here.
    const std::int32_t instance = instance_from_clsid(clsid_);
    if (instance < 0) {
        return E_NOINTERFACE;
    }
    // Create also returns null when the filter's events or frame thread could not be made; the
    // caller sees E_OUTOFMEMORY for those too.
    Microsoft::WRL::ComPtr<ZavVirtualCamFilter> filter = ZavVirtualCamFilter::Create(instance);
    if (!filter) {
        return E_OUTOFMEMORY;
    }
    // One pointer serves as IUnknown and IBaseFilter; Create's reference
    // becomes the caller's.
    *out = static_cast<IBaseFilter*>(filter.Detach());
    return S_OK;
}

// Each TRUE needs one matching FALSE, since live filters share this count.
STDMETHODIMP ZavVirtualCamFactory::LockServer(BOOL lock) {
    if (lock) {
        module_object_count.fetch_add(1);
    } else {
        module_object_count.fetch_sub(1);
    }
    return S_OK;
}
