#include "forwarder/status_text.h"

#include <cstdio>

namespace {

std::string apps_summary(const std::vector<WatchingApp>& apps) {
    std::string text = "apps " + std::to_string(apps.size());
    for (std::size_t i = 0; i < apps.size(); ++i) {
        text += i == 0 ? ": " : ", ";
        text += apps[i].name;
    }
    return text;
}

}  // namespace

std::string status_line_text(const StatusSnapshot& status) {
    std::string text = status.camera + " " + status.profile + " -> instance " + std::to_string(status.instance) + " | ";
    if (status.waiting_ms >= 0) {
        text += "waiting for the first frame (" + std::to_string(status.waiting_ms / 1000) + " s)";
    } else {
        char fps[32];
        std::snprintf(fps, sizeof fps, "%.1f fps", status.fps);
        text += "in " + std::to_string(status.received) + " out " + std::to_string(status.forwarded) + " | " + fps +
                " | dropped " + std::to_string(status.dropped) + " | conversion failed " +
                std::to_string(status.conversion_failed);
    }
    return text + " | " + apps_summary(status.apps);
}

std::string watching_apps_text(std::int32_t instance, const std::vector<WatchingApp>& apps) {
    std::string text = "apps with virtual camera " + std::to_string(instance) + " open: " + std::to_string(apps.size());
    for (const WatchingApp& app : apps) {
        text += "\n  " + app.name + " (process " + std::to_string(app.pid) + ")";
        if (app.cameras > 1) {
            text += ", " + std::to_string(app.cameras) + " cameras";
        }
    }
    return text;
}
