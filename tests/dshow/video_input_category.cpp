/*
 * Reads the video input category into plain records, so that later lookups touch only memory.
 * video_input_devices walks the monikers and passes each property bag to the two readers; a
 * property that cannot be read leaves its field empty and the device still goes on the list.
 * find_device then searches the finished list, and clsid_text gives a CLSID in a form that
 * compares with a record's clsid.
 */
#include "tests/dshow/video_input_category.h"

#include <oleauto.h>

#include <algorithm>
#include <cstring>

#include "common/win/scoped_variant.h"

namespace test_support {
namespace {

using Microsoft::WRL::ComPtr;

std::wstring read_string(IPropertyBag* bag, const wchar_t* name) {
    ScopedVariant value;
    return SUCCEEDED(bag->Read(name, value.get(), nullptr)) ? value.text() : std::wstring();
}

// FilterData, the filter mapper's record of the filter, begins with two
// little-endian DWORDs: the record's version, then the merit.
std::optional<DWORD> read_merit(IPropertyBag* bag) {
    ScopedVariant holder;
    std::optional<DWORD> merit;
    const VARIANT& value = *holder.get();
    // The type is checked before parray is used, because that union member means an array only
    // under VT_ARRAY.
    if (SUCCEEDED(bag->Read(L"FilterData", holder.get(), nullptr)) && value.vt == (VT_ARRAY | VT_UI1) &&
        SafeArrayGetDim(value.parray) == 1) {
        LONG lower = 0;
        LONG upper = -1;
        SafeArrayGetLBound(value.parray, 1, &lower);
        SafeArrayGetUBound(value.parray, 1, &upper);
        void* data = nullptr;
        // Both bounds are inclusive: 0 and 7 make 8 bytes, the least that holds both DWORDs.
        if (upper - lower + 1 >= 8 && SUCCEEDED(SafeArrayAccessData(value.parray, &data))) {
            DWORD read = 0;
            // Bytes 4 to 7 hold the merit: 00 00 20 00 reads as 0x00200000.
            std::memcpy(&read, static_cast<const BYTE*>(data) + 4, sizeof read);
            merit = read;
            SafeArrayUnaccessData(value.parray);
        }
    }
    return merit;
}

}  // namespace

std::vector<CategoryDevice> video_input_devices() {
    std::vector<CategoryDevice> devices;
    ComPtr<ICreateDevEnum> enumerator;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&enumerator)))) {
        return devices;
    }
    ComPtr<IEnumMoniker> monikers;
    // S_FALSE: the category is empty.
    if (enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) != S_OK) return devices;
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)))) {
            devices.push_back({read_string(bag.Get(), L"FriendlyName"), read_string(bag.Get(), L"CLSID"),
                               read_merit(bag.Get()), moniker});
        }
        moniker.Reset();
    }
    return devices;
}

const CategoryDevice* find_device(const std::vector<CategoryDevice>& devices, const std::wstring& name) {
    const auto found =
        std::find_if(devices.begin(), devices.end(), [&](const CategoryDevice& d) { return d.name == name; });
    // The pointer goes into the caller's vector, so it lasts only while that vector lives
    // unchanged. The first of several equal names wins.
    return found == devices.end() ? nullptr : &*found;
}

std::wstring clsid_text(REFCLSID clsid) {
    // 32 digits, 4 hyphens and 2 braces make 38 characters, and the terminating null the 39th.
    wchar_t text[39] = {};
    StringFromGUID2(clsid, text, 39);
    return text;
}

}  // namespace test_support
