// The capture kit as zav-vcam uses it: device enumeration with format
// capabilities, and one capture device with a frame callback. Windows only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/pixel_format.h"

namespace DShow {

struct FormatCaps {
    std::int32_t minWidth = 0;
    std::int32_t minHeight = 0;
    std::int32_t maxWidth = 0;
    std::int32_t maxHeight = 0;
    std::int32_t widthStep = 0;
    std::int32_t heightStep = 0;
    std::int64_t minInterval = 0;  // 100 ns units
    std::int64_t maxInterval = 0;
    PixelFormat format = PixelFormat::Unknown;
};

struct CaptureDeviceInfo {
    std::wstring name;  // friendly name
    std::wstring path;  // device path, or the moniker's display name
    std::vector<FormatCaps> caps;  // in the device's order
};

struct VideoConfig;

// Runs on the kit's streaming thread, one call at a time, between Start and
// the return of Stop; `config` is the device's own current record, updated
// before the first frame of a new media type. Frames come as the device
// sent them: `size` may fall short of a whole frame, for the callee to judge.
using VideoFrameCallback =
    std::function<void(const VideoConfig& config, const std::uint8_t* data, std::size_t size,
                       std::int64_t start_time, std::int64_t stop_time, std::int32_t roll)>;

struct VideoConfig {
    std::wstring name;
    std::wstring path;
    bool useDefaultFormat = true;  // true ignores size, interval and format
    VideoFrameCallback callback;
    std::int32_t width = 0;
    std::int32_t height = 0;  // absolute; `flipped` tells a bottom-up layout
    bool flipped = false;
    std::int64_t frameInterval = 0;  // 100 ns units
    PixelFormat deliveredFormat = PixelFormat::Any;
    PixelFormat requestedFormat = PixelFormat::Any;
};

// Replaces `devices` with one record per video input device. COM must be
// initialised on the calling thread. A device that cannot be opened now (held
// elsewhere, a broken driver) is listed with no caps. Caps hold the capture
// pin's entries whose media type is readable video, compressed ones
// included. False when the enumeration failed (the list then holds what was
// found).
bool ListVideoDevices(std::vector<CaptureDeviceInfo>& devices);

enum class StartResult : std::int32_t {
    Ok = 0,
    DeviceInUse = 1,  // running failed with HRESULT_FROM_WIN32(ERROR_GEN_FAILURE)
    Failed = 2,
};

class CaptureGraph;  // the kit's inner graph

// Driven by one thread. Destroying it stops capture first.
class CaptureDevice {
public:
    // Without createGraph the graph is built by the first SetVideoConfig.
    explicit CaptureDevice(bool createGraph);
    ~CaptureDevice();
    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;

    bool IsReady() const;
    // Finds the device by name and path (an empty one matches any), sets the
    // media type closest to the request (format first, then size, then
    // interval), keeps a copy of the record and writes back what it
    // delivers. False while capturing, or when the device refused the type.
    bool SetVideoConfig(VideoConfig* config);
    // Connects the capture pin straight to the kit's sink in the chosen type.
    bool ConnectFilters();
    StartResult Start();
    // On return no callback runs or will follow; Start may run it again.
    void Stop();

private:
    std::unique_ptr<CaptureGraph> graph_;
};

}  // namespace DShow
