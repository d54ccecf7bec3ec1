// The capture kit as zav-vcam uses it: device enumeration with format
// capabilities, and one capture device with a frame callback. Windows only.
// Operations report the HRESULT of what failed, for the caller to decide
// what it means; each failed system call also leaves a trace (common/win/trace.h).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dshow/format_caps.h"
#include "common/pixel_format.h"

namespace DShow {

struct CaptureDeviceInfo {
    std::wstring name;             // friendly name
    std::wstring path;             // device path, or the moniker's display name
    std::vector<FormatCaps> caps;  // in the device's order
    CLSID clsid = GUID_NULL;       // the filter's class as registered; GUID_NULL when unknown
};

struct VideoConfig;

// Runs on the kit's streaming thread, one call at a time, between Start and
// the return of Stop; `config` is the device's own current record, updated
// before the first frame of a new media type. Frames come as the device
// sent them: `size` may fall short of a whole frame, for the callee to judge.
using VideoFrameCallback = std::function<void(const VideoConfig& config, const std::uint8_t* data, std::size_t size,
                                              std::int64_t start_time, std::int64_t stop_time, std::int32_t roll)>;

struct VideoConfig {
    std::wstring name;
    std::wstring path;
    bool useDefaultFormat = true;  // true ignores size, interval and format
    VideoFrameCallback callback;
    std::int32_t width = 0;
    std::int32_t height = 0;  // absolute
    // The media type's height is negative: an RGB frame then stores its top
    // row first, and with a positive height its bottom row first (YUV frames
    // store the top row first either way).
    bool flipped = false;
    std::int64_t frameInterval = 0;  // 100 ns units
    PixelFormat deliveredFormat = PixelFormat::Any;
    PixelFormat requestedFormat = PixelFormat::Any;
};

// Replaces `devices` with one record per video input device. COM must be
// initialised on the calling thread. A device that cannot be opened now (held
// elsewhere, a broken driver) is listed with no caps. Caps hold the capture
// pin's entries whose media type is readable video, compressed ones
// included. S_OK, or the failure of the enumeration (the list then holds
// what was found).
HRESULT ListVideoDevices(std::vector<CaptureDeviceInfo>& devices);

// What CaptureDevice::Start gives when the camera is held by another
// program: its filter fails Pause with ERROR_GEN_FAILURE.
inline bool is_device_in_use(HRESULT start_result) {
    return start_result == HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
}

struct CaptureGraph;  // what a device holds

// Driven by one thread. Destroying it stops capture first.
class CaptureDevice {
public:
    // Without createGraph the graph is built by the first SetVideoConfig.
    explicit CaptureDevice(bool createGraph);
    ~CaptureDevice();
    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;

    // False when no filter graph could be had.
    bool IsReady() const;
    // Finds the device by name and path (an empty one matches any), sets the
    // media type closest to the request (format first, then size, then
    // interval), keeps a copy of the record and writes back what it
    // delivers. VFW_E_WRONG_STATE while capturing, VFW_E_NOT_FOUND when no
    // device has that name and path, else the HRESULT of the call that
    // failed (the device refusing the type: its SetFormat's).
    HRESULT SetVideoConfig(VideoConfig* config);
    // Connects the capture pin straight to the kit's sink in the chosen type.
    // VFW_E_NOT_CONNECTED before a SetVideoConfig succeeded.
    HRESULT ConnectFilters();
    // Runs the graph; see is_device_in_use. VFW_E_NOT_CONNECTED before
    // ConnectFilters succeeded.
    HRESULT Start();
    // On return no callback runs or will follow; Start may run it again.
    void Stop();
    // Whether the camera went away since Start: unplugged (EC_DEVICE_LOST,
    // removed), or its capture aborted by an error (EC_ERRORABORT,
    // EC_ERRORABORTEX). Takes the graph's pending events without waiting, so
    // the device's thread may poll it while capturing; the streaming thread
    // goes on meanwhile. Once true it stays true until the next Start.
    bool DeviceLost();

private:
    std::unique_ptr<CaptureGraph> graph_;
};

}  // namespace DShow
