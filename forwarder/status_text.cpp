/*
 * Builds the console texts of a running forward: the status line, the warning for a kind of
 * refused frame, and the list of apps that have the virtual camera open. The functions work only
 * on the values passed in and keep no state, so counts and rates must be gathered beforehand. The
 * status line is put together from the two helpers for refusal reasons and apps.
 */
#include "forwarder/status_text.h"

#include <cstdio>

namespace {

// Two apps read "apps 2: a, b"; with none the text is just "apps 0", without a colon.
std::string apps_summary(const std::vector<WatchingApp>& apps) {
    std::string text = "apps " + std::to_string(apps.size());
    for (std::size_t i = 0; i < apps.size(); ++i) {
        text += i == 0 ? ": " : ", ";
        text += apps[i].name;
    }
    return text;
}

// " | damaged 3, wrong size 1": the reasons that happened, or nothing.
std::string reasons_text(const StatusSnapshot& status) {
    std::string text;
    for (const Refusal reason : {Refusal::Damaged, Refusal::Unsupported, Refusal::WrongSize}) {
        const std::uint64_t count = refused_for(status, reason);
        if (count == 0) continue;
        // The empty text marks the first reason that has a count, so the bar appears once even
        // when earlier reasons were skipped.
        text += text.empty() ? " | " : ", ";
        text += reason == Refusal::Damaged       ? "damaged "
                : reason == Refusal::Unsupported ? "unsupported kind "
                                                 : "wrong size ";
        text += std::to_string(count);
    }
    return text;
}

}  // namespace

std::uint64_t refused_for(const StatusSnapshot& status, Refusal reason) {
    switch (reason) {
    case Refusal::Damaged: return status.damaged;
    case Refusal::Unsupported: return status.unsupported;
    case Refusal::WrongSize: return status.wrong_size;
    }
    // Reached only by a value outside the three reasons; 0 makes reasons_text leave it out.
    return 0;
}

std::string refusal_warning_text(Refusal reason, const std::string& profile) {
    switch (reason) {
    case Refusal::Damaged:
        return "warning: " + profile +
               " frames arrive damaged (cut off or corrupted) and are not shown; "
               "check the camera's cable and USB port, or use a port of its own";
    case Refusal::Unsupported:
        return "warning: " + profile +
               " frames come in a kind that cannot be forwarded (such as a CMYK or 12-bit JPEG); "
               "choose another profile (zav-vcam -l)";
    case Refusal::WrongSize:
        return "warning: " + profile +
               " frames are not the profile's size (or are cut short before they arrive) and are not shown; "
               "choose another profile (zav-vcam -l)";
    }
    return {};
}

std::string status_line_text(const StatusSnapshot& status) {
    std::string text = status.camera + " " + status.profile + " -> instance " + std::to_string(status.instance) + " | ";
    // Zero or more means still waiting, and the counters are left out; a negative value switches
    // to them. Whole seconds are cut, not rounded: 2999 ms shows as 2 s.
    if (status.waiting_ms >= 0) {
        text += "waiting for the first frame (" + std::to_string(status.waiting_ms / 1000) + " s)";
    } else {
        char fps[32];
        // Bounded by the buffer: an overlong number is cut short, still with its terminator.
        std::snprintf(fps, sizeof fps, "%.1f fps", status.fps);
        text += "in " + std::to_string(status.received) + " out " + std::to_string(status.forwarded) + " | " + fps +
                " | dropped " + std::to_string(status.dropped) + " | conversion failed " +
                std::to_string(status.conversion_failed) + reasons_text(status);
    }
    return text + " | " + apps_summary(status.apps);
}

std::string watching_apps_text(std::int32_t instance, const std::vector<WatchingApp>& apps) {
    // The total counts list entries, not cameras: one app with three cameras open gives 1 here and
    // ", 3 cameras" on its own line.
    std::string text = "apps with virtual camera " + std::to_string(instance) + " open: " + std::to_string(apps.size());
    for (const WatchingApp& app : apps) {
        text += "\n  " + app.name + " (process " + std::to_string(app.pid) + ")";
        if (app.cameras > 1) {
            text += ", " + std::to_string(app.cameras) + " cameras";
        }
    }
    return text;
}
