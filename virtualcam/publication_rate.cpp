/*
 * Measures a writer's real frame interval over successive windows and picks the interval to
 * follow. The caller owns the PublicationRate and passes it to both functions; until a window has
 * closed, the header's interval stands.
 */
#include "virtualcam/publication_rate.h"

#include <algorithm>

void publication_rate_seen(PublicationRate& rate, std::uint32_t sequence, std::int64_t now) {
    if (!rate.started) {
        rate.started = true;
        rate.first_sequence = sequence;
        rate.first_time = now;
        return;
    }
    // Frame numbers wrap; the difference in 32 bits is the count either way.
    const std::uint32_t frames = sequence - rate.first_sequence;
    const std::int64_t span = now - rate.first_time;
    // Both limits must be met: at 120 frames per second 16 frames take only 0.13 s, so the window
    // stays open for about 30.
    if (frames >= publication_window_frames && span >= publication_window_time) {
        rate.interval = span / static_cast<std::int64_t>(frames);
        rate.first_sequence = sequence;
        rate.first_time = now;
    } else if (frames > 0x8000'0000u || span < 0) {
        // A number that went back: a new writer, measured afresh.
        rate = PublicationRate{true, sequence, now, 0};
    }
}

std::int64_t followed_interval(const PublicationRate& rate, std::int64_t header_interval, std::int64_t fastest) {
    if (rate.interval <= 0 || rate.interval * 4 >= header_interval * 3) {
        return header_interval;
    }
    // Adding half the interval rounds to nearest: 170'000 gives 59 frames per second, hence
    // 169'491.
    const std::int64_t fps = std::max<std::int64_t>(1, (10'000'000 + rate.interval / 2) / rate.interval);
    return std::max(fastest, 10'000'000 / fps);
}
