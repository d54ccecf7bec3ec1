/*
 * Derives each instance's class identifier from one base value, maps identifiers back to instances
 * and formats them as text.
 */
#include "mfcamera/mf_source_identity.h"

#include <objbase.h>

#include "virtualcam/instance_identity.h"

namespace {

constexpr CLSID base_clsid = {0x5E0B7A31, 0x2C4D, 0x4F6A, {0x9E, 0x1B, 0x7D, 0x3C, 0x2A, 0x9F, 0x4B, 0x10}};

}  // namespace

CLSID mf_source_clsid(std::int32_t instance) {
    return clsid_for_instance(base_clsid, instance);
}

std::int32_t mf_source_instance_from_clsid(REFCLSID clsid) {
    return instance_for_clsid(base_clsid, clsid);
}

const wchar_t* mf_source_clsid_string(std::int32_t instance, wchar_t (&text)[40]) {
    // Zero means that the text did not fit; the buffer then becomes an empty string, so that
    // callers always get a terminated one.
    if (StringFromGUID2(mf_source_clsid(instance), text, 40) == 0) {
        text[0] = L'\0';
    }
    return text;
}
