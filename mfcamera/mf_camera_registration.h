// Registration of both instances' sources with the Windows 11 camera
// pipeline (MFCreateVirtualCamera), for every user of the machine and
// across reboots, and their removal. mfsensorgroup.dll, which has the
// function, is taken from System32 at run time: Windows 10 and Wine lack it.
// Windows only.
#pragma once

#include <string>

enum class MfCameraCommand { Register, Remove };

// The tool's exit codes.
enum class MfCameraExit : int {
    Done = 0,
    Usage = 1,
    NotAvailable = 2,  // no MFCreateVirtualCamera on this system
    Failed = 3,
    NeedsAdministrator = 4,
};

struct MfCameraOutcome {
    MfCameraExit code = MfCameraExit::Done;
    std::string message;  // one line, no line feed
};

MfCameraOutcome run_mf_camera_command(MfCameraCommand command);
