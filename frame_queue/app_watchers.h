// The apps-watching block of an instance (app_watchers_block.h) as a named
// mapping beside the instance's frame queue: "ZAVVirtualCamApps_<n>". The
// module signs each filter in; zav-vcam reads it. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "common/closer.h"
#include "frame_queue/app_watchers_block.h"

// The one place the block is created (or opened, when an app made it
// already): `security` is the one the instance's queue is created with, so
// the two objects are reached by the same users. Null on failure.
HANDLE create_app_watchers_mapping(std::int32_t instance, SECURITY_ATTRIBUTES* security);

struct AppWatch;
void end_app_watch(AppWatch* watch);
using AppWatchHandle = std::unique_ptr<AppWatch, Closer<end_app_watch>>;

// Signs this process in as holding a camera of `instance` open, until the
// handle is reset. Null when the block could not be had or is full: the
// camera works the same, it is only not counted.
AppWatchHandle begin_app_watch(std::int32_t instance);

// The live apps that hold a camera of `instance` open; empty when none
// does (or the block does not exist).
std::vector<AppWatcher> app_watchers_of(std::int32_t instance);
