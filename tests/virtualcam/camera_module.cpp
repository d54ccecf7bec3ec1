/*
 * Gives the virtual camera tests one path from the module file to a working pin, plus a second
 * process that feeds it. A CameraModule has to load before its exports are called, and its class
 * factory then makes the filters whose first pin the free functions read or set through
 * IAMStreamConfig. TestWriter runs beside this and returns from its constructor once the queue is
 * Ready, the process has ended or the wait has run out. Filters and pins have to be released
 * before the module is unloaded, since their code lives in it.
 */
#include "tests/virtualcam/camera_module.h"

#include <gtest/gtest.h>

#include <string>

#include "frame_queue/frame_queue.h"

namespace {

// GetProcAddress gives a generic function pointer; going through void*
// states that the export's real type is known here.
template <class Function>
Function export_of(HMODULE library, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace

// A false result can leave the library loaded with some pointers null, so unload() is still needed
// then. DllMain is only looked up to see that it is exported; its address is not kept.
bool CameraModule::load() {
    library = LoadLibraryW(ZAV_MODULE_PATH);
    if (library == nullptr) {
        return false;
    }
    get_class_object = export_of<GetClassObjectFn>(library, "DllGetClassObject");
    can_unload_now = export_of<NoArgumentFn>(library, "DllCanUnloadNow");
    register_server = export_of<NoArgumentFn>(library, "DllRegisterServer");
    unregister_server = export_of<NoArgumentFn>(library, "DllUnregisterServer");
    install = export_of<InstallFn>(library, "DllInstall");
    return get_class_object && can_unload_now && register_server && unregister_server && install &&
           GetProcAddress(library, "DllMain") != nullptr;
}

// Clearing the handle makes a second call do nothing. The export pointers keep their old values
// and must not be called until load() has filled them again.
void CameraModule::unload() {
    if (library != nullptr) {
        FreeLibrary(library);
        library = nullptr;
    }
}

HRESULT CameraModule::can_unload_after_release() const {
    HRESULT hr = can_unload_now();
    // Asks once at once, then up to 500 times 10 ms apart, about 5 s of sleep in all, and returns
    // the last answer.
    for (int i = 0; i < 500 && hr != S_OK; ++i) {
        Sleep(10);
        hr = can_unload_now();
    }
    return hr;
}

ComPtr<IBaseFilter> CameraModule::create_camera(int instance) const {
    ComPtr<IClassFactory> factory;
    // Any instance other than 0 selects the second camera.
    const CLSID clsid = instance == 0 ? camera0_clsid : camera1_clsid;
    if (FAILED(get_class_object(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.GetAddressOf())))) {
        return nullptr;
    }
    ComPtr<IBaseFilter> filter;
    if (FAILED(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter.GetAddressOf())))) {
        return nullptr;
    }
    return filter;
}

ComPtr<IPin> output_pin(IBaseFilter* filter) {
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins))) {
        return nullptr;
    }
    ComPtr<IPin> pin;
    ULONG fetched = 0;
    // Next reports the end of the list with S_FALSE, which is a success code, so only S_OK means a
    // pin was delivered.
    if (pins->Next(1, &pin, &fetched) != S_OK) {
        return nullptr;
    }
    return pin;
}

std::vector<DShow::VideoFormat> offered_formats(IPin* pin) {
    std::vector<DShow::VideoFormat> formats;
    ComPtr<IAMStreamConfig> config;
    if (FAILED(pin->QueryInterface(IID_PPV_ARGS(&config)))) {
        return formats;
    }
    int count = 0;
    int caps_size = 0;
    if (FAILED(config->GetNumberOfCapabilities(&count, &caps_size))) {
        return formats;
    }
    // GetStreamCaps needs a buffer for its capability bytes even though they are ignored here; at
    // least one byte keeps data() non-null.
    std::vector<BYTE> caps(static_cast<std::size_t>(caps_size > 0 ? caps_size : 1));
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* type = nullptr;
        if (FAILED(config->GetStreamCaps(i, &type, caps.data())) || type == nullptr) {
            // Skipped entries leave no gap, so a position in the result can differ from the caps
            // index.
            continue;
        }
        DShow::VideoFormat format;
        if (DShow::parse_video_media_type(*type, &format)) {
            formats.push_back(format);
        }
        // The caller owns each returned media type, so it is freed whether or not it parsed.
        DShow::delete_media_type(type);
    }
    return formats;
}

bool current_format(IPin* pin, DShow::VideoFormat* format) {
    ComPtr<IAMStreamConfig> config;
    if (FAILED(pin->QueryInterface(IID_PPV_ARGS(&config)))) {
        return false;
    }
    AM_MEDIA_TYPE* type = nullptr;
    if (FAILED(config->GetFormat(&type)) || type == nullptr) {
        return false;
    }
    const bool parsed = DShow::parse_video_media_type(*type, format);
    DShow::delete_media_type(type);
    return parsed;
}

HRESULT set_pin_format(IPin* pin, const DShow::VideoFormat& format) {
    ComPtr<IAMStreamConfig> config;
    HRESULT hr = pin->QueryInterface(IID_PPV_ARGS(&config));
    if (FAILED(hr)) {
        return hr;
    }
    DShow::MediaType type;
    // A format that cannot be built gives E_INVALIDARG without the pin being asked.
    if (!DShow::build_video_media_type(format.format, format.width, format.height, format.interval, &type)) {
        return E_INVALIDARG;
    }
    return config->SetFormat(type.get());
}

TestWriter::TestWriter(int instance, std::int32_t width, std::int32_t height, std::int64_t interval,
                       std::uint32_t write_ms, std::uint32_t stall_ms, std::uint32_t seed, const std::wstring& mode) {
    // The quotes keep a path with spaces as one argument, while mode stays unquoted so its words
    // arrive separately. Instance 0 at 640x480 gives: "path" 0 640 480 333333 600000 0 3.
    std::wstring command = L"\"" + std::wstring(ZAV_WRITER_PATH) + L"\" " + std::to_wstring(instance) + L" " +
                           std::to_wstring(width) + L" " + std::to_wstring(height) + L" " + std::to_wstring(interval) +
                           L" " + std::to_wstring(write_ms) + L" " + std::to_wstring(stall_ms) + L" " +
                           std::to_wstring(seed) + (mode.empty() ? L"" : L" " + mode);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // CreateProcessW may write to the command line, so it gets the string's own mutable buffer.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process_)) {
        process_ = {};
        return;
    }
    for (int i = 0; i < 1000 && !ready_; ++i) {
        FrameQueue* queue = frame_queue_open(instance);
        ready_ = frame_queue_state(queue) == FrameQueueState::Ready;
        frame_queue_close(queue);
        if (!ready_) {
            // Waiting on the process doubles as the 10 ms pause between polls.
            if (WaitForSingleObject(process_.hProcess, 10) == WAIT_OBJECT_0) {
                break;  // ended early: the queue could not be made
            }
        }
    }
}

TestWriter::~TestWriter() {
    if (process_.hProcess != nullptr) {
        // A test done with the writer ends it; its queue goes with it once
        // the readers' handles are closed.
        if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) {
            TerminateProcess(process_.hProcess, 1);
            // TerminateProcess returns before the process is gone, so this wait makes sure it has
            // ended.
            WaitForSingleObject(process_.hProcess, INFINITE);
        }
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
}

// Returns -1 if the process never started or still runs after 30 s; it is then left running for
// the destructor to end.
int TestWriter::wait() {
    if (process_.hProcess == nullptr || WaitForSingleObject(process_.hProcess, 30'000) != WAIT_OBJECT_0) {
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<int>(code);
}

// `before` has to be read ahead of the request. A success code other than S_OK fails a produced
// case; NV12 at 641x480 must fail and leave `before` in place.
void expect_taken_or_refused(IPin* pin, const ProducibleCase& c, HRESULT hr, const DShow::VideoFormat& before) {
    DShow::VideoFormat after;
    ASSERT_TRUE(current_format(pin, &after));
    if (c.produced) {
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(after, c.format);
    } else {
        EXPECT_TRUE(FAILED(hr));
        EXPECT_EQ(after, before) << "a refused format leaves the current one";
    }
}
