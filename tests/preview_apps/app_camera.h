// What the app-stack clients share: a camera found the way apps find one
// (the system device enumerator, by friendly name), the pin's stream
// configuration as capture-graph-builder apps reach it, and zav-vcam
// forwarding the test camera into either instance. Windows only.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/end_to_end/child_process.h"

namespace preview {

using Microsoft::WRL::ComPtr;

inline const wchar_t* const kCameraNames[] = {L"ZAV Virtual Camera 0", L"ZAV Virtual Camera 1"};

// The device of that friendly name in the video input category, bound to
// its filter through the moniker (as every app does); null with `hr` set to
// VFW_E_NOT_FOUND when no device has the name.
ComPtr<IBaseFilter> open_camera(const wchar_t* name, HRESULT* hr);

// How capture-graph-builder apps begin: a capture graph builder over a new
// filter graph (with its IMediaControl), and the camera of that friendly
// name added to the graph as `name_in_graph`. S_OK, or the failed call's
// HRESULT with `failed_step` naming it.
struct CaptureBuilderGraph {
    ComPtr<ICaptureGraphBuilder2>* builder;
    ComPtr<IGraphBuilder>* graph;
    ComPtr<IMediaControl>* control;
    ComPtr<IBaseFilter>* camera;
};
HRESULT make_capture_builder_graph(const wchar_t* camera_name, const wchar_t* name_in_graph,
                                   const CaptureBuilderGraph& out, const char** failed_step);

// zav-vcam forwarding one YUY2 profile of the test camera (a position in
// test_camera::kMainFormats) into `instance`, for the length of one test.
class InstanceForwarder {
public:
    InstanceForwarder() = default;
    ~InstanceForwarder();  // ends the forwarder (by force: Wine has no Ctrl+C between processes)
    InstanceForwarder(const InstanceForwarder&) = delete;
    InstanceForwarder& operator=(const InstanceForwarder&) = delete;

    // Starts it and waits until the instance's queue is Ready; false with
    // `error` set otherwise.
    bool Start(int instance, std::size_t profile, std::string& error);
    // The newest frame number published (slot stamp / interval); -1 when
    // the queue is not Ready.
    std::int64_t NewestFrame() const;

    // Ends the forwarder now, by force; from the crash handler.
    void End();

private:
    int instance_ = 0;
    ChildProcess process_;
};

// The newest frame number of an instance's queue, -1 when it is not Ready.
std::int64_t newest_forwarded_frame(int instance);

// From now on a crash of this process (an app's renderer overrunning its
// buffer is what these tests look for) ends the forwarders it started and
// the process at once, with a line on stderr: Wine's debugger would
// otherwise hold the crashed process until ctest's time-out, and an
// orphaned forwarder would feed the next test.
void end_process_on_crash();

}  // namespace preview
