// Registration of the test camera devices in the video input category.
// Windows only; the caller has initialised COM on the thread.
#pragma once

#include <windows.h>

namespace test_camera {

// Every device or none: HKCR\CLSID\{clsid} (name, InprocServer32 = the full
// path of `module`, ThreadingModel "Both") and the filter mapper's entry. A
// failure unregisters every device again and is returned.
HRESULT register_devices(HMODULE module);
// Removes both for every device; entries already gone are not an error.
HRESULT unregister_devices();

}  // namespace test_camera
