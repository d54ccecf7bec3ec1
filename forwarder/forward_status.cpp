/*
 * Keeps one status line on the standard error console by rewriting it in place with carriage
 * returns, and answers the one-off listing of watching apps. status_begin stores the console
 * handle only if there is a console; status_update and status_end do nothing while it is null. In
 * between, each redraw copies the counters into the snapshot, works out the rate from the previous
 * redraw, prints new warnings and draws. The length of the last drawn line is shared by the
 * drawing, warning and ending steps, which blank its remains with it.
 */
#include "forwarder/forward_status.h"

#include "common/win/text_conversion.h"
#include "forwarder/display_name.h"
#include "forwarder/own_cameras.h"
#include "frame_queue/app_watchers.h"
#include "virtualcam/instance_identity.h"

namespace zav {
namespace {

constexpr std::chrono::milliseconds kRedraw{500};

void write_console(HANDLE console, const std::wstring& text) {
    DWORD written = 0;
    WriteConsoleW(console, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// A line that wraps cannot be redrawn with a carriage return.
std::size_t console_columns(HANDLE console) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    // The minimum width of 2 keeps the result at 1 or more after the subtraction below.
    if (!GetConsoleScreenBufferInfo(console, &info) || info.dwSize.X < 2) {
        return 79;
    }
    // One column stays free, because filling the last one can move the cursor to the next row, and
    // a carriage return would then no longer reach the start of the line.
    return static_cast<std::size_t>(info.dwSize.X) - 1;
}

std::vector<WatchingApp> watching_apps(std::int32_t instance) {
    std::vector<WatchingApp> apps;
    for (const AppWatcher& app : app_watchers_of(instance)) {
        apps.push_back({app.pid, display_name(app.name), app.cameras});
    }
    return apps;
}

void draw(ForwardStatus& status) {
    std::wstring line = wide_from_utf8(status_line_text(status.snapshot));
    const std::size_t columns = console_columns(status.console);
    if (line.size() > columns) {
        line.resize(columns);
    }
    // Taken before padding, so the blanks do not count as text next time. If 60 units were shown
    // and the new line has 52, 8 blanks wipe the old tail.
    const std::size_t units = line.size();
    if (units < status.shown_units) {
        line.append(status.shown_units - units, L' ');
    }
    write_console(status.console, L"\r" + line);
    status.shown_units = units;
}

}  // namespace

bool is_console(DWORD stream) {
    // GetConsoleMode fails for a handle that is not a console, so its success is the test; the
    // mode itself is not used.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(stream), &mode) != 0;
}

void status_begin(ForwardStatus& status, const std::string& camera, const std::string& profile, std::int32_t instance) {
    if (!is_console(STD_ERROR_HANDLE)) {
        return;
    }
    status.console = GetStdHandle(STD_ERROR_HANDLE);
    status.started = std::chrono::steady_clock::now();
    status.snapshot.camera = camera;
    status.snapshot.profile = profile;
    status.snapshot.instance = instance;
    status.snapshot.waiting_ms = 0;
    // Written before the first draw and ended with a line feed, so the status line starts on a row
    // of its own below it.
    if (!virtual_camera_registered(instance)) {
        write_console(status.console, L"warning: no virtual camera of instance " + std::to_wstring(instance) +
                                          L" is installed, so no app can see these frames (ZAV Virtual Camera 0 "
                                          L"and 1 are instances 0 and 1)\n");
    }
    draw(status);
    // Counts as the first redraw: the next comes at least 500 ms later, and its rate covers the
    // time since the start.
    status.shown = status.started;
}

// The first refusal for each reason gets a line of its own above the status
// line, once per run.
void warn_of_refusals(ForwardStatus& status) {
    for (int i = 0; i < kRefusalCount; ++i) {
        const auto reason = static_cast<Refusal>(i);
        // Reads the counts from the snapshot, so status_update must fill it before calling this.
        if (status.warned[i] || refused_for(status.snapshot, reason) == 0) continue;
        status.warned[i] = true;
        const std::wstring warning = wide_from_utf8(refusal_warning_text(reason, status.snapshot.profile));
        // The warning overwrites the status line, so a shorter one needs padding: 50 units over a
        // line of 70 take 20 blanks.
        const std::size_t blank = status.shown_units > warning.size() ? status.shown_units - warning.size() : 0;
        write_console(status.console, L"\r" + warning + std::wstring(blank, L' ') + L"\n");
        // The line feed left the cursor on a fresh row, where the next draw has nothing to blank.
        status.shown_units = 0;
    }
}

void status_update(ForwardStatus& status, const FrameCounters& counters, std::chrono::steady_clock::time_point now) {
    if (status.console == nullptr || now - status.shown < kRedraw) {
        return;
    }
    StatusSnapshot& shot = status.snapshot;
    shot.received = counters.received.load();
    shot.forwarded = counters.forwarded.load();
    shot.dropped = counters.dropped.load();
    shot.conversion_failed = counters.conversion_failed.load();
    shot.damaged = counters.damaged.load();
    shot.unsupported = counters.unsupported.load();
    shot.wrong_size = counters.wrong_size.load();
    const double seconds = std::chrono::duration<double>(now - status.shown).count();
    // Frames since the last redraw over the time since then: 15 more in 0.5 s give 30 fps. It must
    // come before shown and shown_forwarded are overwritten below.
    shot.fps = seconds > 0 ? static_cast<double>(shot.forwarded - status.shown_forwarded) / seconds : 0;
    // Time since status_begin while no frame has been received, and -1 from the first one on.
    shot.waiting_ms =
        shot.received == 0 ? std::chrono::duration_cast<std::chrono::milliseconds>(now - status.started).count() : -1;
    shot.apps = watching_apps(shot.instance);
    status.shown = now;
    status.shown_forwarded = shot.forwarded;
    // Before draw, so that the status line reappears below the new warnings.
    warn_of_refusals(status);
    draw(status);
}

void status_end(ForwardStatus& status) {
    if (status.console == nullptr) {
        return;
    }
    write_console(status.console, L"\r" + std::wstring(status.shown_units, L' ') + L"\r");
    // From here on status_update and a second status_end do nothing, so the cleared row stays
    // clear.
    status.console = nullptr;
}

ForwardResult list_watching_apps(std::int32_t instance) {
    // No app can hold a camera that does not exist: "0 apps" would read as
    // an answer about one.
    if (instance < 0 || instance >= instance_count) {
        return {kExitNotFound, "virtual camera instance out of range (0-" + std::to_string(instance_count - 1) + ")",
                "ZAV Virtual Camera 0 and 1 are instances 0 and 1: zav-vcam --apps 0 or --apps 1."};
    }
    return {kExitOk, watching_apps_text(instance, watching_apps(instance))};
}

}  // namespace zav
