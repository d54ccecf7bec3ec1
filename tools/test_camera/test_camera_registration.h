// Registration of the test camera devices in the video input category.
// Windows only; the caller has initialised COM on the thread.
#pragma once

#include <windows.h>

namespace test_camera {

// HKCR\CLSID\{clsid} (name, InprocServer32 = module_path, ThreadingModel
// "Both") and the filter mapper's entry, for every device.
HRESULT register_devices(const wchar_t* module_path);
// Removes both for every device; entries already gone are not an error.
HRESULT unregister_devices();

}  // namespace test_camera
