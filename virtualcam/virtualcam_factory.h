// The class factory of one virtual camera instance: DllGetClassObject hands
// one out per request, and CreateInstance makes a filter of the instance its
// class identifier names.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>

class ZavVirtualCamFactory final : public IClassFactory {
public:
    // Reference count 1: the caller's.
    explicit ZavVirtualCamFactory(REFCLSID clsid);

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** out) override;
    // Holds the module loaded (a factory alone does not).
    STDMETHODIMP LockServer(BOOL lock) override;

private:
    ~ZavVirtualCamFactory() = default;

    std::atomic<LONG> reference_count_{1};
    const CLSID clsid_;
};
