// The registered test cameras, as a DirectShow client finds them: by friendly
// name in the video input category, created through their monikers.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "tests/dshow/camera_loader.h"
#include "tests/dshow/video_input_category.h"
#include "common/win/com_scope.h"

namespace {

using Microsoft::WRL::ComPtr;

// Gives an empty string when the key or value is absent, is not a REG_SZ, or does not fit into
// MAX_PATH characters; a null value name reads the key's default value.
std::wstring registry_string(const std::wstring& key, const wchar_t* value) {
    wchar_t data[MAX_PATH] = {};
    DWORD bytes = sizeof(data);
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), value, RRF_RT_REG_SZ, nullptr, data, &bytes) != ERROR_SUCCESS) {
        return L"";
    }
    return data;
}

TEST(RegistrationTest, EveryDeviceIsFoundByNameAndCreatedThroughItsMoniker) {
    // Declared first so that it is destroyed last, after the monikers and filters that need COM.
    const ComScope com(ComScope::Apartment::MultiThreaded);
    const std::vector<test_support::CategoryDevice> devices = test_support::video_input_devices();
    for (const test_camera::Device* device : test_camera::kDevices) {
        SCOPED_TRACE(testing::Message() << std::string(device->name, device->name + std::wcslen(device->name)));
        const test_support::CategoryDevice* found = test_support::find_device(devices, device->name);
        ASSERT_NE(found, nullptr);
        // A GUID in braces takes 38 characters and the terminator one more.
        wchar_t clsid[40] = {};
        ASSERT_GT(StringFromGUID2(test_camera::to_guid(device->clsid), clsid, 40), 0);
        EXPECT_EQ(found->clsid, clsid);
        // Clients open the test cameras by name; graph builders must not
        // pick them on their own.
        EXPECT_EQ(found->merit, std::optional<DWORD>(0x00200000)) << "merit is not MERIT_DO_NOT_USE";

        const std::wstring server = std::wstring(L"CLSID\\") + clsid + L"\\InprocServer32";
        EXPECT_EQ(registry_string(server, L"ThreadingModel"), L"Both");
        const std::wstring path = registry_string(server, nullptr);
        // The file name with its leading backslash is 20 characters; a shorter path would make the
        // subtraction below wrap around.
        ASSERT_GE(path.size(), 20u);
        EXPECT_EQ(path.substr(path.size() - 20), L"\\zav-test-camera.dll");

        ComPtr<IBaseFilter> filter;
        // Binding goes through the registered moniker, so it shows that the class can be created
        // from its registration, not just that the entries read well.
        ASSERT_EQ(found->moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&filter)), S_OK);
        CLSID created = GUID_NULL;
        ASSERT_EQ(filter->GetClassID(&created), S_OK);
        EXPECT_TRUE(IsEqualCLSID(created, test_camera::to_guid(device->clsid)));
        FILTER_INFO info{};
        // The filter has joined no graph, so info holds no graph reference that would have to be
        // released.
        ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
        EXPECT_EQ(std::wstring(info.achName), device->name);
    }
}

}  // namespace
