/*
 * Builds one table with a row for each entry of kDevices and hands it to the shared DShow helpers,
 * both to register and to unregister, so the two always work on the same class ids. The rows
 * differ in class id and name and share one filter description.
 */
#include "tools/test_camera/test_camera_registration.h"

#include <dshow.h>

#include <array>
#include <cstddef>
#include <iterator>

#include "dshow/filter_registration.h"
#include "tools/test_camera/test_camera_devices.h"

namespace test_camera {
namespace {

// One capture pin of any video type, merit "do not use", for every device.
const REGPINTYPES pin_type{&MEDIATYPE_Video, &GUID_NULL};
const REGFILTERPINS2 capture_pin = [] {
    REGFILTERPINS2 pin{};
    pin.dwFlags = REG_PINFLAG_B_OUTPUT;
    pin.cInstances = 1;
    pin.nMediaTypes = 1;
    pin.lpMediaType = &pin_type;
    pin.clsPinCategory = &PIN_CATEGORY_CAPTURE;
    return pin;
}();
// Defined after capture_pin, whose address it takes. Table rows hold a pointer to it, hence the
// static storage.
const REGFILTER2 device_filter = DShow::filter_description(MERIT_DO_NOT_USE, {&capture_pin, 1});

std::array<DShow::FilterRegistration, std::size(kDevices)> device_table() {
    std::array<DShow::FilterRegistration, std::size(kDevices)> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = {to_guid(kDevices[i]->clsid), kDevices[i]->name, &device_filter};
    }
    return table;
}

}  // namespace

HRESULT register_devices(HMODULE module) {
    return DShow::register_filters(device_table(), module);
}

HRESULT unregister_devices() {
    return DShow::unregister_filters(device_table());
}

}  // namespace test_camera
