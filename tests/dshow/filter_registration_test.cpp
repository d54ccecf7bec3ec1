// The table-driven registration both COM servers use, on a table of two
// made-up filters whose server is this test program (never loaded): a failure
// at any step leaves nothing of the table registered, and unregistering what
// is absent is no failure.
#include <gtest/gtest.h>

#include <string>

#include "common/win/com_scope.h"
#include "dshow/filter_registration.h"
#include "tests/dshow/video_input_category.h"

namespace {

// Last in the category's sorted keys: Wine's device enumerator walks them by
// index, so adding or removing these never makes another test's walk skip a
// device.
const CLSID first_clsid = {0xFFFFFFFF, 0x3D4A, 0x4F7B, {0x9A, 0x61, 0x2E, 0x8D, 0x4C, 0x13, 0x70, 0xA1}};
const CLSID second_clsid = {0xFFFFFFFF, 0x3D4A, 0x4F7B, {0x9A, 0x61, 0x2E, 0x8D, 0x4C, 0x13, 0x70, 0xA2}};
constexpr wchar_t first_name[] = L"ZAV Registration Test First";
constexpr wchar_t second_name[] = L"ZAV Registration Test Second";

REGFILTER2 description(DWORD version) {
    REGFILTER2 filter{};
    filter.dwVersion = version;
    filter.dwMerit = MERIT_DO_NOT_USE;
    return filter;
}
const REGFILTER2 valid = description(2);
// A version no filter mapper knows: Wine's answers E_NOTIMPL.
const REGFILTER2 refused = description(3);

std::wstring class_key(REFCLSID clsid) {
    return L"CLSID\\" + test_support::clsid_text(clsid);
}

bool class_key_exists(REFCLSID clsid) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, class_key(clsid).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

class FilterRegistrationTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(DShow::unregister_filters(table_), S_OK); }
    void TearDown() override { EXPECT_EQ(DShow::unregister_filters(table_), S_OK); }

    void expect_nothing_registered() const {
        const std::vector<test_support::CategoryDevice> devices = test_support::video_input_devices();
        for (const DShow::FilterRegistration& entry : table_) {
            SCOPED_TRACE(testing::Message() << "entry " << (&entry - table_));
            EXPECT_FALSE(class_key_exists(entry.clsid));
            EXPECT_EQ(test_support::find_device(devices, entry.name), nullptr);
        }
    }

    const ComScope com_{ComScope::Apartment::MultiThreaded};
    DShow::FilterRegistration table_[2] = {{first_clsid, first_name, &valid}, {second_clsid, second_name, &valid}};
    const HMODULE module_ = GetModuleHandleW(nullptr);
};

TEST_F(FilterRegistrationTest, RegistersEveryEntryAndRemovesThemAgain) {
    for (const char* step : {"register", "register again over it"}) {
        SCOPED_TRACE(step);
        ASSERT_EQ(DShow::register_filters(table_, module_), S_OK);
        const std::vector<test_support::CategoryDevice> devices = test_support::video_input_devices();
        for (const DShow::FilterRegistration& entry : table_) {
            EXPECT_TRUE(class_key_exists(entry.clsid));
            const test_support::CategoryDevice* device = test_support::find_device(devices, entry.name);
            ASSERT_NE(device, nullptr);
            EXPECT_EQ(device->clsid, test_support::clsid_text(entry.clsid));
            EXPECT_EQ(device->merit, std::optional<DWORD>(MERIT_DO_NOT_USE));
        }
    }
    EXPECT_EQ(DShow::unregister_filters(table_), S_OK);
    expect_nothing_registered();
    EXPECT_EQ(DShow::unregister_filters(table_), S_OK) << "what is absent is no failure";
}

// The second entry fails after the first was registered whole; the first
// must go again, and the call's own result must come back.
TEST_F(FilterRegistrationTest, AFailedEntryTakesTheWholeTableBack) {
    const struct {
        const char* step;
        bool volatile_class_key;
        const REGFILTER2* second_filter;
        HRESULT expected;
    } cases[] = {
        // The registry refuses a lasting InprocServer32 below a volatile key.
        {"class key", true, &valid, HRESULT_FROM_WIN32(ERROR_CHILD_MUST_BE_VOLATILE)},
        {"filter mapper", false, &refused, E_NOTIMPL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        if (c.volatile_class_key) {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, class_key(second_clsid).c_str(), 0, nullptr,
                                      REG_OPTION_VOLATILE, KEY_WRITE, nullptr, &key, nullptr),
                      ERROR_SUCCESS);
            RegCloseKey(key);
        }
        table_[1].filter = c.second_filter;
        EXPECT_EQ(DShow::register_filters(table_, module_), c.expected);
        expect_nothing_registered();
    }
}

}  // namespace
