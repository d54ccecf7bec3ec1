// Registration of the module as clients find it: regsvr32 writes the class
// keys and the video input category entries, and removes them again. The
// module is left registered, as the test fixture expects.
#include <windows.h>
#include <dshow.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <cwctype>
#include <string>
#include <vector>

#include "tests/dshow/video_input_category.h"
#include "tests/virtualcam/camera_module.h"

namespace {

// regsvr32 of the build's module with `switches`; its exit code, or -1.
int regsvr32(const std::wstring& switches) {
    std::wstring command = L"regsvr32.exe /s " + switches + L" \"" + ZAV_MODULE_PATH + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return -1;
    }
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, 60'000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &code);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

// A REG_SZ value under HKEY_CLASSES_ROOT, or nothing when absent.
std::optional<std::wstring> class_value(const std::wstring& key, const wchar_t* name) {
    wchar_t data[1024] = {};
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(data);
}

bool class_key_exists(const std::wstring& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(handle);
    return true;
}

std::wstring lower(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

std::wstring clsid_key(const CLSID& clsid) {
    return L"CLSID\\" + test_support::clsid_text(clsid);
}

using test_support::CategoryDevice;
using test_support::find_device;
using test_support::video_input_devices;

class Registration : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    void TearDown() override {
        // Whatever happened above, the module is registered again.
        EXPECT_EQ(regsvr32(L""), 0);
        CoUninitialize();
    }
};

const struct {
    int instance;
    CLSID clsid;
    const wchar_t* name;
} instances[] = {{0, camera0_clsid, L"ZAV Virtual Camera 0"}, {1, camera1_clsid, L"ZAV Virtual Camera 1"}};

void expect_registered(const std::wstring& module_path) {
    const std::vector<CategoryDevice> devices = video_input_devices();
    for (const auto& c : instances) {
        SCOPED_TRACE(testing::Message() << "instance " << c.instance);
        const std::wstring key = clsid_key(c.clsid);
        EXPECT_EQ(class_value(key, nullptr), std::optional<std::wstring>(c.name));
        const std::optional<std::wstring> server = class_value(key + L"\\InprocServer32", nullptr);
        ASSERT_TRUE(server.has_value());
        EXPECT_EQ(lower(*server), lower(module_path));
        EXPECT_EQ(class_value(key + L"\\InprocServer32", L"ThreadingModel"), std::optional<std::wstring>(L"Both"));
        const CategoryDevice* device = find_device(devices, c.name);
        EXPECT_NE(device, nullptr) << "not in the video input category";
        if (device != nullptr) {
            // A higher merit would let graph builders pick the camera on
            // their own.
            EXPECT_EQ(device->merit, std::optional<DWORD>(0x00200000)) << "merit is not MERIT_DO_NOT_USE";
        }
    }
}

void expect_unregistered() {
    const std::vector<CategoryDevice> devices = video_input_devices();
    for (const auto& c : instances) {
        SCOPED_TRACE(testing::Message() << "instance " << c.instance);
        EXPECT_FALSE(class_key_exists(clsid_key(c.clsid)));
        EXPECT_EQ(find_device(devices, c.name), nullptr) << "still in the video input category";
    }
}

TEST_F(Registration, Regsvr32RegistersBothCamerasAndRemovesThemAgain) {
    // The path as the loader reports it, which is what registration writes.
    std::wstring module_path;
    {
        CameraModule module;
        ASSERT_TRUE(module.load());
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(module.library, path, MAX_PATH);
        module_path = path;
        module.unload();
    }
    const struct {
        const char* step;
        const wchar_t* switches;
        bool registered_after;
    } steps[] = {
        {"register", L"", true},
        {"register again over an existing registration", L"", true},
        {"unregister", L"/u", false},
        {"unregister with nothing registered", L"/u", false},
        {"DllInstall(TRUE)", L"/n /i:anything", true},
        {"DllInstall(FALSE)", L"/u /n /i:anything", false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        ASSERT_EQ(regsvr32(s.switches), 0);
        if (s.registered_after) {
            expect_registered(module_path);
        } else {
            expect_unregistered();
        }
    }
}

// A registry that refuses one write: camera 1's class key, made volatile
// beforehand, cannot take a lasting InprocServer32 subkey. Camera 0, already
// registered whole by then, must go again with it.
TEST_F(Registration, AFailedRegistrationLeavesNothingRegistered) {
    ASSERT_EQ(regsvr32(L"/u"), 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, clsid_key(camera1_clsid).c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_NE(regsvr32(L""), 0);
    expect_unregistered();
}

TEST_F(Registration, ClientsOpenTheCamerasThroughCom) {
    ASSERT_EQ(regsvr32(L""), 0);
    const std::vector<CategoryDevice> devices = video_input_devices();
    for (const auto& c : instances) {
        SCOPED_TRACE(testing::Message() << "instance " << c.instance);
        const CategoryDevice* device = find_device(devices, c.name);
        ASSERT_NE(device, nullptr);
        // The way capture clients open a device: bind its moniker.
        ComPtr<IBaseFilter> bound;
        ASSERT_EQ(device->moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&bound)), S_OK);
        CLSID clsid{};
        EXPECT_EQ(bound->GetClassID(&clsid), S_OK);
        EXPECT_TRUE(IsEqualCLSID(clsid, c.clsid));
        // And by class, through the registered server and its factory.
        ComPtr<IBaseFilter> created;
        ASSERT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&created)), S_OK);
        FILTER_INFO info{};
        ASSERT_EQ(created->QueryFilterInfo(&info), S_OK);
        EXPECT_EQ(std::wstring(info.achName), c.name);
        if (info.pGraph != nullptr) {
            info.pGraph->Release();
        }
        EXPECT_EQ(bound.Detach()->Release(), 0u);
        EXPECT_EQ(created.Detach()->Release(), 0u);
    }
}

}  // namespace
