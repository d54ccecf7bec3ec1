// zav-mf-cameras register | remove
// Registers both cameras with the Windows 11 camera pipeline, or removes
// them; the setup runs it elevated. One message line: on standard output
// when it succeeded, on standard error otherwise; the exit code tells the
// outcome (see MfCameraExit).
#include <cstdio>
#include <cstring>

#include "mfcamera/mf_camera_registration.h"

namespace {

constexpr const char* usage =
    "Usage: zav-mf-cameras register | remove\n"
    "  register  make ZAV Virtual Camera 0 and 1 cameras of Media Foundation apps (Windows 11; administrator)\n"
    "  remove    take them away again\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || (std::strcmp(argv[1], "register") != 0 && std::strcmp(argv[1], "remove") != 0)) {
        std::fputs(usage, stderr);
        return static_cast<int>(MfCameraExit::Usage);
    }
    const MfCameraOutcome outcome = run_mf_camera_command(
        std::strcmp(argv[1], "register") == 0 ? MfCameraCommand::Register : MfCameraCommand::Remove);
    std::FILE* stream = outcome.code == MfCameraExit::Done ? stdout : stderr;
    std::fprintf(stream, "%s\n", outcome.message.c_str());
    return static_cast<int>(outcome.code);
}
