#include "tools/test_camera/test_camera_factory.h"

#include <atomic>
#include <new>

#include "tools/test_camera/test_camera_filter.h"

namespace test_camera {
namespace {

class Factory final : public IClassFactory {
public:
    explicit Factory(const Device& device) : device_(device) { ++module_object_count; }

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++references_); }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG count = --references_;
        if (count == 0) delete this;
        return static_cast<ULONG>(count);
    }

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        auto* filter = new (std::nothrow) TestCameraFilter(device_);
        if (filter == nullptr) return E_OUTOFMEMORY;
        // The constructor's reference goes once the caller has its own.
        const HRESULT hr = filter->QueryInterface(riid, out);
        filter->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        if (lock) {
            ++module_object_count;
        } else {
            --module_object_count;
        }
        return S_OK;
    }

private:
    ~Factory() { --module_object_count; }

    std::atomic<LONG> references_{1};
    const Device& device_;
};

}  // namespace

const Device* device_of(REFCLSID clsid) {
    for (const Device* device : kDevices) {
        if (IsEqualCLSID(clsid, to_guid(device->clsid))) return device;
    }
    return nullptr;
}

IClassFactory* create_factory(const Device& device) { return new (std::nothrow) Factory(device); }

}  // namespace test_camera
