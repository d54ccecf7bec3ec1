/*
 * Maps a CLSID to a row of the device table and makes the COM class factory that builds that
 * device's filter. Factories and server locks both add to module_object_count, the same counter
 * the filters use.
 */
#include "tools/test_camera/test_camera_factory.h"

#include "dshow/com_object.h"

#include "tools/test_camera/test_camera_filter.h"

namespace test_camera {
namespace {

class Factory final : public DShow::ComObject<IClassFactory> {
public:
    static Microsoft::WRL::ComPtr<IClassFactory> Create(const Device& device) {
        return DShow::make_com_object([&] { return new Factory(device); });
    }

    // The out pointer is cleared before the other checks, so a refused call leaves it null. If
    // QueryInterface fails, `filter` holds the last reference and destroys the new filter on
    // return.
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        const Microsoft::WRL::ComPtr<TestCameraFilter> filter = TestCameraFilter::Create(device_);
        if (!filter) return E_OUTOFMEMORY;
        // The caller's reference is its own; Create's goes with `filter`.
        return filter->QueryInterface(riid, out);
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
    explicit Factory(const Device& device) : device_(device) { ++module_object_count; }
    ~Factory() override { --module_object_count; }

    // Held by reference, so the device must outlive the factory; the rows in kDevices have static
    // storage.
    const Device& device_;
};

}  // namespace

const Device* device_of(REFCLSID clsid) {
    for (const Device* device : kDevices) {
        if (IsEqualCLSID(clsid, to_guid(device->clsid))) return device;
    }
    return nullptr;
}

Microsoft::WRL::ComPtr<IClassFactory> create_factory(const Device& device) {
    return Factory::Create(device);
}

}  // namespace test_camera
