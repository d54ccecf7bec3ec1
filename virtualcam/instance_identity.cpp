#include "virtualcam/instance_identity.h"

#include <cwchar>

namespace {

// {C3A9D3C4-6BB8-4D9E-B22E-0A49A34A7E7A}
constexpr CLSID base_clsid = {0xC3A9D3C4, 0x6BB8, 0x4D9E, {0xB2, 0x2E, 0x0A, 0x49, 0xA3, 0x4A, 0x7E, 0x7A}};

}  // namespace

CLSID clsid_for_instance(const CLSID& base, std::int32_t instance) {
    CLSID clsid = base;
    clsid.Data4[7] = static_cast<unsigned char>(clsid.Data4[7] + static_cast<unsigned>(instance));
    return clsid;
}

std::int32_t instance_for_clsid(const CLSID& base, REFCLSID clsid) {
    for (std::int32_t n = 0; n < instance_count; ++n) {
        if (IsEqualCLSID(clsid, clsid_for_instance(base, n))) {
            return n;
        }
    }
    return -1;
}

CLSID instance_clsid(std::int32_t instance) {
    return clsid_for_instance(base_clsid, instance);
}

std::int32_t instance_from_clsid(REFCLSID clsid) {
    return instance_for_clsid(base_clsid, clsid);
}

const wchar_t* camera_friendly_name(std::int32_t instance, wchar_t (&name)[64]) {
    // swprintf reports truncation by a negative result and may leave the
    // buffer unterminated then; the last unit is set either way.
    std::swprintf(name, 64, L"ZAV Virtual Camera %d", static_cast<int>(instance));
    name[63] = L'\0';
    return name;
}
