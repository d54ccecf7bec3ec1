// The class factory of one virtual camera instance: DllGetClassObject hands
// one out per request, and CreateInstance makes a filter of the instance its
// class identifier names.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <wrl/client.h>

#include "dshow/com_object.h"

class ZavVirtualCamFactory final : public DShow::ComObject<IClassFactory> {
public:
    // Null when out of memory.
    static Microsoft::WRL::ComPtr<ZavVirtualCamFactory> Create(REFCLSID clsid);

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** out) override;
    // Holds the module loaded (a factory alone does not).
    STDMETHODIMP LockServer(BOOL lock) override;

private:
    explicit ZavVirtualCamFactory(REFCLSID clsid);
    ~ZavVirtualCamFactory() override = default;

    const CLSID clsid_;
};
