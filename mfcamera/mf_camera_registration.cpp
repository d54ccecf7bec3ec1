/*
 * Registers or removes the virtual cameras by calling system DLLs loaded at run time, and turns
 * the result into an exit code with one message. The entry point first finds the functions it
 * needs, then sets up COM and Media Foundation, then handles the instances in turn until one
 * fails. Each instance gets a short-lived camera object that is created, started or removed, and
 * shut down. The DLL handles must outlive every call and object that comes from them.
 */
#include "mfcamera/mf_camera_registration.h"

#include <windows.h>
#include <mfapi.h>
#include <wrl/client.h>

#include <cstdio>
#include <memory>
#include <type_traits>

#include "common/win/com_scope.h"
#include "mfcamera/mf_declarations.h"
#include "mfcamera/mf_source_identity.h"
#include "virtualcam/instance_identity.h"

namespace {

// unique_ptr skips its deleter for null, so a failed load is simply an empty ModuleHandle.
struct ModuleFreer {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};
using ModuleHandle = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleFreer>;

// The text takes ten characters and a terminator, so 16 is enough; E_ACCESSDENIED gives
// 0x80070005.
std::string hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// The camera of `instance` as the pipeline knows it: the same type,
// lifetime, access, name and source on both registration and removal.
HRESULT create_camera(ZavCreateVirtualCamera create, std::int32_t instance,
                      Microsoft::WRL::ComPtr<ZavVirtualCameraInterface>& camera) {
    wchar_t name[64];
    wchar_t clsid[40];
    return create(ZavVirtualCameraType_SoftwareCameraSource, ZavVirtualCameraLifetime_System,
                  ZavVirtualCameraAccess_AllUsers, camera_friendly_name(instance, name),
                  mf_source_clsid_string(instance, clsid), nullptr, 0, camera.GetAddressOf());
}

// Removal also goes through creation, since Remove is a method of the camera object. The object is
// released on return, while Media Foundation is still started and its DLL loaded.
HRESULT apply(ZavCreateVirtualCamera create, std::int32_t instance, MfCameraCommand command) {
    Microsoft::WRL::ComPtr<ZavVirtualCameraInterface> camera;
    HRESULT hr = create_camera(create, instance, camera);
    if (FAILED(hr)) return hr;
    // This result is the one returned; what Shutdown returns is dropped, so it cannot hide a
    // failure here.
    hr = command == MfCameraCommand::Register ? camera->Start(nullptr) : camera->Remove();
    // A System camera lives on without this object.
    camera->Shutdown();
    return hr;
}

}  // namespace

MfCameraOutcome run_mf_camera_command(MfCameraCommand command) {
    const bool registering = command == MfCameraCommand::Register;
    const ModuleHandle sensor_group(LoadLibraryExW(L"mfsensorgroup.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    const auto create = sensor_group ? reinterpret_cast<ZavCreateVirtualCamera>(reinterpret_cast<void*>(
                                           GetProcAddress(sensor_group.get(), "MFCreateVirtualCamera")))
                                     : nullptr;
    if (create == nullptr) {
        return {MfCameraExit::NotAvailable,
                "This Windows has no virtual cameras for Media Foundation apps (they need Windows 11); "
                "the cameras stay available to DirectShow apps."};
    }
    // Media Foundation from System32 too (Windows N editions have none):
    // nothing of it is imported.
    const ModuleHandle platform(LoadLibraryExW(L"mfplat.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    const auto startup = platform ? reinterpret_cast<HRESULT(WINAPI*)(ULONG, DWORD)>(
                                        reinterpret_cast<void*>(GetProcAddress(platform.get(), "MFStartup")))
                                  : nullptr;
    const auto shutdown = platform ? reinterpret_cast<HRESULT(WINAPI*)()>(
                                         reinterpret_cast<void*>(GetProcAddress(platform.get(), "MFShutdown")))
                                   : nullptr;
    // Both functions are required before either is called, so a successful start can always be
    // matched by a shutdown.
    if (startup == nullptr || shutdown == nullptr) {
        return {MfCameraExit::NotAvailable,
                "This Windows has no Media Foundation; the cameras stay available to DirectShow apps."};
    }
    // Declared after the module handles, so it is destroyed before the DLLs are freed.
    const ComScope com(ComScope::Apartment::MultiThreaded);
    const HRESULT started = startup(MF_VERSION, MFSTARTUP_LITE);
    if (FAILED(started)) {
        return {MfCameraExit::Failed, "Media Foundation could not be started: error " + hex(started) + "."};
    }
    MfCameraOutcome outcome;
    // Stops at the first failure without undoing earlier instances. Don't return from inside the
    // loop: that would skip the shutdown call below.
    for (std::int32_t n = 0; n < instance_count && outcome.code == MfCameraExit::Done; ++n) {
        // An absent camera yields 0x80070490: on removal the loop goes on to the next instance, on
        // registration it ends as Failed.
        const HRESULT hr = apply(create, n, command);
        // Removing a camera that is not there is what was asked for.
        if (FAILED(hr) && !(command == MfCameraCommand::Remove && hr == HRESULT_FROM_WIN32(ERROR_NOT_FOUND))) {
            if (hr == E_ACCESSDENIED) {
                outcome = {MfCameraExit::NeedsAdministrator,
                           std::string(registering ? "Registering" : "Removing") +
                               " the cameras for all users needs administrator rights."};
            } else {
                outcome = {MfCameraExit::Failed, std::string(registering ? "Could not register" : "Could not remove") +
                                                     " ZAV Virtual Camera " + std::to_string(n) + ": error " + hex(hr) +
                                                     "."};
            }
        }
    }
    shutdown();
    // The texts name cameras 0 and 1 literally, so they must follow any change to instance_count.
    if (outcome.code == MfCameraExit::Done) {
        outcome.message = registering ? "ZAV Virtual Camera 0 and 1 are registered for Media Foundation apps."
                                      : "ZAV Virtual Camera 0 and 1 are removed from Media Foundation apps.";
    }
    return outcome;
}
