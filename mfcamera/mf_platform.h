// The Media Foundation functions the source module calls, taken from
// System32's mfplat.dll at run time. Hosts load the module with its own
// folder searched first for its imports, and mfplat is no KnownDLL: an
// import would be looked for beside the module, where whoever can write
// that folder could put code into the camera pipeline's service and every
// Media Foundation app. Each call gives HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)
// (ERROR_PROC_NOT_FOUND) when mfplat (the function) is missing. Windows only.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>

#include <cstdint>

HRESULT mf_create_event_queue(IMFMediaEventQueue** queue);
HRESULT mf_create_attributes(IMFAttributes** attributes, UINT32 size);
HRESULT mf_create_media_type(IMFMediaType** type);
HRESULT mf_create_stream_descriptor(DWORD id, DWORD count, IMFMediaType** types, IMFStreamDescriptor** out);
HRESULT mf_create_presentation_descriptor(DWORD count, IMFStreamDescriptor** streams, IMFPresentationDescriptor** out);
HRESULT mf_create_2d_media_buffer(DWORD width, DWORD height, DWORD fourcc, BOOL bottom_up, IMFMediaBuffer** out);
HRESULT mf_create_sample(IMFSample** sample);
// MFGetSystemTime: the performance counter in 100 ns units.
std::int64_t mf_system_time();
