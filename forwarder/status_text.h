// The texts zav-vcam shows a person at a console while it forwards, and
// the --apps listing. Portable; forward_status writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WatchingApp {
    std::uint32_t pid = 0;
    std::string name;  // UTF-8 file name
    std::uint32_t cameras = 0;
};

struct StatusSnapshot {
    std::string camera;   // UTF-8 friendly name
    std::string profile;  // "[0] 320x240 YUY2"
    std::int32_t instance = 0;
    std::uint64_t received = 0;
    std::uint64_t forwarded = 0;
    std::uint64_t dropped = 0;
    std::uint64_t conversion_failed = 0;
    // Why frames were refused (each refused frame in at most one).
    std::uint64_t damaged = 0;
    std::uint64_t unsupported = 0;
    std::uint64_t wrong_size = 0;
    double fps = 0;                // forwarded per second lately
    std::int64_t waiting_ms = -1;  // since the start while no frame came; -1 once one did
    std::vector<WatchingApp> apps;
};

// One line, no line feed: camera, profile and instance, then either the
// wait for the first frame or the counts, rate and drops with their reasons;
// then the apps.
std::string status_line_text(const StatusSnapshot& status);

// Why frames are refused, each told once per run on the console.
enum class Refusal : std::int32_t {
    Damaged = 0,
    Unsupported = 1,
    WrongSize = 2,
};
inline constexpr int kRefusalCount = 3;

// How many frames of `status` were refused for `reason`.
std::uint64_t refused_for(const StatusSnapshot& status, Refusal reason);

// The warning line (no line feed) the first refusal for `reason` brings,
// saying what it means for the person at the camera.
std::string refusal_warning_text(Refusal reason, const std::string& profile);

// --apps: a header line with the count, then one line per app.
std::string watching_apps_text(std::int32_t instance, const std::vector<WatchingApp>& apps);
