// What Media Foundation's camera pipeline asks of a media source and its
// registration, where the cross toolchain's headers stop short: the stream
// state interface, the device-stream attributes, the virtual-camera
// registration interface and its enumerations. Written from the published
// documentation; values are those the documentation gives. Windows only.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <unknwn.h>

// Stream attributes a camera source carries (GUID values).
// MF_DEVICESTREAM_STREAM_CATEGORY: the stream's pin category.
inline constexpr GUID zav_MF_DEVICESTREAM_STREAM_CATEGORY = {
    0x2939e7b8, 0xa62e, 0x4579, {0xb6, 0x74, 0xd4, 0x07, 0x3d, 0xfa, 0xbb, 0xba}};
// MF_DEVICESTREAM_STREAM_ID: the stream's 0-based number (UINT32).
inline constexpr GUID zav_MF_DEVICESTREAM_STREAM_ID = {
    0x11bd5120, 0xd124, 0x446b, {0x88, 0xe6, 0x17, 0x06, 0x02, 0x57, 0xff, 0xf9}};
// MF_DEVICESTREAM_FRAMESERVER_SHARED: several apps may share the stream (UINT32).
inline constexpr GUID zav_MF_DEVICESTREAM_FRAMESERVER_SHARED = {
    0x1cb378e9, 0xb279, 0x41d4, {0xaf, 0x97, 0x34, 0xa2, 0x43, 0xe6, 0x83, 0x20}};
// MF_DEVICESTREAM_ATTRIBUTE_FRAMESOURCE_TYPES: what the frames show (UINT32 flags).
inline constexpr GUID zav_MF_DEVICESTREAM_ATTRIBUTE_FRAMESOURCE_TYPES = {
    0x17145fd1, 0x1b2b, 0x423c, {0x80, 0x01, 0x2b, 0x68, 0x33, 0xed, 0x35, 0x88}};
inline constexpr UINT32 zav_MFFrameSourceTypes_Color = 0x0001;
// PINNAME_VIDEO_CAPTURE (the kernel-streaming capture pin category).
inline constexpr GUID zav_PINNAME_VIDEO_CAPTURE = {
    0xfb6c4281, 0x0353, 0x11d1, {0x90, 0x5f, 0x00, 0x00, 0xc0, 0xcc, 0x16, 0xba}};

// IMFMediaStream2: a stream the camera pipeline can stop and start on its own.
enum ZavStreamState : int {
    ZavStreamState_Stopped = 0,
    ZavStreamState_Paused = 1,
    ZavStreamState_Running = 2,
};

struct ZavMediaStream2Interface : public IMFMediaStream {
    virtual HRESULT STDMETHODCALLTYPE SetStreamState(int state) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamState(int* state) = 0;
};
__CRT_UUID_DECL(ZavMediaStream2Interface, 0xc5bc37d6, 0x75c7, 0x46a1, 0xa1, 0x32, 0x81, 0xb5, 0xf7, 0x23, 0xc2, 0x0f)

// IKsControl as the camera pipeline calls it on a source: property, method
// and event requests by set, id and flags (KSIDENTIFIER). Our sources
// support none of them.
struct ZavKsIdentifier {
    GUID set;
    ULONG id;
    ULONG flags;
};
struct ZavKsControlInterface : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE KsProperty(ZavKsIdentifier* property, ULONG property_length, void* data,
                                                 ULONG data_length, ULONG* returned) = 0;
    virtual HRESULT STDMETHODCALLTYPE KsMethod(ZavKsIdentifier* method, ULONG method_length, void* data,
                                               ULONG data_length, ULONG* returned) = 0;
    virtual HRESULT STDMETHODCALLTYPE KsEvent(ZavKsIdentifier* event, ULONG event_length, void* data, ULONG data_length,
                                              ULONG* returned) = 0;
};
__CRT_UUID_DECL(ZavKsControlInterface, 0x28f54685, 0x06fd, 0x11d2, 0xb2, 0x7a, 0x00, 0xa0, 0xc9, 0x22, 0x31, 0x96)

// The virtual-camera registration of Windows 11 (mfsensorgroup.dll, build
// 22000 and later), in the order of its vtable after IMFAttributes.
enum ZavVirtualCameraType : int { ZavVirtualCameraType_SoftwareCameraSource = 0 };
enum ZavVirtualCameraLifetime : int { ZavVirtualCameraLifetime_Session = 0, ZavVirtualCameraLifetime_System = 1 };
enum ZavVirtualCameraAccess : int { ZavVirtualCameraAccess_CurrentUser = 0, ZavVirtualCameraAccess_AllUsers = 1 };

struct ZavVirtualCameraInterface : public IMFAttributes {
    virtual HRESULT STDMETHODCALLTYPE AddDeviceSourceInfo(LPCWSTR device_source_info) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddProperty(const void* key, ULONG type, const BYTE* data, ULONG size) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddRegistryEntry(LPCWSTR name, LPCWSTR sub_key, DWORD type, const BYTE* data,
                                                       ULONG size) = 0;
    virtual HRESULT STDMETHODCALLTYPE Start(IMFAsyncCallback* callback) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE Remove() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMediaSource(IMFMediaSource** source) = 0;
    virtual HRESULT STDMETHODCALLTYPE SendCameraProperty(const GUID* set, ULONG id, ULONG flags, void* payload,
                                                         ULONG payload_length, void* data, ULONG data_length,
                                                         ULONG* written) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSyncEvent(const GUID* set, ULONG id, ULONG flags, HANDLE event,
                                                      IUnknown** sync) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSyncSemaphore(const GUID* set, ULONG id, ULONG flags, HANDLE semaphore,
                                                          LONG adjustment, IUnknown** sync) = 0;
    virtual HRESULT STDMETHODCALLTYPE Shutdown() = 0;
};
__CRT_UUID_DECL(ZavVirtualCameraInterface, 0x1c08a864, 0xef6c, 0x4c75, 0xaf, 0x59, 0x5f, 0x2d, 0x68, 0xda, 0x95, 0x63)

using ZavCreateVirtualCamera = HRESULT(WINAPI*)(ZavVirtualCameraType type, ZavVirtualCameraLifetime lifetime,
                                                ZavVirtualCameraAccess access, LPCWSTR friendly_name, LPCWSTR source_id,
                                                const GUID* categories, ULONG category_count,
                                                ZavVirtualCameraInterface** camera);
