/*
 * Tells this system's virtual cameras from other capture devices by class identifier, and checks
 * the registry for an installed one. The refusal and the listing note share one lookup, so they
 * agree on every camera: a negative instance makes both return an empty result.
 */
#include "forwarder/own_cameras.h"

#include "forwarder/display_name.h"
#include "virtualcam/instance_identity.h"

std::int32_t own_camera_instance(const DShow::CaptureDeviceInfo& camera) {
    if (IsEqualCLSID(camera.clsid, GUID_NULL)) {
        return -1;
    }
    return instance_from_clsid(camera.clsid);
}

ForwardResult refuse_own_camera(const DShow::CaptureDeviceInfo& camera) {
    const std::int32_t instance = own_camera_instance(camera);
    if (instance < 0) {
        return {};
    }
    std::string message = "\"";
    message += display_name_of_wide(camera.name);
    message += "\" is virtual camera ";
    message += std::to_string(instance);
    message += " of this system and cannot be a source: pick a real camera (zav-vcam --list-cameras)";
    return {kExitOwnCamera, message};
}

std::string own_camera_note(const DShow::CaptureDeviceInfo& camera) {
    const std::int32_t instance = own_camera_instance(camera);
    if (instance < 0) {
        return {};
    }
    return "  (virtual camera " + std::to_string(instance) + " of this system: it cannot be a source)\n";
}

bool virtual_camera_registered(std::int32_t instance) {
    // Checked first, so that only numbers from 0 to instance_count - 1 reach instance_clsid.
    if (instance < 0 || instance >= instance_count) {
        return false;
    }
    wchar_t clsid_text[64] = {};
    if (StringFromGUID2(instance_clsid(instance), clsid_text, 64) == 0) {
        return false;
    }
    const std::wstring key = std::wstring(L"CLSID\\") + clsid_text + L"\\InprocServer32";
    // The module's path, as COM reads it to load the module; no key is held.
    DWORD size = 0;
    // With no data buffer only the size is asked for; success means the key's default value
    // exists, whatever its type, not that the module file does.
    return RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_ANY, nullptr, nullptr, &size) == ERROR_SUCCESS;
}
