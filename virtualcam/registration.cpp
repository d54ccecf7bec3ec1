#include "virtualcam/registration.h"

#include <dshow.h>

#include <array>
#include <cstddef>

#include "dshow/filter_registration.h"
#include "dshow/media_type.h"
#include "virtualcam/instance_identity.h"
#include "virtualcam/module_state.h"

namespace {

// One output pin with the three formats the filter produces. Merit "do not
// use": no graph builder picks a camera on its own, clients open it by name.
const REGPINTYPES media_types[] = {
    {&MEDIATYPE_Video, &DShow::kSubtypeNV12},
    {&MEDIATYPE_Video, &DShow::kSubtypeI420},
    {&MEDIATYPE_Video, &DShow::kSubtypeYUY2},
};
const REGFILTERPINS output_pin = {
    nullptr, FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, static_cast<UINT>(std::size(media_types)), media_types};
const REGFILTER2 camera_filter = DShow::filter_description(MERIT_DO_NOT_USE, {&output_pin, 1});

// Both instances under the names their filters report.
struct InstanceTable {
    wchar_t names[instance_count][64] = {};
    std::array<DShow::FilterRegistration, instance_count> entries{};
};

void fill(InstanceTable& table) {
    for (std::int32_t n = 0; n < instance_count; ++n) {
        table.entries[static_cast<std::size_t>(n)] = {instance_clsid(n), camera_friendly_name(n, table.names[n]),
                                                      &camera_filter};
    }
}

}  // namespace

HRESULT register_instances() {
    InstanceTable table;
    fill(table);
    return DShow::register_filters(table.entries, module_handle);
}

HRESULT unregister_instances() {
    InstanceTable table;
    fill(table);
    return DShow::unregister_filters(table.entries);
}
