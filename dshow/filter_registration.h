// Self-registration of a module's capture filters from a table: each one as
// a COM class under HKEY_CLASSES_ROOT\CLSID and as a device of the filter
// mapper's video input category. Both COM servers register through this.
// Runs on the caller's thread, which must have initialised COM.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <span>

namespace DShow {

// One filter of the module.
struct FilterRegistration {
    CLSID clsid;
    // The class key's default value and the device's friendly name.
    const wchar_t* name;
    // What the filter mapper records for the device: merit, pins and their
    // media types. Each module keeps its own as data.
    const REGFILTER2* filter;
};

// The filter mapper's description of a filter with these pins: version 1
// for REGFILTERPINS, version 2 for REGFILTERPINS2. It points into `pins`.
REGFILTER2 filter_description(DWORD merit, std::span<const REGFILTERPINS> pins);
REGFILTER2 filter_description(DWORD merit, std::span<const REGFILTERPINS2> pins);

// For every entry, in order: CLSID\{clsid} with `name`, its InprocServer32
// subkey with the full path of `module` and ThreadingModel "Both", and the
// filter mapper's entry in CLSID_VideoInputDeviceCategory. All or nothing:
// the first failure unregisters every entry of the table again and is
// returned. A module path that cannot be had whole fails before anything is
// written.
HRESULT register_filters(std::span<const FilterRegistration> filters, HMODULE module);

// Removes the filter mapper's entry and the class keys of every entry, each
// attempted; the first failure, or S_OK. What is already absent is no
// failure.
HRESULT unregister_filters(std::span<const FilterRegistration> filters);

}  // namespace DShow
