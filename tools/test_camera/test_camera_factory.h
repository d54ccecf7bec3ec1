// The class factory of one test camera device. Windows only.
#pragma once

#include <windows.h>
#include <unknwn.h>
#include <wrl/client.h>

#include "tools/test_camera/test_camera_devices.h"

namespace test_camera {

// The device whose CLSID this is, or null.
const Device* device_of(REFCLSID clsid);

// A new factory for `device`; null when out of memory.
Microsoft::WRL::ComPtr<IClassFactory> create_factory(const Device& device);

}  // namespace test_camera
