// The registered test cameras, as a DirectShow client finds them: by friendly
// name in the video input category, created through their monikers.
#include <gtest/gtest.h>

#include <map>
#include <cwchar>
#include <string>

#include "tests/dshow/camera_loader.h"

namespace {

using Microsoft::WRL::ComPtr;

struct Found {
    ComPtr<IMoniker> moniker;
    std::wstring clsid;
};

std::wstring read_string(IPropertyBag* bag, const wchar_t* name) {
    VARIANT value;
    VariantInit(&value);
    std::wstring text;
    if (SUCCEEDED(bag->Read(name, &value, nullptr)) && value.vt == VT_BSTR) text = value.bstrVal;
    VariantClear(&value);
    return text;
}

std::map<std::wstring, Found> video_input_devices() {
    std::map<std::wstring, Found> devices;
    ComPtr<ICreateDevEnum> enumerator;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&enumerator)))) {
        return devices;
    }
    ComPtr<IEnumMoniker> monikers;
    if (enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) != S_OK) return devices;
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)))) {
            devices[read_string(bag.Get(), L"FriendlyName")] = Found{moniker, read_string(bag.Get(), L"CLSID")};
        }
        moniker.Reset();
    }
    return devices;
}

std::wstring registry_string(const std::wstring& key, const wchar_t* value) {
    wchar_t data[MAX_PATH] = {};
    DWORD bytes = sizeof(data);
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), value, RRF_RT_REG_SZ, nullptr, data, &bytes) != ERROR_SUCCESS) {
        return L"";
    }
    return data;
}

TEST(RegistrationTest, EveryDeviceIsFoundByNameAndCreatedThroughItsMoniker) {
    const ComScope com(ComScope::Apartment::MultiThreaded);
    const std::map<std::wstring, Found> devices = video_input_devices();
    for (const test_camera::Device* device : test_camera::kDevices) {
        SCOPED_TRACE(testing::Message() << std::string(device->name, device->name + std::wcslen(device->name)));
        const auto found = devices.find(device->name);
        ASSERT_NE(found, devices.end());
        wchar_t clsid[40] = {};
        ASSERT_GT(StringFromGUID2(test_camera::to_guid(device->clsid), clsid, 40), 0);
        EXPECT_EQ(found->second.clsid, clsid);

        const std::wstring server = std::wstring(L"CLSID\\") + clsid + L"\\InprocServer32";
        EXPECT_EQ(registry_string(server, L"ThreadingModel"), L"Both");
        const std::wstring path = registry_string(server, nullptr);
        ASSERT_GE(path.size(), 20u);
        EXPECT_EQ(path.substr(path.size() - 20), L"\\zav-test-camera.dll");

        ComPtr<IBaseFilter> filter;
        ASSERT_EQ(found->second.moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&filter)), S_OK);
        CLSID created = GUID_NULL;
        ASSERT_EQ(filter->GetClassID(&created), S_OK);
        EXPECT_TRUE(IsEqualCLSID(created, test_camera::to_guid(device->clsid)));
        FILTER_INFO info{};
        ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
        EXPECT_EQ(std::wstring(info.achName), device->name);
    }
}

}  // namespace
