// What a person at a console sees while zav-vcam forwards: one line on
// standard error kept up to date (status_text.h), and a warning when no app
// can see the instance. Nothing at all when standard error is not a console,
// so scripts and redirected output get only the result. Windows only; the
// main thread's wait loop drives it.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "forwarder/profile_forwarder.h"
#include "forwarder/status_text.h"

namespace zav {

struct ForwardStatus {
    HANDLE console = nullptr;  // standard error's console; null when redirected
    StatusSnapshot snapshot;
    std::chrono::steady_clock::time_point started{};
    std::chrono::steady_clock::time_point shown{};  // when the line was last written
    std::uint64_t shown_forwarded = 0;              // the count then, for the rate
    std::size_t shown_units = 0;                    // its length, to blank what is left over
    bool warned[kRefusalCount] = {};                // each refusal's warning is given once
};

// Whether `stream` (STD_ERROR_HANDLE...) is a console rather than a file or pipe.
bool is_console(DWORD stream);

// Capture has started: warns when no virtual camera serves `instance` and
// shows the first line.
void status_begin(ForwardStatus& status, const std::string& camera, const std::string& profile, std::int32_t instance);

// Every wait step; redraws at most twice a second, with the apps watching.
void status_update(ForwardStatus& status, const FrameCounters& counters, std::chrono::steady_clock::time_point now);

// Blanks the line, so the result is printed on a clean one.
void status_end(ForwardStatus& status);

// --apps: the apps that hold a camera of `instance` open, now; code 0.
ForwardResult list_watching_apps(std::int32_t instance);

}  // namespace zav
