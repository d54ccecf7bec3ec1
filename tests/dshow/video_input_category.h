// The video input category as a DirectShow client reads it: each device's
// friendly name, CLSID and merit from its moniker's property bag. COM must be
// initialised on the calling thread. Windows only.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct CategoryDevice {
    std::wstring name;
    std::wstring clsid;  // as registered: braces, upper-case digits
    // The merit the filter mapper recorded in FilterData; nothing when that
    // is missing or too short to hold one.
    std::optional<DWORD> merit;
    Microsoft::WRL::ComPtr<IMoniker> moniker;
};

// Every device of the category; empty when it is empty or cannot be read.
std::vector<CategoryDevice> video_input_devices();

// The device of that friendly name, or null.
const CategoryDevice* find_device(const std::vector<CategoryDevice>& devices, const std::wstring& name);

// The text form of a CLSID, as registration writes it.
std::wstring clsid_text(REFCLSID clsid);

}  // namespace test_support
