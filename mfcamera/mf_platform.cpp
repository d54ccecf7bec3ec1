/*
 * Loads mfplat.dll once, on first use, and forwards each wrapper to the function pointer found
 * there. Each wrapper goes through loaded_platform(), which runs the one-time load and returns the
 * shared table. The table is written only during that load and read without a lock afterwards. A
 * missing library or function shows up as a null pointer, which call() turns into an error code.
 */
#include "mfcamera/mf_platform.h"

#include "common/win/performance_clock.h"

namespace {

// Null pointers mean "not available"; `loaded` tells a missing library from a library that lacks
// one function.
struct Platform {
    HRESULT(WINAPI* create_event_queue)(IMFMediaEventQueue**) = nullptr;
    HRESULT(WINAPI* create_attributes)(IMFAttributes**, UINT32) = nullptr;
    HRESULT(WINAPI* create_media_type)(IMFMediaType**) = nullptr;
    HRESULT(WINAPI* create_stream_descriptor)(DWORD, DWORD, IMFMediaType**, IMFStreamDescriptor**) = nullptr;
    HRESULT(WINAPI* create_presentation_descriptor)
    (DWORD, IMFStreamDescriptor**, IMFPresentationDescriptor**) = nullptr;
    HRESULT(WINAPI* create_2d_media_buffer)(DWORD, DWORD, DWORD, BOOL, IMFMediaBuffer**) = nullptr;
    HRESULT(WINAPI* create_sample)(IMFSample**) = nullptr;
    MFTIME(WINAPI* get_system_time)() = nullptr;
    bool loaded = false;
};

Platform platform;
INIT_ONCE platform_once = INIT_ONCE_STATIC_INIT;

// Leaves the pointer null when the module does not export the name. F is deduced from the table's
// field, so the field's declared signature must match the real function: the cast checks nothing.
template <typename F>
void resolve(HMODULE module, const char* name, F& function) {
    function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

BOOL CALLBACK load_platform(PINIT_ONCE, PVOID, PVOID*) {
    // Kept loaded for the life of the process: the functions' objects
    // outlive any one caller.
    const HMODULE module = LoadLibraryExW(L"mfplat.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
        // TRUE even on failure marks the one-time initialisation as done. FALSE would make each
        // later call try the load again.
        return TRUE;
    }
    platform.loaded = true;
    resolve(module, "MFCreateEventQueue", platform.create_event_queue);
    resolve(module, "MFCreateAttributes", platform.create_attributes);
    resolve(module, "MFCreateMediaType", platform.create_media_type);
    resolve(module, "MFCreateStreamDescriptor", platform.create_stream_descriptor);
    resolve(module, "MFCreatePresentationDescriptor", platform.create_presentation_descriptor);
    resolve(module, "MFCreate2DMediaBuffer", platform.create_2d_media_buffer);
    resolve(module, "MFCreateSample", platform.create_sample);
    resolve(module, "MFGetSystemTime", platform.get_system_time);
    return TRUE;
}

const Platform& loaded_platform() {
    // Threads arriving during the first load wait here until it has finished, so none sees a
    // half-filled table.
    InitOnceExecuteOnce(&platform_once, load_platform, nullptr, nullptr);
    return platform;
}

// Forwards the arguments unchanged, or picks the error for a null pointer: ERROR_PROC_NOT_FOUND if
// the library was loaded, ERROR_MOD_NOT_FOUND if not. In the error case the output parameters are
// not written, so callers must check the result first.
template <typename F, typename... Args>
HRESULT call(F function, Args... args) {
    if (function == nullptr) {
        return HRESULT_FROM_WIN32(loaded_platform().loaded ? ERROR_PROC_NOT_FOUND : ERROR_MOD_NOT_FOUND);
    }
    return function(args...);
}

}  // namespace

HRESULT mf_create_event_queue(IMFMediaEventQueue** queue) {
    return call(loaded_platform().create_event_queue, queue);
}
HRESULT mf_create_attributes(IMFAttributes** attributes, UINT32 size) {
    return call(loaded_platform().create_attributes, attributes, size);
}
HRESULT mf_create_media_type(IMFMediaType** type) {
    return call(loaded_platform().create_media_type, type);
}
HRESULT mf_create_stream_descriptor(DWORD id, DWORD count, IMFMediaType** types, IMFStreamDescriptor** out) {
    return call(loaded_platform().create_stream_descriptor, id, count, types, out);
}
HRESULT mf_create_presentation_descriptor(DWORD count, IMFStreamDescriptor** streams, IMFPresentationDescriptor** out) {
    return call(loaded_platform().create_presentation_descriptor, count, streams, out);
}
HRESULT mf_create_2d_media_buffer(DWORD width, DWORD height, DWORD fourcc, BOOL bottom_up, IMFMediaBuffer** out) {
    return call(loaded_platform().create_2d_media_buffer, width, height, fourcc, bottom_up, out);
}
HRESULT mf_create_sample(IMFSample** sample) {
    return call(loaded_platform().create_sample, sample);
}
std::int64_t mf_system_time() {
    const auto get = loaded_platform().get_system_time;
    // A time has no room for an error code, so a missing function falls back to the project's own
    // performance clock.
    return get != nullptr ? get() : static_cast<std::int64_t>(performance_clock_now());
}
