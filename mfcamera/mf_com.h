// The Media Foundation interfaces our source and stream objects answer for,
// with the interfaces each one extends, and the module's count of live
// objects. Windows only.
#pragma once

#include <windows.h>
#include <mfidl.h>

#include <atomic>
#include <cstdint>

#include "common/scoped_count.h"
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

using MfModuleToken = ScopedCount<mf_module_object_count>;

// What a camera answers for every kernel-streaming request: it has no
// property, method or event set.
inline constexpr HRESULT ks_set_not_found = HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND);

// IKsControl of a camera object (source or stream) that has no
// kernel-streaming set: every request is answered ks_set_not_found.
class NoKsSets : public ZavKsControlInterface {
public:
    using Interface = ZavKsControlInterface;

    STDMETHODIMP KsProperty(ZavKsIdentifier*, ULONG, void*, ULONG, ULONG*) final { return ks_set_not_found; }
    STDMETHODIMP KsMethod(ZavKsIdentifier*, ULONG, void*, ULONG, ULONG*) final { return ks_set_not_found; }
    STDMETHODIMP KsEvent(ZavKsIdentifier*, ULONG, void*, ULONG, ULONG*) final { return ks_set_not_found; }
};
