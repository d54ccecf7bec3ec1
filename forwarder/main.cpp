// zav-vcam: lists a camera's formats, or forwards one of them as NV12 into a
// virtual camera's frame queue.
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/win/text_conversion.h"
#include "forwarder/camera_selection.h"
#include "forwarder/console_events.h"
#include "forwarder/entry_point.h"
#include "forwarder/forward_status.h"
#include "forwarder/profile_forwarder.h"

namespace {

// The messages are UTF-8. A console shows them as such only while its output
// code page is UTF-8, so it is for the run and given back afterwards; a
// redirected stream gets the bytes as they are.
class ConsoleUtf8Output {
public:
    ConsoleUtf8Output() : previous_(GetConsoleOutputCP()) {
        if (previous_ != 0 && previous_ != CP_UTF8) changed_ = SetConsoleOutputCP(CP_UTF8) != 0;
    }
    ~ConsoleUtf8Output() {
        if (changed_) SetConsoleOutputCP(previous_);
    }
    ConsoleUtf8Output(const ConsoleUtf8Output&) = delete;
    ConsoleUtf8Output& operator=(const ConsoleUtf8Output&) = delete;

private:
    UINT previous_;
    bool changed_ = false;
};

bool stream_is_console(std::FILE* stream) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

int main() {
    // Camera names as typed: in the narrow argv, one inside the ANSI code
    // page no longer matches the UTF-8 names the kit reports.
    std::vector<std::string> words = utf8_command_line();
    if (words.empty()) words.push_back("zav-vcam");
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    argv.push_back(nullptr);
    const ConsoleUtf8Output console;
    ZavCommands commands{list_camera_formats, zav::run_profile_forwarder};
    commands.list_cameras = list_all_cameras;
    commands.list_apps = zav::list_watching_apps;
    commands.version = "zav-vcam " ZAV_VERSION "\n";
    commands.is_console = stream_is_console;
    const int code = run_entry_point(static_cast<int>(words.size()), argv.data(), commands, stdout, stderr);
    zav::console_events_done();
    return code;
}
