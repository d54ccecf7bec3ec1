// A short trace of a failed system call for a developer or a user who runs a
// debug-output viewer: OutputDebugString only, never a file, the registry or
// the console, since the module runs inside other people's applications.
// Windows only.
#pragma once

#include <windows.h>

// "zav: <what> failed, hr=0x80004005"; `what` names the call and its object,
// e.g. "CreateFileMappingW ZAVVirtualCamVideo_0". Safe from any thread;
// allocates nothing.
void trace_failure(const char* what, HRESULT hr);

// For calls that report through GetLastError or an LSTATUS.
inline void trace_win32_failure(const char* what, DWORD error) {
    trace_failure(what, HRESULT_FROM_WIN32(error));
}

// Traces and passes the HRESULT on, for `return traced("...", hr);`.
inline HRESULT traced(const char* what, HRESULT hr) {
    if (FAILED(hr)) trace_failure(what, hr);
    return hr;
}
