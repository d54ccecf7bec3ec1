// This system's own virtual cameras as zav-vcam meets them in the device
// list: never a source, since forwarding one feeds apps its own output.
// Windows only; main thread.
#pragma once

#include <cstdint>
#include <string>

#include "capture/capture_kit.h"
#include "forwarder/forward_result.h"

// The instance of ours that `camera` is, told by its class identifier (a
// name can be copied by any device); -1 for every other device.
std::int32_t own_camera_instance(const DShow::CaptureDeviceInfo& camera);

// kExitOwnCamera with its message for one of ours; kExitOk for any other.
ForwardResult refuse_own_camera(const DShow::CaptureDeviceInfo& camera);

// The note a listing carries for one of ours, one line with its line feed;
// empty for any other camera.
std::string own_camera_note(const DShow::CaptureDeviceInfo& camera);

// Whether a virtual camera of `instance` is registered on this machine, so
// that apps can open it and see what is forwarded to it.
bool virtual_camera_registered(std::int32_t instance);
