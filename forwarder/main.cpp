// zav-vcam: lists a camera's formats, or forwards one of them as NV12 into a
// virtual camera's frame queue.
#include <cstdio>

#include "forwarder/camera_selection.h"
#include "forwarder/entry_point.h"
#include "forwarder/profile_forwarder.h"

int main(int argc, char** argv) {
    return run_entry_point(argc, argv, ZavCommands{list_camera_formats, zav::run_profile_forwarder}, stdout,
                           stderr);
}
