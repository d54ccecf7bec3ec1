// The Media Foundation interfaces our source and stream objects answer for,
// with the interfaces each one extends, and the module's count of live
// objects. Windows only.
#pragma once

#include <windows.h>
#include <mfidl.h>

#include <atomic>
#include <cstdint>

#include "dshow/com_object.h"
#include "mfcamera/mf_declarations.h"

namespace DShow {

template <>
inline bool answers_for<IMFMediaSourceEx>(REFIID riid) {
    return IsEqualIID(riid, __uuidof(IMFMediaSourceEx)) || IsEqualIID(riid, IID_IMFMediaSource) ||
           IsEqualIID(riid, IID_IMFMediaEventGenerator);
}
template <>
inline bool answers_for<ZavMediaStream2Interface>(REFIID riid) {
    return IsEqualIID(riid, __uuidof(ZavMediaStream2Interface)) || IsEqualIID(riid, IID_IMFMediaStream) ||
           IsEqualIID(riid, IID_IMFMediaEventGenerator);
}

}  // namespace DShow

// +1 per live source, stream and LockServer(TRUE): DllCanUnloadNow's answer.
extern std::atomic<std::int32_t> mf_module_object_count;

class MfModuleToken {
public:
    MfModuleToken() { mf_module_object_count.fetch_add(1); }
    ~MfModuleToken() { mf_module_object_count.fetch_sub(1); }
    MfModuleToken(const MfModuleToken&) = delete;
    MfModuleToken& operator=(const MfModuleToken&) = delete;
};

// What a camera answers for every kernel-streaming request: it has no
// property, method or event set.
inline constexpr HRESULT ks_set_not_found = HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND);
