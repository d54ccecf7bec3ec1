// Self-registration of the two instances: their COM class keys under
// HKEY_CLASSES_ROOT\CLSID and their entries in the video input device
// category of the filter mapper. Runs on the caller's thread.
#pragma once

#include <windows.h>

// Writes (true) or removes (false) the class keys of both instances, both
// always attempted; true only if every one succeeded. False, with nothing
// written or removed, when the module's full path cannot be had.
bool register_com_classes(bool register_classes);

// CLSID\{clsid} with the name, and its InprocServer32 subkey with the path
// and ThreadingModel "Both".
bool register_com_class(REFCLSID clsid, const wchar_t* name, const wchar_t* module_path);

// Deletes CLSID\{clsid} with everything below it; false when it is absent.
bool unregister_com_class(REFCLSID clsid);

// Registers (true) or unregisters (false) both instances with the filter
// mapper, both always attempted; true only if every call succeeded. COM must
// be initialised on the calling thread.
bool register_filters(bool register_filters);
