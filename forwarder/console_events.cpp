#include "forwarder/console_events.h"

#include <windows.h>

#include <atomic>
#include <csignal>

#include "forwarder/profile_forwarder.h"

namespace zav {
namespace {

// Polled rather than waited on with an event: the handler's thread may
// still wait while the C runtime tears the process down, and a handle
// closed under a wait is undefined.
std::atomic<bool> forwarder_done{false};

// Windows ends a process 5 s after a close event (logoff and shutdown
// give no more); the handler gives up a little before that.
constexpr DWORD kHoldMs = 4500;
constexpr DWORD kPollMs = 10;

// Runs on a thread the system starts for the event.
BOOL WINAPI on_console_event(DWORD event) {
    handle_stop_signal(SIGINT);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        for (DWORD waited = 0; waited < kHoldMs && !forwarder_done.load(); waited += kPollMs) {
            Sleep(kPollMs);
        }
    }
    return TRUE;
}

}  // namespace

void watch_console_events() {
    // Added after the C runtime's own handler (the one behind signal), so
    // it is asked first and the runtime's is not reached.
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void console_events_done() {
    forwarder_done.store(true);
}

}  // namespace zav
